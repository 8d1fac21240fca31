// Every path through an hmm2 lattice of candidates with its posterior probability, for
// tests: the weight of a path is exp of its score (the transitions of every place, the
// frame twice before and once after, plus the candidates' scores), divided by the sum.
#ifndef CHEMINS_HMM2_H
#define CHEMINS_HMM2_H

#include <cmath>
#include <utility>
#include <vector>

#include "hmm2.h"

inline std::vector<std::pair<std::vector<uint32_t>, double>> chemins_hmm2(const modele_hmm2 &m,
                                                                          const std::vector<candidats> &c) {
  const size_t s = m.nb_tags + 1, n = c.size();
  const uint32_t F = m.nb_tags;
  auto T = [&](uint32_t a, uint32_t b, uint32_t d) { return m.transitions[(a * s + b) * s + d]; };
  std::vector<std::pair<std::vector<uint32_t>, double>> chemins;
  std::vector<size_t> k(n, 0);
  double total = 0;
  for (;;) {
    std::vector<uint32_t> t(n);
    double score = 0;
    for (size_t i = 0; i < n; i++) {
      t[i] = c[i].tags[k[i]];
      score += T(i >= 2 ? t[i - 2] : F, i >= 1 ? t[i - 1] : F, t[i]) + c[i].scores[k[i]];
    }
    score += T(n >= 2 ? t[n - 2] : F, t[n - 1], F);
    chemins.emplace_back(t, std::exp(score));
    total += chemins.back().second;
    size_t i = 0;
    while (i < n && ++k[i] == c[i].n) k[i++] = 0;
    if (i == n) break;
  }
  for (auto &x : chemins) x.second /= total;
  return chemins;
}

#endif
