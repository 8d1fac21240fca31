// Baum-Welch re-estimation: forward and backward passes, posteriors, new parameters.
// Lattices, allocated zero-filled by the caller once for a text of T tokens:
//   alpha, beta, gamma: T rows of N doubles, row t = position, column = category;
//   ro: T pointers to N rows of N doubles, ro[t][i][j] = category i at t then j at t+1
//       (row T-1 is never written and stays 0).
// alpha and beta are stored rescaled row by row: the true value of a cell is the stored
// value times 2^exposant[t], with exposant (alpha_exp, beta_exp) an array of T ints.
// A token that no category can emit (absent, or all its values 0) emits 1.0 in every
// category.
#ifndef BAUM_WELSH_H
#define BAUM_WELSH_H

#include "../include/sdg_ht.h"

// Forward pass over T = taille >= 1 tokens: alpha[0] = pi, then
// alpha[t][j] = sum_i a_ij x (b_i(w_t-1) x alpha[t-1][i]). Prints nothing.
void calcule_alpha(double **alpha, int *alpha_exp, sdg_ht *ht_emis, double **t_trans, double *pi, char **texte,
                   int taille, int nb_cat);

// Backward pass: beta[T-1][i] = b_i(w_T-1), beta[t][i] = sum_j a_ij x (b_i(w_t) x beta[t+1][j]).
// Prints the trace "beta(%i,%i)=%f " of every true value on standard output.
void calcule_beta(double **beta, int *beta_exp, sdg_ht *ht_emis, double **t_trans, char **texte, int taille,
                  int nb_cat);

// gamma[t][i] = alpha[t][i] x beta[t][i] / P_t, P_t summed from the stored rows.
void calcule_gamma(double **gamma, double **alpha, double **beta, int taille, int nb_cat);

// ro[t][i][j] for t < T-1, from the stored values and the exponents of beta.
void calcule_ro(double ***ro, sdg_ht *ht_emis, double **t_trans, double **alpha, double **beta, int *beta_exp,
                char **texte, int taille, int nb_cat);

// pi[i] = gamma[0][i].
void new_pi(double *pi, double **gamma, int nb_cat);

// Rewrites every entry of the emission table from gamma; a category whose total
// posterior is 0 keeps its values. Prints "(%i,%i)|" per category and position, then flushes.
void new_emis(sdg_ht *ht_emis, double **gamma, char **texte, int taille, int nb_cat);

// Rewrites the transition table from ro and gamma; a row whose total posterior is 0
// keeps its values. texte is not read.
void new_trans(double **t_trans, double **gamma, double ***ro, char **texte, int taille, int nb_cat);

// Likelihood of the text as m x 2^e with m in [0.5, 1), from position t of the stored
// lattices: *mantisse 0 (and *exposant 0) when the likelihood is 0.
void vraisemblance(double **alpha, int *alpha_exp, double **beta, int *beta_exp, int t, int nb_cat,
                   double *mantisse, int *exposant);

#endif
