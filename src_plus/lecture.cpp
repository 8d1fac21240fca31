#include "lecture.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "memoire.h"

erreur_donnees erreur_donnee(const std::string &message) {
  erreur_donnees e;
  e.statut = 255;
  e.message = message;
  return e;
}

int affiche_erreur_donnees(const erreur_donnees &e) {
  if (!e.sortie.empty()) fputs(e.sortie.c_str(), stdout);
  fflush(stdout);
  fprintf(stderr, "%s\n", e.message.c_str());
  return e.statut;
}

void leve_erreur_donnee(const std::string &message) { throw erreur_donnee(message); }

// Bytes read so far, on the heap, always followed by a NUL; grows without limit. Freed
// with the reader's frame unless handed over (cede), also when an error is thrown past it.
struct tampon_octets {
  char *octets = nullptr;
  size_t longueur = 0, capacite = 0;
  ~tampon_octets() { free(octets); }
  char *cede() {
    char *o = octets;
    octets = nullptr;
    return o;
  }
};

static void ajoute_octet(tampon_octets *t, char c) {
  if (t->longueur + 1 >= t->capacite) {
    t->capacite = t->capacite == 0 ? 16 : 2 * t->capacite;
    t->octets = static_cast<char *>(realloue(t->octets, t->capacite, 1));
  }
  t->octets[t->longueur++] = c;
  t->octets[t->longueur] = '\0';
}

[[noreturn]] void erreur_lecture(const lecteur_champs *lec) {
  leve_erreur_donnee(std::string(lec->chemin) + ": read error: " + strerror(errno));
}

// Next byte, or EOF at the end of the file; a failed read is never taken for the end.
static int octet_suivant(lecteur_champs *lec) {
  int c = getc_unlocked(lec->fic);
  if (c == EOF && ferror(lec->fic)) erreur_lecture(lec);
  return c;
}

void erreur_entree(const lecteur_champs *lec, long long ligne, const char *quoi, const char *texte) {
  leve_erreur_donnee(std::string(lec->chemin) + ":" + std::to_string(ligne) + ": " + quoi + " \"" + texte + "\"");
}

int lit_fichier_entier(const char *chemin, std::string *contenu, bool jusqu_au_nul, bool *ouvert) {
  contenu->clear();
  FILE *f = fopen(chemin, "rb");
  *ouvert = f != nullptr;
  if (f == nullptr) return errno != 0 ? errno : EIO;
  char tampon[1 << 16];
  size_t n;
  while ((n = fread(tampon, 1, sizeof tampon, f)) > 0) {
    const void *nul = jusqu_au_nul ? memchr(tampon, '\0', n) : nullptr;
    if (nul != nullptr) {
      contenu->append(tampon, static_cast<size_t>(static_cast<const char *>(nul) - tampon) + 1);
      break;
    }
    contenu->append(tampon, n);
  }
  int erreur = ferror(f) ? (errno != 0 ? errno : EIO) : 0;
  fclose(f);
  return erreur;
}

std::string texte_visible(const std::string &s) {
  std::string v;
  for (char c : s) v += c == '\0' ? std::string("\\0") : std::string(1, c);
  return v;
}

// A field or line is kept as a C string: a NUL byte would silently cut it short, and an
// endless one (/dev/zero) would be read whole. Refused at the byte.
[[noreturn]] static void refuse_nul(const lecteur_champs *lec, long long ligne, const char *quoi, const tampon_octets *t) {
  erreur_entree(lec, ligne, quoi, texte_visible(std::string(t->octets, t->longueur)).c_str());
}

// A field's bytes as they are read: in place up to its first bytes (every field of the
// data files fits), on the heap beyond. Always followed by a NUL.
struct tampon_champ {
  static const size_t EN_PLACE = 128;
  char local[EN_PLACE];
  tampon_octets tas;  // the bytes once they pass EN_PLACE - 1
  size_t longueur = 0;
  const char *octets() const { return tas.octets != nullptr ? tas.octets : local; }
};

static void ajoute_octet_champ(tampon_champ *t, char c) {
  if (t->tas.octets == nullptr && t->longueur + 1 < tampon_champ::EN_PLACE) {
    t->local[t->longueur++] = c;
    t->local[t->longueur] = '\0';
    return;
  }
  if (t->tas.octets == nullptr)
    for (size_t k = 0; k < t->longueur; k++) ajoute_octet(&t->tas, t->local[k]);
  ajoute_octet(&t->tas, c);
  t->longueur++;
}

// Next field, counting line feeds, into t; false at the end of the file before any
// byte. quoi_nul: the refusal of a NUL byte, or null to keep NUL bytes.
static bool lit_champ_dans(lecteur_champs *lec, tampon_champ *t, long long *ligne_champ, const char *quoi_nul) {
  int c;
  while ((c = octet_suivant(lec)) != EOF && est_blanc(c))
    if (c == '\n') lec->ligne++;
  if (c == EOF) return false;
  *ligne_champ = lec->ligne;
  do {
    ajoute_octet_champ(t, static_cast<char>(c));
    if (c == '\0' && quoi_nul != nullptr)
      erreur_entree(lec, *ligne_champ, quoi_nul, texte_visible(std::string(t->octets(), t->longueur)).c_str());
    c = octet_suivant(lec);
  } while (c != EOF && !est_blanc(c));
  if (c == '\n') lec->ligne++;
  return true;
}

