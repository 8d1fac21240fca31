// Posterior probabilities of the tags of a sentence under the hmm2 model (hmm2.h), over
// its lattice: the candidates of each token (candidats_de, with the model's cut of the
// guessed tags of unknown words), every path through them counted (the decoder's beam is
// not applied). The weight of a path is exp of its decoder score: the transitions of
// every place, the frame before and after the sentence included, plus the candidates'
// emission scores; the marginal of tag t at token i is the sum of the weights of the
// paths giving i the tag t over the sum of all.
//
// Arithmetic, in log space, pairs (a, b) of the candidates of tokens i-1 and i:
//   alpha_0(F, b) = T(F, F, b) + s_0(b);
//   alpha_i(a, b) = s_i(b) + lse_z (alpha_i-1(z, a) + T(z, a, b));
//   beta_n-1(a, b) = T(a, b, F);  beta_i(a, b) = lse_c ((T(a, b, c) + s_i+1(c)) + beta_i+1(b, c));
//   marginal_i(b) = sum_a exp((alpha_i(a, b) + beta_i(a, b)) - log Z), a ascending,
//   log Z = lse over (a, b) of alpha_n-1(a, b) + beta_n-1(a, b);
// lse(v) = m + log(sum_k exp(v_k - m)), m the largest v_k, k ascending (-inf when every
// v_k is -inf). When no path has a finite score (log Z = -inf), each token's row is
// uniform over its candidates.
#ifndef MARGINALES_HMM2_H
#define MARGINALES_HMM2_H

#include <string_view>
#include <vector>

#include "hmm2.h"

// What the computation needs, kept from one sentence to the next; one thread at a time.
struct espace_marginales_hmm2 {
  espace_hmm2 hmm;                          // the candidates of the tokens (hmm.cand)
  std::vector<std::vector<double>> alpha, beta;  // per token: |C(i-1)| rows of |C(i)|
  std::vector<double> cellules;             // n rows of N: the marginals
  std::vector<const double *> rangs;        // n row pointers into cellules
  std::vector<double> termes;               // scratch of a sum
  double log_z = 0.0;                       // log Z of the last sentence
};

// The marginals of the n >= 1 words of mots: n rows of N doubles (row = word, column =
// tag), owned by e and overwritten by its next use; a tag outside a word's candidates
// has 0. Reads m only; allocates only when a sentence is longer or has more candidates
// than any before it (operator new, so memoire.h's handler ends the run if it fails).
const double *const *marginales_hmm2(const modele_hmm2 &m, const std::string_view *mots, size_t n,
                                     espace_marginales_hmm2 &e);

// The same over the candidates already in e.hmm.cand[0 .. n), each with at least one
// tag (tests).
const double *const *marginales_candidats(const modele_hmm2 &m, size_t n, espace_marginales_hmm2 &e);

#endif
