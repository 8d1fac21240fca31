/*
 * Tokens are counted one at a time into a calibration, which the report functions then read
 * without changing it. A bin keeps a count, its right answers and a sum of probabilities, so means
 * and the calibration error are worked out on demand and no token is stored. Counting comes first,
 * because the error and the k-best shares divide by the total jetons.
 */
#include "calibration.h"

#include <cmath>
#include <cstdio>

#include "bilan.h"

int tranche_de(double p) {
  // 0.87 falls in bin 8; 1.0 gives 10, which the last test brings back to 9 so that it stays a
  // valid index.
  int b = static_cast<int>(std::floor(p * 10.0));
  if (b < 0) return 0;
  return b >= NB_TRANCHES_CALIBRATION ? NB_TRANCHES_CALIBRATION - 1 : b;
}

void ajoute_jeton(calibration &c, double p, int rang, int nb_tags) {
  c.presente = true;
  c.jetons++;
  tranche_calibration &k = c.tranches[tranche_de(p)];
  k.jetons++;
  k.somme_p += p;
  if (rang == 0) k.justes++;
  // A token whose gold tag is listed is among the k best for every k from its place on,
  // listed or not: a longer line's new counts start from the last one.
  if (c.dans_les_k.size() < static_cast<size_t>(nb_tags))
    c.dans_les_k.resize(static_cast<size_t>(nb_tags), c.dans_les_k.empty() ? 0 : c.dans_les_k.back());
  // Place 1 of 3 raises counts 1 and 2 but not 0; -1 raises none.
  if (rang >= 0)
    for (size_t i = static_cast<size_t>(rang); i < c.dans_les_k.size(); i++) c.dans_les_k[i]++;
}

double erreur_calibration(const calibration &c) {
  if (c.jetons == 0) return 0.0;
  double e = 0.0;
  // The gap is between counts, so it is already weighted by the bin's size: 7 right against a sum
  // of 9.0 among 100 tokens adds 0.02.
  for (const tranche_calibration &k : c.tranches)
    e += std::fabs(static_cast<double>(k.justes) - k.somme_p) / static_cast<double>(c.jetons);
  return e;
}

std::string bornes_tranche(int b) {
  // Integer digits only: b = 9 gives 10 / 10 and 10 % 10 for the upper bound, hence 1.0.
  return std::to_string(b / 10) + "." + std::to_string(b % 10) + "-" + std::to_string((b + 1) / 10) + "." +
         std::to_string((b + 1) % 10);
}

// The mean stated probability of a bin in percent, "-" for an empty bin.
static std::string moyenne(const tranche_calibration &k) {
  if (k.jetons == 0) return "-";
  char s[32];
  snprintf(s, sizeof s, "%.2f", 100.0 * k.somme_p / static_cast<double>(k.jetons));
  return s;
}

std::string titre_tranche(const std::string &nom, const calibration &c, int b) {
  const tranche_calibration &k = c.tranches[b];
  return nom + ", stated " + bornes_tranche(b) + ": " + std::to_string(k.jetons) + " tokens, mean stated " +
         moyenne(k) + " %, right " + pourcent(k.justes, k.jetons) + " %";
}

std::string texte_calibration(const calibration &c) {
  if (!c.presente) return "";
  std::string r = "\ncalibration (probability stated for the tag given)\n";
  char l[128];
  snprintf(l, sizeof l, "%-8s %8s %7s %7s\n", "stated", "tokens", "mean", "right");
  r += l;
  for (int b = 0; b < NB_TRANCHES_CALIBRATION; b++) {
    const tranche_calibration &k = c.tranches[b];
    snprintf(l, sizeof l, "%-8s %8ld %7s %7s\n", bornes_tranche(b).c_str(), k.jetons, moyenne(k).c_str(),
             pourcent(k.justes, k.jetons).c_str());
    r += l;
  }
  snprintf(l, sizeof l, "expected calibration error %.2f points\n", 100.0 * erreur_calibration(c));
  r += l;
  for (size_t k = 0; k < c.dans_les_k.size(); k++) {
    snprintf(l, sizeof l, "gold among the %zu best %7s %%  %ld / %ld\n", k + 1,
             pourcent(c.dans_les_k[k], c.jetons).c_str(), c.dans_les_k[k], c.jetons);
    r += l;
  }
  return r;
}
