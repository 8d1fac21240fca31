// The best path of a perceptron's lattice by enumeration of every candidate path, for
// tests: scored left to right as the model states,
// tr[T][t0] + e[0][t0] + tr[t0][t1] + e[1][t1] + ... + tr[t(n-1)][T]
// (e: n rows of T scores, tr: T+1 rows of T+1, c: each token's candidates, not empty).
// Writes the path to chemin and returns its score; the first path met wins a tie.
#ifndef ENUMERATION_PERCEPTRON_H
#define ENUMERATION_PERCEPTRON_H

#include <cmath>
#include <cstdint>
#include <vector>

inline double meilleur_par_enumeration(int n, int T, const std::vector<double> &e, const std::vector<double> &tr,
                                       const std::vector<std::vector<uint16_t>> &c, std::vector<int> &chemin) {
  const int L = T + 1;
  double meilleur = -INFINITY;
  std::vector<size_t> k(n, 0);
  for (;;) {
    double s = 0;
    int avant = T;
    for (int i = 0; i < n; i++) {
      int t = c[i][k[i]];
      s = (i == 0 ? tr[T * L + t] : s + tr[avant * L + t]) + e[i * T + t];
      avant = t;
    }
    s = s + tr[avant * L + T];
    if (s > meilleur) {
      meilleur = s;
      chemin.assign(n, 0);
      for (int i = 0; i < n; i++) chemin[i] = c[i][k[i]];
    }
    int i = n - 1;
    while (i >= 0 && ++k[i] == c[i].size()) k[i--] = 0;
    if (i < 0) return meilleur;
  }
}

#endif
