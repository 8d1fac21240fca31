// The tagged sentences of a corpus, read for learning with the corpus readers of
// formats_corpus.h (same formats, tag normalisation and errors).
#ifndef PHRASES_CORPUS_H
#define PHRASES_CORPUS_H

#include <functional>
#include <string>
#include <vector>

#include "lecture.h"
#include "phrase_apprise.h"
#include "formats_corpus.h"
#include "partage_corpus.h"


// Fills phrases with the sentences k of the corpus for which garde(k) holds, in order.
// Returns the readers' error (status 1 for a corpus that cannot be read, 2 for a
// malformed line, "PATH:LINE: what is wrong"), phrases then partial. avance, when given,
// is called after each file with the files read and their number.
erreur_donnees lit_phrases(const std::string &corpus, format_corpus format, colonne_conllu colonne,
                           const std::function<bool(long)> &garde, std::vector<phrase_apprise> &phrases,
                           const std::function<void(size_t, size_t)> &avance = nullptr);

// The held-out split of the counted sentences of a Brown corpus, on which parameters are
// chosen: the held-out ones (phrase_tenue) into tenues, the other counted ones into apprises.
// Returns lit_phrases's error.
erreur_donnees lit_apprises_et_tenues(const std::string &corpus, std::vector<phrase_apprise> &apprises,
                                      std::vector<phrase_apprise> &tenues);

#endif
