// Tagged sentences of a corpus for learning: see phrases_corpus.h.
#include "phrases_corpus.h"

// Sentences are numbered from 0 across the whole corpus: k grows for refused sentences and is not
// reset between files, so if the first file holds 3 sentences, the second starts at 3.
erreur_donnees lit_phrases(const std::string &corpus, format_corpus format, colonne_conllu colonne,
                           const std::function<bool(long)> &garde, std::vector<phrase_apprise> &phrases,
                           const std::function<void(size_t, size_t)> &avance) {
  std::vector<std::string> fichiers;
  if (erreur_donnees e = fichiers_corpus(corpus, format, fichiers)) return e;
  std::vector<jeton_corpus> lus;
  long k = 0;
  for (size_t i = 0; i < fichiers.size(); i++) {
    lecteur_corpus lec{};
    erreur_donnees e = ouvre_corpus(fichiers[i], format, colonne, lec);
    if (e) return e;
    while (phrase_suivante(lec, lus, e)) {
      if (garde(k++)) {
        phrase_apprise &p = phrases.emplace_back();
        p.reserve(lus.size());
        // lus is refilled for the next sentence, so each kept word is copied into a string of its
        // own.
        for (const jeton_corpus &j : lus) p.push_back({std::string(j.mot), j.tag});
      }
    }
    if (e) return e;
    if (avance) avance(i + 1, fichiers.size());
  }
  return {};
}

// Reads the corpus twice, k starting at 0 both times, so phrase_tenue(k) judges the same sentence
// in each read and none lands in both lists.
erreur_donnees lit_apprises_et_tenues(const std::string &corpus, std::vector<phrase_apprise> &apprises,
                                      std::vector<phrase_apprise> &tenues) {
  erreur_donnees e = lit_phrases(corpus, format_corpus::brown, colonne_conllu::upos,
                                 [](long k) { return phrase_comptee(k) && !phrase_tenue(k); }, apprises);
  if (!e) e = lit_phrases(corpus, format_corpus::brown, colonne_conllu::upos, phrase_tenue, tenues);
  return e;
}
