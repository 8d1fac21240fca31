// Tag bigrams and transition table.
// The table is nb_cat rows of nb_cat doubles: row = preceding category,
// column = following category; counts after loading, probabilities after normalising.
#ifndef BIGRAM_H
#define BIGRAM_H

#include "../include/sdg_ht.h"

// Loads the tag-bigram counts into a new zero-filled table of nb_cat rows of nb_cat
// doubles, owned by the caller (free it with libere_bigram). Throws (erreur_donnees,
// lecture.h; nothing left allocated or open) for a file that cannot be opened or a bad
// entry (a tag not in ht_cat is one).
double **charge_bigram(const char *nom_fichier_bigram, sdg_ht *ht_cat, int nb_cat);

// Frees the rows and the row array.
void libere_bigram(double **tab_bigram, int nb_cat);

// Each row is divided by its total; a row whose total is 0 stays all zeros.
void calcule_proba_bigram(double **tab_bigram, int nb_cat);

// Add-one smoothing: cell = (count + 1) / (row total + nb_cat).
void calcule_proba_bigram_lisse(double **tab_bigram, int nb_cat);

// Cell [c1][c2]: the probability that c2 follows c1.
double proba_cat_cat(double **tab_bigram, int c1, int c2);

// Column cat: a new array of nb_cat doubles, owned by the caller (free it), element i =
// cell [i][cat]. Exits with status 1 and a message on standard error when memory runs out.
double *proba_all_cat(double **tab_bigram, int cat, int nb_cat);

// The transition report around the normalisation: counts of row 1 and C(1) before
// (probas false), probabilities of row 1 after (probas true, last row left open).
void affiche_rapport_bigram(double **tab_bigram, int nb_cat, bool probas);

#endif
