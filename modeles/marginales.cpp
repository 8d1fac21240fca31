/*
 * Runs a scaled forward pass and a backward pass over the sentence, then multiplies the two cell
 * by cell and normalises each token's row into tag probabilities. The forward pass records in
 * rompu the links it had to break, and the backward pass needs those flags to weigh the same
 * paths, so it runs second. The working arrays live in the caller's space and are reused between
 * sentences. Ranking a token's tags is a separate step on one finished row.
 */
#include "marginales.h"

#include "echelle.h"

// Grows e to T rows of N, keeping nothing of the previous sentence.
static void prepare(espace_marginales &e, int T, int N) {
  // Old values may remain in a reused buffer, because each pass writes a row before reading it. A
  // new N forces a rebuild, since rows lie N cells apart.
  if (e.nb_cat == N && e.capacite >= T) return;
  e.nb_cat = N;
  e.capacite = T;
  size_t cellules = static_cast<size_t>(e.capacite) * static_cast<size_t>(N);
  e.alpha.assign(cellules, 0.0);
  e.beta.assign(cellules, 0.0);
  e.gamma.assign(cellules, 0.0);
  e.lignes_gamma.resize(static_cast<size_t>(e.capacite));
  // assign may move gamma's storage, so the row pointers are taken after it.
  for (int t = 0; t < e.capacite; t++) e.lignes_gamma[t] = e.gamma.data() + static_cast<size_t>(t) * N;
  e.rompu.assign(static_cast<size_t>(e.capacite), 0);
  e.positifs.resize(static_cast<size_t>(N));
}

static inline double emission(const double *ligne, int j) { return ligne == nullptr ? 1.0 : ligne[j]; }

const double *const *marginales(espace_marginales &e, const double *pi, const double *const *trans,
                                const double *const *lignes, int T, int N) {
  prepare(e, T, N);
  auto alpha = [&](int t) { return e.alpha.data() + static_cast<size_t>(t) * N; };
  auto beta = [&](int t) { return e.beta.data() + static_cast<size_t>(t) * N; };
  int *positifs = e.positifs.data();

  // Forward.
  double *a0 = alpha(0);
  bool positif = false;
  for (int j = 0; j < N; j++) {
    double b = emission(lignes[0], j);
    a0[j] = b == 0.0 || pi[j] == 0.0 ? 0.0 : pi[j] * b;
    positif = positif || a0[j] > 0.0;
  }
  if (!positif)
    for (int j = 0; j < N; j++) a0[j] = emission(lignes[0], j);
  remet_a_l_echelle(a0, nullptr, N);
  e.rompu[0] = 0;
  for (int t = 1; t < T; t++) {
    const double *prec = alpha(t - 1);
    double *cur = alpha(t);
    int np = 0;
    for (int i = 0; i < N; i++)
      if (prec[i] > 0.0) positifs[np++] = i;
    positif = false;
    for (int j = 0; j < N; j++) {
      double b = emission(lignes[t], j);
      double s = 0.0;
      if (b != 0.0)
        for (int k = 0; k < np; k++) {
          int i = positifs[k];
          double a = trans[i][j];
          if (a != 0.0) s += prec[i] * a;
        }
      cur[j] = s == 0.0 ? 0.0 : b * s;
      positif = positif || cur[j] > 0.0;
    }
    e.rompu[t] = !positif;
    if (!positif) {
      // With every transition counted as 1 the sum no longer depends on j, so one total serves the
      // whole row.
      double total = 0.0;
      for (int k = 0; k < np; k++) total += prec[positifs[k]];
      for (int j = 0; j < N; j++) {
        double b = emission(lignes[t], j);
        cur[j] = b == 0.0 ? 0.0 : b * total;
      }
    }
    remet_a_l_echelle(cur, nullptr, N);
  }

  // Backward: v_j = b_j(w_t+1) x beta[t+1][j], kept for the positive ones.
  double *bT = beta(T - 1);
  for (int i = 0; i < N; i++) bT[i] = 1.0;
  remet_a_l_echelle(bT, nullptr, N);
  std::vector<double> &v = e.gamma;  // row T-1 of gamma as scratch until gamma is computed
  double *w = v.data() + static_cast<size_t>(T - 1) * N;
  for (int t = T - 2; t >= 0; t--) {
    const double *suiv = beta(t + 1);
    double *cur = beta(t);
    int np = 0;
    for (int j = 0; j < N; j++) {
      double b = emission(lignes[t + 1], j);
      w[j] = b == 0.0 || suiv[j] == 0.0 ? 0.0 : b * suiv[j];
      if (w[j] > 0.0) positifs[np++] = j;
    }
    // The forward pass broke this link, so each preceding tag gets the same value here too.
    if (e.rompu[t + 1]) {
      double total = 0.0;
      for (int k = 0; k < np; k++) total += w[positifs[k]];
      for (int i = 0; i < N; i++) cur[i] = total;
    } else {
      for (int i = 0; i < N; i++) {
        const double *a = trans[i];
        double s = 0.0;
        for (int k = 0; k < np; k++) {
          int j = positifs[k];
          if (a[j] != 0.0) s += a[j] * w[j];
        }
        cur[i] = s;
      }
    }
    remet_a_l_echelle(cur, nullptr, N);
  }

  // Marginals.
  for (int t = 0; t < T; t++) {
    const double *a = alpha(t), *b = beta(t);
    double *g = e.lignes_gamma[t];
    double z = 0.0;
    for (int i = 0; i < N; i++) {
      g[i] = a[i] == 0.0 || b[i] == 0.0 ? 0.0 : a[i] * b[i];
      z += g[i];
    }
    // The powers of two taken out of alpha and beta are common to the whole row and cancel in this
    // division. Zero cells are not divided, which avoids 0/0.
    for (int i = 0; i < N; i++) g[i] = g[i] == 0.0 ? 0.0 : g[i] / z;
  }
  return e.lignes_gamma.data();
}

int meilleurs_tags(const double *p, int N, int donne, int K, int *codes) {
  int n = 0;
  codes[n++] = donne;
  // Without this return, place 0 would count as the last place and a likelier tag could oust the
  // given one.
  if (K == 1) return n;
  // Insertion into the K-1 places after the given tag: N is small and K smaller.
  for (int i = 0; i < N; i++) {
    if (i == donne || !(p[i] > 0.0)) continue;
    // Strict comparisons keep the lower code on a tie. With p = {0.2, 0.1, 0.5, 0.2}, donne 1 and
    // K 3, codes grows as {1}, {1, 0}, {1, 2, 0}; tag 3, equal to tag 0, is refused.
    if (n == K && !(p[i] > p[codes[n - 1]])) continue;
    int k = n < K ? n++ : n - 1;
    while (k > 1 && p[i] > p[codes[k - 1]]) {
      codes[k] = codes[k - 1];
      k--;
    }
    codes[k] = i;
  }
  return n;
}
