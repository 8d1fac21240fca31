// The best path of a first-order model by enumeration of every path, scored in log
// space: a reference independent of the decoder's rescaled products, for the tests.
#ifndef CHEMINS_H
#define CHEMINS_H

#include <cmath>
#include <vector>

// e: T rows of n emission values (the caller puts 1.0 everywhere for a token no
// category can emit); pi: n values; a: n rows of n. The first best path in the order
// of enumeration (a later one must be better by more than 1e-9 in log space).
inline std::vector<int> meilleur_chemin(const std::vector<std::vector<double>> &e, const std::vector<double> &pi,
                                        const std::vector<std::vector<double>> &a) {
  int n = static_cast<int>(pi.size()), T = static_cast<int>(e.size());
  std::vector<int> c(T, 0), best;
  double best_score = -INFINITY;
  for (;;) {
    double s = std::log(pi[c[0]]) + std::log(e[0][c[0]]);
    for (int t = 1; t < T; t++) s += std::log(a[c[t - 1]][c[t]]) + std::log(e[t][c[t]]);
    if (s > best_score + 1e-9) {
      best_score = s;
      best = c;
    }
    int k = 0;
    while (k < T && ++c[k] == n) c[k++] = 0;
    if (k == T) break;
  }
  return best;
}

#endif
