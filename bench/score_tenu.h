// Shared by the hmm2 benchmarks: the accuracy of decoded sentences against their tags,
// over all, known and unknown words (unknown: the lexicon given lacks the word).
#ifndef BENCH_SCORE_TENU_H
#define BENCH_SCORE_TENU_H

#include <cstdint>

#include "hmm2.h"
#include "phrases_corpus.h"

struct score_tenu {
  long mots = 0, justes = 0, inconnus = 0, inconnus_justes = 0;

  // Counts sentence p, decoded by m into tags (p.size() tag numbers of m).
  void compte(const modele_hmm2 &m, const modele_hmm2 &lexique, const phrase_apprise &p, const uint32_t *tags) {
    for (size_t i = 0; i < p.size(); i++) {
      bool juste = m.tags[tags[i]] == p[i].tag, inconnu = lexique.mots.cherche(p[i].mot) < 0;
      mots++;
      justes += juste;
      inconnus += inconnu;
      inconnus_justes += juste && inconnu;
    }
  }
};

#endif
