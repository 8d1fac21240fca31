/*
 * Prints a model's transition and emission tables as percentages, and computes a sentence's
 * probability by two separate recursions, one forward and one backward. The grids are cut into
 * column blocks so that each printout stays narrow. Both recursions take their emissions from one
 * helper and should agree up to rounding, which makes each a check on the other.
 */
#include "divers.h"

#include <cstdio>
#include <cstdlib>

#include "bigram.h"
#include "dico.h"
#include "memoire.h"

// The words whose emission rows are shown, in display order.
static const char *const mots[] = {"<s>", "the", "Fulton", "County", "</s>"};
static const int nb_mots = 5;

// "%2i  |" for each code of the block: the header and the footer of the transition grid.
static void affiche_codes(int deb, int fin) {
  printf("  |");
  for (int j = deb; j < fin; j++) printf("%2i  |", j);
  printf("\n");
}

static void affiche_transitions(double **t_trans, int deb, int fin, int nb_cat) {
  printf("Table transition (*100):\n");
  affiche_codes(deb, fin);
  for (int i = 0; i < nb_cat; i++) {
    printf("%2i|", i);
    for (int j = deb; j < fin; j++) {
      // Precision drops as the value grows to hold the column width: 0.05 prints as 5.00, 0.25 as
      // 25.0 and 1 as 100 after a space.
      double proba = t_trans[i][j] * 100.0;
      if (proba == 0)
        printf("   0|");
      else if (proba < 10.0)
        printf("%.2f|", proba);
      else if (proba < 100.0)
        printf("%.1f|", proba);
      else
        printf(" %.0f|", proba);
    }
    printf("\n");
  }
  affiche_codes(deb, fin);
}

static void affiche_emissions(sdg_ht *ht_emis, int deb, int fin) {
  printf("Table d'emission partielle (*100): ");
  for (int m = 0; m < nb_mots; m++) printf("%s,", mots[m]);
  for (int m = 0; m < nb_mots; m++) {
    // The label is the first three characters, so a word added to mots needs at least three.
    printf("\n%c%c%c", mots[m][0], mots[m][1], mots[m][2]);
    for (int c = deb; c < fin; c++) {
      double proba = proba_mot_cat(ht_emis, mots[m], c) * 100.0;
      if (proba == 0)
        printf("   0|");
      else if (proba < 10.0)
        printf("%.2f|", proba);
      else
        printf("%.1f|", proba);
    }
  }
  printf("\n");
}

void affiche_tables(sdg_ht *ht_emis, double **t_trans, int col, int nb_cat) {
  // No block can be formed; a negative count would never reach its last block.
  if (col < 1 || nb_cat < 0) return;
  // Rounded up: 10 categories with col 3 give a step of 4 and the blocks 0-4, 4-8 and 8-10, the
  // end being exclusive.
  int pas = nb_cat / col + (nb_cat % col != 0 ? 1 : 0);
  int fin = 0;
  for (;;) {
    fin = fin + pas;
    // Taken before fin is clamped, otherwise a short last block would start too early.
    int deb = fin - pas;
    if (fin > nb_cat) fin = nb_cat;
    printf("de %i a %i\n", deb, fin);
    if (t_trans != nullptr) affiche_transitions(t_trans, deb, fin, nb_cat);
    if (ht_emis != nullptr) affiche_emissions(ht_emis, deb, fin);
    // With nb_cat 0 the step is 0 and this ends the loop after one empty block.
    if (fin == nb_cat) return;
  }
}

// emis[i] = b_i(mot). The recursions read each emission of a token N times; looking it
// up once per token gives the same products.
static void emissions(sdg_ht *ht_emis, const char *mot, double *emis, int nb_cat) {
  // An absent word gives zeros here, which bring the whole sentence's probability to 0.
  for (int i = 0; i < nb_cat; i++) emis[i] = proba_mot_cat(ht_emis, mot, i);
}

double proba_alpha(sdg_ht *ht_emis, double **t_trans, char **phrase, int long_phrase, int nb_cat) {
  if (long_phrase < 1 || nb_cat < 1) return 0.0;
  double **alpha = alloue_matrice<double>(static_cast<size_t>(long_phrase), static_cast<size_t>(nb_cat), true);
  double *emis = static_cast<double *>(alloue_zeros(nb_cat, sizeof(double)));
  for (int i = 0; i < nb_cat; i++) alpha[0][i] = 1.0 / nb_cat;
  for (int t = 1; t < long_phrase; t++) {
    emissions(ht_emis, phrase[t - 1], emis, nb_cat);
    for (int j = 0; j < nb_cat; j++)
      for (int i = 0; i < nb_cat; i++)
        alpha[t][j] = alpha[t][j] + proba_cat_cat(t_trans, i, j) * (emis[i] * alpha[t - 1][i]);
  }
  emissions(ht_emis, phrase[long_phrase - 1], emis, nb_cat);
  double proba_totale = 0.0;
  for (int i = 0; i < nb_cat; i++) proba_totale = proba_totale + emis[i] * alpha[long_phrase - 1][i];
  free(emis);
  libere_matrice(alpha);
  return proba_totale;
}

// Unlike alpha, beta[t][i] already includes the emission of token t: the last row is the emissions
// themselves, and the final sum adds only the uniform start.
double proba_beta(sdg_ht *ht_emis, double **t_trans, char **phrase, int long_phrase, int nb_cat) {
  if (long_phrase < 1 || nb_cat < 1) return 0.0;
  double **beta = alloue_matrice<double>(static_cast<size_t>(long_phrase), static_cast<size_t>(nb_cat), true);
  double *emis = static_cast<double *>(alloue_zeros(nb_cat, sizeof(double)));
  emissions(ht_emis, phrase[long_phrase - 1], beta[long_phrase - 1], nb_cat);
  for (int t = long_phrase - 2; t >= 0; t--) {
    emissions(ht_emis, phrase[t], emis, nb_cat);
    for (int i = 0; i < nb_cat; i++)
      for (int j = 0; j < nb_cat; j++)
        beta[t][i] = beta[t][i] + proba_cat_cat(t_trans, i, j) * (emis[i] * beta[t + 1][j]);
  }
  double proba_totale = 0.0;
  for (int i = 0; i < nb_cat; i++) proba_totale = proba_totale + beta[0][i] / nb_cat;
  free(emis);
  libere_matrice(beta);
  return proba_totale;
}
