// The tracking behind garde.h; compiled without it, so these call the real functions.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>

// Records the blocks and files acquired between garde_debut and garde_fin, and meanwhile turns
// exit into a thrown sortie_processus. Acquisitions are recorded only while actif is true, but a
// release drops its record at any time. garde_fin then releases what is left and fills message.
// This struct must stay identical to the one in garde.h, which the catching code compiles against.
struct sortie_processus {
  int statut;
};

static bool actif = false;
// Null until the first garde_debut, hence the null tests in the release wrappers.
static std::unordered_set<void *> *blocs;
static std::unordered_set<FILE *> *fichiers;
static FILE *erreurs;
static char *tampon_erreurs;
static size_t taille_erreurs;
static std::string message;

FILE *garde_erreurs() { return actif && erreurs != nullptr ? erreurs : stderr; }
const std::string &garde_message() { return message; }

void garde_debut() {
  if (blocs == nullptr) {
    blocs = new std::unordered_set<void *>;
    fichiers = new std::unordered_set<FILE *>;
  }
  erreurs = open_memstream(&tampon_erreurs, &taille_erreurs);
  actif = true;
}

size_t garde_fin() {
  actif = false;
  if (erreurs != nullptr) {
    // Closing the stream flushes it and settles tampon_erreurs and taille_erreurs, so the copy
    // must come after.
    fclose(erreurs);
    message.assign(tampon_erreurs, taille_erreurs);
    free(tampon_erreurs);
    erreurs = nullptr;
  }
  for (FILE *f : *fichiers) fclose(f);
  fichiers->clear();
  size_t restants = blocs->size();
  for (void *p : *blocs) free(p);
  blocs->clear();
  return restants;
}

[[noreturn]] void garde_exit(int statut) {
  if (!actif) exit(statut);
  fflush(stdout);
  throw sortie_processus{statut};
}

FILE *garde_fopen(const char *chemin, const char *mode) {
  FILE *f = fopen(chemin, mode);
  if (f != nullptr && actif) fichiers->insert(f);
  return f;
}

int garde_fclose(FILE *fic) {
  if (fichiers != nullptr) fichiers->erase(fic);
  return fclose(fic);
}

void *garde_malloc(size_t taille) {
  void *p = malloc(taille);
  if (p != nullptr && actif) blocs->insert(p);
  return p;
}

void *garde_calloc(size_t n, size_t taille) {
  void *p = calloc(n, taille);
  if (p != nullptr && actif) blocs->insert(p);
  return p;
}

void *garde_realloc(void *p, size_t taille) {
  void *q = realloc(p, taille);
  // A failed realloc leaves p allocated, so its record must stay.
  if (q != nullptr && blocs != nullptr) {
    blocs->erase(p);
    if (actif) blocs->insert(q);
  }
  return q;
}

void garde_free(void *p) {
  if (p != nullptr && blocs != nullptr) blocs->erase(p);
  free(p);
}
