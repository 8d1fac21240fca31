// The marginals of a first-order chain by enumeration of every tag sequence, for tests:
// the weight of a sequence is built prefix by prefix, with the decoder's two rules for
// chains that give no path (the first token by its emissions alone when pi rules every
// tag out; a link no prefix crosses taken with every transition 1). Tags a token cannot
// emit are skipped, since their sequences weigh 0. pi: N doubles, trans: N rows of N,
// lignes: T rows of N (null = 1.0 everywhere). Returns T rows of N.
#ifndef ENUMERATION_H
#define ENUMERATION_H

#include <algorithm>
#include <vector>

inline std::vector<std::vector<double>> marginales_par_enumeration(const double *pi, const double *const *trans,
                                                                   const double *const *lignes, int T, int N) {
  auto b = [&](int t, int j) { return lignes[t] == nullptr ? 1.0 : lignes[t][j]; };
  auto nuls = [](const std::vector<double> &v) { return std::all_of(v.begin(), v.end(), [](double x) { return x == 0.0; }); };
  std::vector<std::vector<int>> suites;
  std::vector<double> poids, sans_pi;
  for (int j = 0; j < N; j++)
    if (b(0, j) > 0) {
      suites.push_back({j});
      poids.push_back(pi[j] * b(0, j));
      sans_pi.push_back(b(0, j));
    }
  if (nuls(poids)) poids = sans_pi;
  for (int t = 1; t < T; t++) {
    std::vector<std::vector<int>> s2;
    std::vector<double> p2, p_rompu;
    for (size_t k = 0; k < suites.size(); k++)
      for (int j = 0; j < N; j++) {
        if (!(b(t, j) > 0)) continue;
        std::vector<int> s = suites[k];
        s.push_back(j);
        s2.push_back(s);
        p2.push_back(poids[k] * trans[suites[k].back()][j] * b(t, j));
        p_rompu.push_back(poids[k] * b(t, j));
      }
    if (nuls(p2)) p2 = p_rompu;
    suites = s2;
    poids = p2;
  }
  double total = 0;
  for (double p : poids) total += p;
  std::vector<std::vector<double>> m(T, std::vector<double>(N, 0.0));
  for (size_t k = 0; k < suites.size(); k++)
    for (int t = 0; t < T; t++) m[t][suites[k][t]] += poids[k] / total;
  return m;
}

#endif
