#include "dico.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "besoins.h"
#include "cat.h"
#include "memoire.h"

// ASCII whitespace, as "%s" skips it in the C locale.
static bool est_blanc(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Bytes read so far, on the heap, always followed by a NUL; grows without limit.
typedef struct {
  char *octets;
  size_t longueur, capacite;
} tampon_octets;

static void ajoute_octet(tampon_octets *t, char c) {
  if (t->longueur + 1 >= t->capacite) {
    t->capacite = t->capacite == 0 ? 16 : 2 * t->capacite;
    t->octets = static_cast<char *>(realloue(t->octets, t->capacite, 1));
  }
  t->octets[t->longueur++] = c;
  t->octets[t->longueur] = '\0';
}

[[noreturn]] static void erreur_lecture(const lecteur_champs *lec) {
  int erreur = errno;
  fflush(stdout);
  fprintf(stderr, "%s: read error: %s\n", lec->chemin, strerror(erreur));
  exit(255);
}

// Next byte, or EOF at the end of the file; a failed read is never taken for the end.
static int octet_suivant(lecteur_champs *lec) {
  int c = getc_unlocked(lec->fic);
  if (c == EOF && ferror(lec->fic)) erreur_lecture(lec);
  return c;
}

void erreur_entree(const lecteur_champs *lec, long long ligne, const char *quoi, const char *texte) {
  fflush(stdout);
  fprintf(stderr, "%s:%lld: %s \"%s\"\n", lec->chemin, ligne, quoi, texte);
  exit(255);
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

// Next field, counting line feeds, in a new heap string (the caller frees it); null at
// the end of the file before any byte. quoi_nul: the refusal of a NUL byte, or null to
// keep NUL bytes.
static char *lit_champ(lecteur_champs *lec, size_t *longueur, long long *ligne_champ, const char *quoi_nul) {
  int c;
  while ((c = octet_suivant(lec)) != EOF && est_blanc(c))
    if (c == '\n') lec->ligne++;
  if (c == EOF) return nullptr;
  *ligne_champ = lec->ligne;
  tampon_octets t = {nullptr, 0, 0};
  do {
    ajoute_octet(&t, static_cast<char>(c));
    if (c == '\0' && quoi_nul != nullptr) refuse_nul(lec, *ligne_champ, quoi_nul, &t);
    c = octet_suivant(lec);
  } while (c != EOF && !est_blanc(c));
  if (c == '\n') lec->ligne++;
  if (longueur != nullptr) *longueur = t.longueur;
  return t.octets;
}

char *lit_mot(lecteur_champs *lec, size_t *longueur) {
  long long ligne;
  return lit_champ(lec, longueur, &ligne, nullptr);
}

char *lit_ligne(lecteur_champs *lec, size_t *longueur, const char *quoi_nul) {
  tampon_octets t = {nullptr, 0, 0};
  for (;;) {
    int c = octet_suivant(lec);
    if (c == EOF) {
      free(t.octets);
      return nullptr;
    }
    if (c == '\n') break;
    ajoute_octet(&t, static_cast<char>(c));
    if (c == '\0') refuse_nul(lec, lec->ligne, quoi_nul, &t);
  }
  lec->ligne++;
  if (t.longueur > 0 && t.octets[t.longueur - 1] == '\r') t.octets[--t.longueur] = '\0';
  *longueur = t.longueur;
  return t.octets != nullptr ? t.octets : copie_octets("", 0);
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

bool lit_entree(lecteur_champs *lec, entree_comptee *e) {
  long long ligne_compte;
  char *compte = lit_champ(lec, nullptr, &ligne_compte, CHAMP_NUL);
  if (compte == nullptr) return false;
  e->cpt = lit_compte(lec, compte, ligne_compte);
  const char *dernier = compte;  // the last field read, named if the file ends
  long long ligne_dernier = ligne_compte;
  for (int k = 0; k < 2; k++) {
    e->champs[k] = lit_champ(lec, nullptr, &e->lignes[k], CHAMP_NUL);
    if (e->champs[k] == nullptr) erreur_entree(lec, ligne_dernier, "file ends inside an entry, after", dernier);
    dernier = e->champs[k];
    ligne_dernier = e->lignes[k];
  }
  free(compte);
  return true;
}

[[noreturn]] void echec_ouverture(const char *message) {
  printf("%s", message);
  fflush(stdout);
  perror("fopen");
  exit(-1);
}

FILE *ouvre_fichier_modele(const char *chemin) {
  FILE *fic = fopen(chemin, "r");
  if (fic == nullptr) {
    std::string message = std::string("Imposible d'ouvrir ") + chemin + "\n";
    echec_ouverture(message.c_str());
  }
  return fic;
}

// Adds cpt to [mot][cat]; returns true when mot became the key of a new entry.
static bool ajoute_compte(sdg_ht *ht_dico, char *mot, int cat, int cpt, int nb_cat) {
  double *val = static_cast<double *>(sdg_ht_recherche(ht_dico, mot));
  bool nouveau = val == nullptr;
  if (nouveau) {
    val = static_cast<double *>(alloue_zeros(nb_cat, sizeof(double)));
    sdg_ht_insere(ht_dico, mot, val);
  }
  val[cat] = cpt + val[cat];
  return nouveau;
}

void ajoute_entree_dico(sdg_ht *ht_dico, char *mot, int cat, int cpt, int nb_cat) {
  ajoute_compte(ht_dico, mot, cat, cpt, nb_cat);
}

sdg_ht *charge_dico(const char *nom_fichier_dico, sdg_ht *ht_cat, int nb_cat) {
  lecteur_champs lec = {ouvre_fichier_modele(nom_fichier_dico), nom_fichier_dico, 1};
  sdg_ht *ht_dico = sdg_ht_cree(1000);
  entree_comptee e;
  long long nb_mots = 0;
  while (lit_entree(&lec, &e)) {
    int cat = code_categorie(ht_cat, e.champs[1]);
    if (cat < 0) erreur_entree(&lec, e.lignes[1], "tag is not in the tag set:", e.champs[1]);
    free(e.champs[1]);
    if (ajoute_compte(ht_dico, e.champs[0], cat, e.cpt, nb_cat))
      verifie_besoin(nom_fichier_dico, TABLE_EMISSIONS, ++nb_mots, nb_cat);
    else
      free(e.champs[0]);
  }
  fclose(lec.fic);
  return ht_dico;
}

void calcule_proba_dico(sdg_ht *ht_dico, int nb_cat) {
  double *total = static_cast<double *>(alloue_zeros(nb_cat, sizeof(double)));
  for (sdg_ht_parcours p = sdg_ht_parcours_debut(ht_dico); sdg_lcn *m = sdg_ht_parcours_suivant(&p);) {
    const double *val = static_cast<const double *>(m->val);
    for (int j = 0; j < nb_cat; j++) total[j] += val[j];
  }
  printf("*Nombre de mots etiquetes par la categorie cat : C(cat)");
  for (int i = 0; i < nb_cat; i++) {
    if (i % 6 == 0) printf("\n");
    printf("(%2i:%7.0f) ", i, total[i]);
  }
  for (sdg_ht_parcours p = sdg_ht_parcours_debut(ht_dico); sdg_lcn *m = sdg_ht_parcours_suivant(&p);) {
    double *val = static_cast<double *>(m->val);
    for (int j = 0; j < nb_cat; j++)
      if (total[j] != 0) val[j] = val[j] / total[j];
  }
  free(total);
}

double proba_mot_cat(sdg_ht *ht_dico, const char *mot, int cat) {
  const double *val = static_cast<const double *>(sdg_ht_recherche(ht_dico, mot));
  return val == nullptr ? 0.0 : val[cat];
}

double *proba_mot_all_cat(sdg_ht *ht_dico, const char *mot) {
  return static_cast<double *>(sdg_ht_recherche(ht_dico, mot));
}

const double *ligne_emettrice(const double *ligne, int nb_cat) {
  if (ligne == nullptr) return nullptr;
  for (int i = 0; i < nb_cat; i++)
    if (ligne[i] != 0) return ligne;
  return nullptr;
}

const double *ligne_emission(sdg_ht *ht_dico, const char *mot, int nb_cat) {
  return ligne_emettrice(proba_mot_all_cat(ht_dico, mot), nb_cat);
}

void affiche_the(sdg_ht *ht_dico, int nb_cat, bool probas) {
  for (int i = 0; i < nb_cat; i++) {
    if (i % 5 == 0) printf("\n");
    double v = proba_mot_cat(ht_dico, "the", i);
    if (v == 0)
      printf("(cat %2i:     0) ", i);
    else if (probas)
      printf("(cat %2i:%.4f) ", i, v);
    else
      printf("(cat %2i:%6.0f) ", i, v);
  }
  printf("\n");
}
