/*
 * Sums over whole tag paths in log space, keeping one cell per pair of neighbouring candidates
 * because each transition looks two tags back. Forward sums come first, then backward ones; their
 * total over the last token's pairs gives log Z, which turns pair scores into probabilities.
 * marginales_hmm2 only fills e.hmm.cand, and marginales_candidats does the sums from there.
 */
#include "marginales_hmm2.h"

#include <algorithm>
#include <cmath>
#include <limits>

static const double MOINS_INF = -std::numeric_limits<double>::infinity();

// lse of v[0 .. n) in index order.
static double lse(const double *v, size_t n) {
  double m = MOINS_INF;
  for (size_t k = 0; k < n; k++) m = v[k] > m ? v[k] : m;
  // Going on would compute -inf minus -inf, a NaN. Otherwise the largest term becomes exp(0) = 1,
  // so s is at least 1.
  if (m == MOINS_INF) return m;
  double s = 0.0;
  for (size_t k = 0; k < n; k++) s += std::exp(v[k] - m);
  return m + std::log(s);
}

const double *const *marginales_candidats(const modele_hmm2 &m, size_t n, espace_marginales_hmm2 &e) {
  const size_t s = m.nb_tags + 1, N = m.nb_tags;
  const uint32_t cadre = m.nb_tags;
  const double *trans = m.transitions.data();
  // With two tags, s is 3 and the frame is 2: T(2, 2, 0) reads cell (2 x 3 + 2) x 3 + 0 = 24.
  auto T = [&](uint32_t a, uint32_t b, uint32_t c) { return trans[(static_cast<size_t>(a) * s + b) * s + c]; };
  const std::vector<candidats> &cand = e.hmm.cand;
  // Indices are signed since the first tokens look back to -1 and -2, where the frame stands as
  // the single candidate.
  auto tag = [&](long i, size_t k) { return i < 0 ? cadre : cand[static_cast<size_t>(i)].tags[k]; };
  auto taille = [&](long i) { return i < 0 ? size_t{1} : cand[static_cast<size_t>(i)].n; };
  if (e.alpha.size() < n) {
    e.alpha.resize(n);
    e.beta.resize(n);
  }
  size_t plus_grand = 1;
  for (size_t i = 0; i < n; i++) plus_grand = std::max(plus_grand, cand[i].n);
  // Sized for pairs, not single candidates, because log Z sums over all pairs of the last two
  // tokens.
  if (e.termes.size() < plus_grand * plus_grand) e.termes.resize(plus_grand * plus_grand);
  double *v = e.termes.data();

  for (size_t i = 0; i < n; i++) {
    const long li = static_cast<long>(i);
    size_t na = taille(li - 1), nb = taille(li), nz = taille(li - 2);
    std::vector<double> &al = e.alpha[i];
    al.assign(na * nb, MOINS_INF);
    for (size_t a = 0; a < na; a++)
      for (size_t b = 0; b < nb; b++) {
        for (size_t z = 0; z < nz; z++) {
          double prec = i == 0 ? 0.0 : e.alpha[i - 1][z * na + a];
          v[z] = prec + T(tag(li - 2, z), tag(li - 1, a), tag(li, b));
        }
        al[a * nb + b] = cand[i].scores[b] + lse(v, nz);
      }
  }
  for (size_t i = n; i-- > 0;) {
    const long li = static_cast<long>(i);
    size_t na = taille(li - 1), nb = taille(li);
    std::vector<double> &be = e.beta[i];
    be.assign(na * nb, MOINS_INF);
    for (size_t a = 0; a < na; a++)
      for (size_t b = 0; b < nb; b++) {
        if (i + 1 == n) {
          be[a * nb + b] = T(tag(li - 1, a), tag(li, b), cadre);
          continue;
        }
        size_t nc = taille(li + 1);
        // beta takes in token i+1's emission but not token i's, which alpha already holds, so
        // alpha + beta counts each emission once.
        for (size_t c = 0; c < nc; c++)
          v[c] = (T(tag(li - 1, a), tag(li, b), tag(li + 1, c)) + cand[i + 1].scores[c]) + e.beta[i + 1][b * nc + c];
        be[a * nb + b] = lse(v, nc);
      }
  }
  {
    size_t na = taille(static_cast<long>(n) - 2), nb = taille(static_cast<long>(n) - 1);
    for (size_t k = 0; k < na * nb; k++) v[k] = e.alpha[n - 1][k] + e.beta[n - 1][k];
  }
  const double log_z = lse(v, taille(static_cast<long>(n) - 2) * taille(static_cast<long>(n) - 1));
  e.log_z = log_z;

  e.cellules.assign(n * N, 0.0);
  e.rangs.resize(n);
  for (size_t i = 0; i < n; i++) {
    const long li = static_cast<long>(i);
    size_t na = taille(li - 1), nb = taille(li);
    double *ligne = e.cellules.data() + i * N;
    e.rangs[i] = ligne;
    for (size_t b = 0; b < nb; b++) {
      double p = 0.0;
      for (size_t a = 0; a < na; a++) p += std::exp((e.alpha[i][a * nb + b] + e.beta[i][a * nb + b]) - log_z);
      // When log Z is -inf, p is a NaN and is discarded; four candidates then get 0.25 each.
      ligne[tag(li, b)] = log_z == MOINS_INF ? 1.0 / static_cast<double>(nb) : p;
    }
  }
  return e.rangs.data();
}

const double *const *marginales_hmm2(const modele_hmm2 &m, const std::string_view *mots, size_t n,
                                     espace_marginales_hmm2 &e) {
  if (e.hmm.cand.size() < n) e.hmm.cand.resize(n);
  for (size_t i = 0; i < n; i++) candidats_de(m, mots[i], i == 0, m.parametres.coupe_inconnus, e.hmm, e.hmm.cand[i]);
  return marginales_candidats(m, n, e);
}
