// Diagnostics that inspect a model: percentage grids and sentence probabilities.
// The model is read through proba_mot_cat and proba_cat_cat and never modified.
#ifndef DIVERS_H
#define DIVERS_H

#include "../include/sdg_ht.h"

// Prints on standard output, once per column block of ceil(nb_cat / col) codes, the line
// "de DEB a FIN", the transition table (t_trans, nb_cat row pointers to nb_cat doubles;
// every row, the block's columns) and the emission rows of "<s>", "the", "Fulton",
// "County" and "</s>" (a word absent from ht_emis shows zeros), as percentages.
// A null table is left out. col < 1 or nb_cat < 0 prints nothing. No error path.
void affiche_tables(sdg_ht *ht_emis, double **t_trans, int col, int nb_cat);

// Probability of the sentence phrase[0 .. long_phrase-1] under a uniform start (1/nb_cat,
// whatever the run's pi), by a forward sum in plain doubles (no scaling: a long sentence
// underflows to 0.0). t_trans is nb_cat x nb_cat. Its working matrix (long_phrase x
// nb_cat) is freed before returning; prints nothing. Returns 0.0 when long_phrase < 1 or
// nb_cat < 1. Exits with status 1 and a message on standard error when memory runs out.
double proba_alpha(sdg_ht *ht_emis, double **t_trans, char **phrase, int long_phrase, int nb_cat);

// The same value by a backward sum; may differ from proba_alpha in the last digits.
double proba_beta(sdg_ht *ht_emis, double **t_trans, char **phrase, int long_phrase, int nb_cat);

#endif
