// calibration_hmm2 BROWN_CORPUS
//
// How well the hmm2 posteriors are calibrated on held-out sentences of the training part
// (never the test sentences): of the sentences prepare_corpus counts, those with
// k % 10 == 8 are held out, the model learns from the others. Prints, for a range of
// temperatures tau (each token's row raised to 1 / tau and normalised), the held-out
// mean negative log-likelihood of the gold tags, the expected
// calibration error and the gold among the 1, 2 and 3 best.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "entraine_hmm2.h"
#include "marginales_hmm2.h"
#include "phrases_corpus.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: calibration_hmm2 BROWN_CORPUS\n");
    return 2;
  }
  std::vector<phrase_apprise> apprises, tenues;
  erreur_donnees lu = lit_apprises_et_tenues(argv[1], apprises, tenues);
  if (lu) {
    fprintf(stderr, "calibration_hmm2: %s\n", lu.message.c_str());
    return lu.statut;
  }
  printf("learning from %zu sentences, %zu held out\n", apprises.size(), tenues.size());
  parametres_hmm2 p;
  resume_hmm2 r;
  modele_en_memoire mm;
  std::string err = charge_en_memoire(entraine_hmm2(apprises, p, r), mm);
  if (!err.empty()) {
    fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  const modele_hmm2 &m = mm.modele;
  for (double tau : {0.6, 0.7, 0.8, 0.9, 1.0, 1.1, 1.2, 1.3, 1.5}) {
    espace_marginales_hmm2 e;
    espace_hmm2 d;
    std::vector<std::string_view> mots;
    double nll = 0;
    long n = 0, top[3] = {0, 0, 0}, justes = 0;
    double bins_p[10] = {0}, bins_j[10] = {0};
    for (const phrase_apprise &ph : tenues) {
      mots.clear();
      for (const jeton_appris &j : ph) mots.push_back(j.mot);
      const uint32_t *tags = decode_hmm2(m, mots.data(), mots.size(), d);
      const double *const *brut = marginales_hmm2(m, mots.data(), mots.size(), e);
      // The rows at temperature tau: p^(1/tau), normalised.
      std::vector<std::vector<double>> g(ph.size(), std::vector<double>(m.nb_tags, 0.0));
      for (size_t i = 0; i < ph.size(); i++) {
        double z = 0;
        for (uint32_t t = 0; t < m.nb_tags; t++) z += g[i][t] = brut[i][t] > 0 ? std::pow(brut[i][t], 1.0 / tau) : 0.0;
        for (uint32_t t = 0; t < m.nb_tags; t++) g[i][t] /= z;
      }
      for (size_t i = 0; i < ph.size(); i++) {
        int gold = -1;
        for (uint32_t t = 0; t < m.nb_tags; t++)
          if (m.tags[t] == ph[i].tag) gold = static_cast<int>(t);
        double pg = gold >= 0 ? g[i][gold] : 0.0;
        nll -= std::log(std::max(pg, 1e-12));
        n++;
        int rang = 0;
        for (uint32_t t = 0; t < m.nb_tags; t++)
          if (static_cast<int>(t) != gold && (g[i][t] > pg || (g[i][t] == pg && static_cast<int>(t) < gold))) rang++;
        if (gold < 0) rang = 99;
        for (int k = 0; k < 3; k++) top[k] += rang <= k;
        double pd = g[i][tags[i]];
        int b = std::min(9, static_cast<int>(std::floor(pd * 10)));
        bins_p[b] += pd;
        bool juste = static_cast<int>(tags[i]) == gold;
        bins_j[b] += juste;
        justes += juste;
      }
    }
    double ece = 0;
    for (int b = 0; b < 10; b++) ece += std::fabs(bins_j[b] - bins_p[b]) / n;
    printf("tau %.2f  nll %.5f  ece %.3f points  acc %.3f  top1 %.3f top2 %.3f top3 %.3f\n", tau, nll / n,
           100 * ece, 100.0 * justes / n, 100.0 * top[0] / n, 100.0 * top[1] / n, 100.0 * top[2] / n);
    fflush(stdout);
  }
  return 0;
}
