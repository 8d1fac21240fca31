/*
 * Builds the tag transition table of the model: counts are read from a text file into a square
 * array of doubles, then turned into probabilities in the same cells. Callers load first, print
 * the count report if wanted, apply one of the two normalisers, then print the probability report.
 * Normalising overwrites the counts, so anything that needs them has to run before it. The row sum
 * is shared by both normalisers, and the report repeats its arithmetic.
 */
#include "bigram.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cat.h"
#include "gardes.h"
#include "lecture.h"
#include "memoire.h"

double **charge_bigram(const char *nom_fichier_bigram, sdg_ht *ht_cat, int nb_cat) {
  lecteur_champs lec = {ouvre_fichier_modele(nom_fichier_bigram), nom_fichier_bigram, 1};
  fichier_garde garde_fichier(lec.fic);
  // An entry error throws out of the reading loop; n counts the rows allocated so far, so the
  // destructor frees exactly those and then the row array.
  struct lignes_garde {
    double **tab;
    int n;
    ~lignes_garde() {
      if (tab != nullptr) libere_bigram(tab, n);
    }
  } garde{static_cast<double **>(alloue(nb_cat, sizeof(double *))), 0};
  double **tab = garde.tab;
  for (; garde.n < nb_cat; garde.n++) tab[garde.n] = static_cast<double *>(alloue_zeros(nb_cat, sizeof(double)));
  // Row totals are ints when the table is normalised: refuse a row that would overflow one.
  std::vector<long long> totaux(nb_cat > 0 ? nb_cat : 1, 0);
  entree_vue e;
  while (lit_entree_vue(&lec, &e)) {
    const std::string *champs = e.champs;
    int c[2];
    for (int k = 0; k < 2; k++) {
      c[k] = code_categorie(ht_cat, champs[k].c_str());
      if (c[k] < 0) erreur_entree(&lec, e.lignes[k], "tag is not in the tag set:", champs[k].c_str());
    }
    totaux[c[0]] += e.cpt;
    if (totaux[c[0]] > INT_MAX)
      erreur_entree(&lec, e.lignes[0], "counts of this first tag add up to more than an int:", champs[0].c_str());
    // A pair listed more than once accumulates: entries of 3 and 4 for the same two tags leave 7
    // in the cell.
    tab[c[0]][c[1]] = e.cpt + tab[c[0]][c[1]];
  }
  garde_fichier.ferme();
  // Ownership passes to the caller here; with a null tab the destructor leaves the table alone.
  garde.tab = nullptr;
  return tab;
}

void libere_bigram(double **tab_bigram, int nb_cat) {
  for (int i = 0; i < nb_cat; i++) free(tab_bigram[i]);
  free(tab_bigram);
}

// Sum of a row as the counts are added: each partial sum truncated to an int.
static int total_ligne(const double *ligne, int nb_cat) {
  int total = 0;
  // Whole counts lose nothing to the truncation, but fractions do: a row of 0.5 and 0.5 totals 0.
  for (int j = 0; j < nb_cat; j++) total = static_cast<int>(total + ligne[j]);
  return total;
}

void calcule_proba_bigram(double **tab_bigram, int nb_cat) {
  for (int i = 0; i < nb_cat; i++) {
    int total = total_ligne(tab_bigram[i], nb_cat);
    if (total == 0) continue;  // a category never seen first keeps its zeros, not 0/0
    for (int j = 0; j < nb_cat; j++) tab_bigram[i][j] = tab_bigram[i][j] / total;
  }
}

void calcule_proba_bigram_lisse(double **tab_bigram, int nb_cat) {
  for (int i = 0; i < nb_cat; i++) {
    // Taken before the loop changes any cell. With three categories, counts 3, 0, 1 total 4 and
    // become 4/7, 1/7, 2/7; a row without counts becomes 1/3 everywhere.
    int total = total_ligne(tab_bigram[i], nb_cat);
    for (int j = 0; j < nb_cat; j++) {
      tab_bigram[i][j] = tab_bigram[i][j] + 1;
      tab_bigram[i][j] = tab_bigram[i][j] / (static_cast<double>(nb_cat) + total);  // no int overflow
    }
  }
}

double proba_cat_cat(double **tab_bigram, int c1, int c2) { return tab_bigram[c1][c2]; }

double *proba_all_cat(double **tab_bigram, int cat, int nb_cat) {
  double *colonne = static_cast<double *>(alloue(nb_cat, sizeof(double)));
  for (int i = 0; i < nb_cat; i++) colonne[i] = tab_bigram[i][cat];
  return colonne;
}

void affiche_rapport_bigram(double **tab_bigram, int nb_cat, bool probas) {
  // The report shows row 1; a tag set of one category has none, and the report
  // then shows its row 0 under the same labels.
  const double *ligne = tab_bigram[nb_cat > 1 ? 1 : 0];
  if (!probas) {
    printf("----------------------------------------------------------\n");
    printf("Calcul de la table des transitions (bigram)\n");
    printf("*Av calcul proba (calcule_proba_bigram) : C(1,c) ");
    printf("(nb de fois qu'un mot de cat 1\n est suivi d'un mot de cat c)");
    int compt = 0;
    for (int i = 0; i < nb_cat; i++) {
      // Truncates at each step as total_ligne does, so the C(1) printed is the divisor
      // calcule_proba_bigram uses for this row.
      compt = static_cast<int>(compt + ligne[i]);
      if (i % 7 == 0) printf("\n");
      printf("(1-%2i=%4.0f) ", i, ligne[i]);
    }
    printf("\n*Nb de fois qu'un mot etiquete par 1 est suivi d'un ");
    printf("autre mot : C(1)\n");
    printf("C(1)=%i\n", compt);
    return;
  }
  printf("*Ap calcul proba : p(c|1)=C(1,c)/C(1)");
  for (int i = 0; i < nb_cat; i++) {
    if (i % 6 == 0) printf("\n");
    // An exact zero prints as a bare 0 padded to the same six characters, which tells it apart
    // from a tiny probability shown as 0.0000.
    if (ligne[i] == 0)
      printf("(1-%2i=     0) ", i);
    else
      printf("(1-%2i=%.4f) ", i, ligne[i]);
  }
}
