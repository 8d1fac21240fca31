#include "dico.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cat.h"
#include "memoire.h"

// ASCII whitespace, as "%s" skips it in the C locale.
static bool est_blanc(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

char *lit_mot(FILE *fic, size_t *longueur) {
  int c;
  do c = getc_unlocked(fic);
  while (c != EOF && est_blanc(c));
  if (c == EOF) return nullptr;
  std::string mot;
  do {
    mot.push_back(static_cast<char>(c));
    c = getc_unlocked(fic);
  } while (c != EOF && !est_blanc(c));
  if (longueur != nullptr) *longueur = mot.size();
  return copie_octets(mot.data(), mot.size());
}

// Next field into champ, counting line feeds; false at end of file before any byte.
static bool lit_champ(lecteur_champs *lec, std::string *champ, int *ligne_champ) {
  int c;
  while ((c = getc_unlocked(lec->fic)) != EOF && est_blanc(c))
    if (c == '\n') lec->ligne++;
  if (c == EOF) return false;
  *ligne_champ = lec->ligne;
  champ->clear();
  do {
    champ->push_back(static_cast<char>(c));
    c = getc_unlocked(lec->fic);
  } while (c != EOF && !est_blanc(c));
  if (c == '\n') lec->ligne++;
  return true;
}

void erreur_entree(const lecteur_champs *lec, int ligne, const char *quoi, const char *texte) {
  fflush(stdout);
  fprintf(stderr, "%s:%d: %s \"%s\"\n", lec->chemin, ligne, quoi, texte);
  exit(255);
}

// Value of a digit in base, or -1.
static int chiffre(char c, int base) {
  int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
  return v < base ? v : -1;
}

// The whole field as "%i" reads an integer: sign, then hexadecimal after 0x, octal
// after 0, decimal otherwise.
static int lit_compte(const lecteur_champs *lec, const std::string &champ, int ligne) {
  const char *p = champ.c_str();
  bool negatif = *p == '-';
  if (*p == '+' || *p == '-') p++;
  int base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && chiffre(p[2], 16) >= 0) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    base = 8;
  }
  if (*p == '\0') erreur_entree(lec, ligne, "count is not a whole number:", champ.c_str());
  long long valeur = 0;
  bool trop_grand = false;
  for (; *p != '\0'; p++) {
    int v = chiffre(*p, base);
    if (v < 0) erreur_entree(lec, ligne, "count is not a whole number:", champ.c_str());
    if (valeur <= INT_MAX) valeur = valeur * base + v;
    if (valeur > INT_MAX) trop_grand = true;
  }
  if (negatif && valeur != 0) erreur_entree(lec, ligne, "count is negative:", champ.c_str());
  if (trop_grand) erreur_entree(lec, ligne, "count does not fit in an int:", champ.c_str());
  return static_cast<int>(valeur);
}

std::string texte_visible(const std::string &s) {
  std::string v;
  for (char c : s) v += c == '\0' ? std::string("\\0") : std::string(1, c);
  return v;
}

// A field is kept as a C string: a NUL byte in it would silently cut it short.
static void refuse_nul(const lecteur_champs *lec, const std::string &champ, int ligne) {
  if (champ.find('\0') != std::string::npos)
    erreur_entree(lec, ligne, "field holds a NUL byte:", texte_visible(champ).c_str());
}

bool lit_entree(lecteur_champs *lec, entree_comptee *e) {
  std::string champ;
  int ligne_compte;
  if (!lit_champ(lec, &champ, &ligne_compte)) return false;
  refuse_nul(lec, champ, ligne_compte);
  e->cpt = lit_compte(lec, champ, ligne_compte);
  int ligne_champ = ligne_compte;  // line of the last field read, named if the file ends
  for (int k = 0; k < 2; k++) {
    std::string suivant;
    if (!lit_champ(lec, &suivant, &e->lignes[k])) {
      erreur_entree(lec, ligne_champ, "file ends inside an entry, after", texte_visible(champ).c_str());
    }
    refuse_nul(lec, suivant, e->lignes[k]);
    ligne_champ = e->lignes[k];
    champ = suivant;
    e->champs[k] = copie_octets(champ.data(), champ.size());
  }
  return true;
}

FILE *ouvre_fichier_modele(const char *chemin) {
  FILE *fic = fopen(chemin, "r");
  if (fic == nullptr) {
    printf("Imposible d'ouvrir %s\n", chemin);
    fflush(stdout);
    perror("fopen");
    exit(-1);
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
  while (lit_entree(&lec, &e)) {
    int cat = code_categorie(ht_cat, e.champs[1]);
    if (cat < 0) erreur_entree(&lec, e.lignes[1], "tag is not in the tag set:", e.champs[1]);
    free(e.champs[1]);
    if (!ajoute_compte(ht_dico, e.champs[0], cat, e.cpt, nb_cat)) free(e.champs[0]);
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
