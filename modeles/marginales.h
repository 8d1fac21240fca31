// Posterior probabilities of the tags of one sentence under a first-order hidden Markov
// model: the forward-backward marginals P(tag of token t = i | sentence), and the n best
// tags of a token from them.
//
// The model: pi (N doubles), trans (N rows of N doubles, row = preceding tag), and the
// sentence's T emission rows lignes[t] (N doubles each; null = the token emits 1.0 under
// every tag). It is the chain the decoder (viterbi.h) reads, with the decoder's two
// rules for sentences the chain gives no path:
//   - when no tag of the first token is both emitted and allowed by pi, the first
//     token is weighed by its emissions alone (pi taken as 1 everywhere);
//   - a link t-1 -> t that no path so far crosses (every product of the forward row is
//     0) is broken: every transition of that link counts 1.
// With those rules the marginals are exact sums over every tag sequence, the weight of a
// sequence being the product of its start, transitions and emissions.
//
// Arithmetic, in this order: alpha[0][j] = pi_j x b_j(w_0);
// alpha[t][j] = b_j(w_t) x sum_i (alpha[t-1][i] x a_ij), i ascending (on a broken link,
// b_j(w_t) x sum_i alpha[t-1][i]); beta[T-1][i] = 1;
// beta[t][i] = sum_j a_ij x (b_j(w_t+1) x beta[t+1][j]), j ascending (a_ij = 1 on a
// broken link); each row of alpha and beta is brought into [0.5, 1) by a power of two
// once computed (remet_a_l_echelle, echelle.h), which changes no ratio; then
// gamma[t][i] = (alpha[t][i] x beta[t][i]) / Z_t, Z_t = sum_i alpha[t][i] x beta[t][i],
// i ascending. Terms with a zero factor are left out of the sums (they add exactly +0).
// The inputs hold no NaN, no infinity and no negative value.
#ifndef MARGINALES_H
#define MARGINALES_H

#include <vector>

// What the computation needs, kept from one sentence to the next so that a run of
// sentences allocates only when one is longer than every sentence before it. One thread
// at a time; owned by its maker (plain members, freed with it).
struct espace_marginales {
  int nb_cat = 0, capacite = 0;
  std::vector<double> alpha, beta, gamma;  // capacite x nb_cat each, row after row
  std::vector<double *> lignes_gamma;      // capacite row pointers into gamma
  std::vector<unsigned char> rompu;        // capacite: link t-1 -> t broken
  std::vector<int> positifs;               // scratch: the positive cells of a row
};

// The marginals of the sentence: T rows of N doubles (row t = token t, column = tag),
// each row summing to 1 up to rounding, owned by e and overwritten by its next use.
// Needs T >= 1 and N >= 1; reads the model only. Ends the run through plus_de_memoire
// (memoire.h) when memory runs out (through the standard containers' operator new).
const double *const *marginales(espace_marginales &e, const double *pi, const double *const *trans,
                                const double *const *lignes, int T, int N);

// The tags to list for a token whose marginals are p (N doubles), at most K >= 1 of
// them, into codes (K ints): the tag given first (whatever its probability), then the
// other tags of positive probability, the most probable first, equal ones in code
// order. Returns how many were written (1 .. K).
int meilleurs_tags(const double *p, int N, int donne, int K, int *codes);

#endif