// Next field in a new heap string of its length plus one byte (the caller frees it);
// null at the end of the file before any byte.
static char *lit_champ(lecteur_champs *lec, size_t *longueur, long long *ligne_champ, const char *quoi_nul) {
  tampon_champ t;
  if (!lit_champ_dans(lec, &t, ligne_champ, quoi_nul)) return nullptr;
  if (longueur != nullptr) *longueur = t.longueur;
  return t.tas.octets != nullptr ? t.tas.cede() : copie_octets(t.local, t.longueur);
}

char *lit_mot(lecteur_champs *lec, size_t *longueur) {
  long long ligne;
  return lit_champ(lec, longueur, &ligne, nullptr);
}

char *lit_ligne(lecteur_champs *lec, size_t *longueur, const char *quoi_nul) {
  tampon_octets t;
  for (;;) {
    int c = octet_suivant(lec);
    if (c == EOF) return nullptr;
    if (c == '\n') break;
    ajoute_octet(&t, static_cast<char>(c));
    if (c == '\0') refuse_nul(lec, lec->ligne, quoi_nul, &t);
  }
  lec->ligne++;
  if (t.longueur > 0 && t.octets[t.longueur - 1] == '\r') t.octets[--t.longueur] = '\0';
  *longueur = t.longueur;
  return t.octets != nullptr ? t.cede() : copie_octets("", 0);
}

// Value of a digit in base, or -1.
static int chiffre(char c, int base) {
  int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
  return v < base ? v : -1;
}

// The whole field as "%i" reads an integer: sign, then hexadecimal after 0x, octal
// after 0, decimal otherwise.
static int lit_compte(const lecteur_champs *lec, const char *champ, long long ligne) {
  const char *p = champ;
  bool negatif = *p == '-';
  if (*p == '+' || *p == '-') p++;
  int base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && chiffre(p[2], 16) >= 0) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    base = 8;
  }
  if (*p == '\0') erreur_entree(lec, ligne, "count is not a whole number:", champ);
  long long valeur = 0;
  bool trop_grand = false;
  for (; *p != '\0'; p++) {
    int v = chiffre(*p, base);
    if (v < 0) erreur_entree(lec, ligne, "count is not a whole number:", champ);
    if (valeur <= INT_MAX) valeur = valeur * base + v;
    if (valeur > INT_MAX) trop_grand = true;
  }
  if (negatif && valeur != 0) erreur_entree(lec, ligne, "count is negative:", champ);
  if (trop_grand) erreur_entree(lec, ligne, "count does not fit in an int:", champ);
  return static_cast<int>(valeur);
}

static const char *const CHAMP_NUL = "field holds a NUL byte:";

bool lit_entree_vue(lecteur_champs *lec, entree_vue *e) {
  tampon_champ compte;
  long long ligne_compte;
  if (!lit_champ_dans(lec, &compte, &ligne_compte, CHAMP_NUL)) return false;
  int cpt = lit_compte(lec, compte.octets(), ligne_compte);
  // The last field read, named if the file ends.
  const char *dernier = compte.octets();
  long long ligne_dernier = ligne_compte;
  for (int k = 0; k < 2; k++) {
    tampon_champ t;
    if (!lit_champ_dans(lec, &t, &e->lignes[k], CHAMP_NUL))
      erreur_entree(lec, ligne_dernier, "file ends inside an entry, after", dernier);
    e->champs[k].assign(t.octets(), t.longueur);
    dernier = e->champs[k].c_str();
    ligne_dernier = e->lignes[k];
  }
  e->cpt = cpt;
  return true;
}

bool lit_entree(lecteur_champs *lec, entree_comptee *e) {
  entree_vue v;
  if (!lit_entree_vue(lec, &v)) return false;
  e->cpt = v.cpt;
  for (int k = 0; k < 2; k++) {
    e->champs[k] = copie_octets(v.champs[k].data(), v.champs[k].size());
    e->lignes[k] = v.lignes[k];
  }
  return true;
}

[[noreturn]] void echec_ouverture(const char *message) {
  erreur_donnees e;
  e.statut = 255;
  e.sortie = message;
  e.message = std::string("fopen: ") + strerror(errno);
  throw e;
}

FILE *ouvre_fichier_modele(const char *chemin) {
  FILE *fic = fopen(chemin, "r");
  if (fic == nullptr) {
    std::string message = std::string("Imposible d'ouvrir ") + chemin + "\n";
    echec_ouverture(message.c_str());
  }
  return fic;
}
