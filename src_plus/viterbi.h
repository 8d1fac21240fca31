// Viterbi decoding: the most probable category sequence of one sentence.
// delta: T rows of N doubles, row t = position, column = category (rescaled by powers
// of two row by row); psi: T rows of N ints, back-pointers (row 0 unused).
#ifndef VITERBI_H
#define VITERBI_H

#include "../include/sdg_ht.h"

// New array of long_phrase category codes (caller frees). Needs long_phrase >= 1 and
// nb_cat >= 1. Reads the model only.
int *viterbi(double *pi, sdg_ht *ht_emis, double **t_trans, char **phrase, int long_phrase, int nb_cat);

// Row 0 of delta: b_i(w_0) x pi_i, rescaled.
void initialise_delta(double *pi, sdg_ht *ht_emis, char **phrase, double **delta, int nb_cat);

// Rows 1 .. long_phrase-1 of delta and psi.
void calcule_delta(double **delta, sdg_ht *ht_emis, double **t_trans, int **psi, char **phrase,
                   int long_phrase, int nb_cat);

// Final choice (lowest code among equal maxima) and back-tracking into meilleur_chemin.
void determiner_meilleur_chemin(double **delta, int **psi, int *meilleur_chemin, int long_phrase, int nb_cat);

#endif
