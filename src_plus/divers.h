// Diagnostics that inspect a model: percentage grids and sentence probabilities.
#ifndef DIVERS_H
#define DIVERS_H

#include "../include/sdg_ht.h"

// Prints the transition table (t_trans, nb_cat x nb_cat) and the emission table for five
// fixed words as grids of percentages, in col column blocks. A null table is left out;
// col < 1 prints nothing.
void affiche_tables(sdg_ht *ht_emis, double **t_trans, int col, int nb_cat);

// Probability of the sentence under a uniform start, by a forward sum. Needs
// long_phrase >= 1 and nb_cat >= 1; plain doubles.
double proba_alpha(sdg_ht *ht_emis, double **t_trans, char **phrase, int long_phrase, int nb_cat);

// The same by a backward sum.
double proba_beta(sdg_ht *ht_emis, double **t_trans, char **phrase, int long_phrase, int nb_cat);

#endif
