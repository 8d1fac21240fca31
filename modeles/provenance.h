// What a model file records of how it was learnt (entraine --update writes it), so that a
// later run can tell by content whether the file is still current, and what it scored.
//
// Two optional sections of one line of UTF-8 text each, which the loaders ignore:
//   "provenance": "corpus HEX; trainer KIND VERSION; options OPTIONS": the checksum of
//                 the sentences learnt from (somme_phrases), the trainer's version (the
//                 checksum of its sources, set by the build) and the options that shape
//                 the model; two files of equal provenance hold the same model;
//   "accuracy":   what the trainer measured, "held-out 97.12 % (5,734 sentences)"; a
//                 model with nothing measured has no such section.
#ifndef PROVENANCE_H
#define PROVENANCE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fichier_modele.h"
#include "phrases_corpus.h"

inline constexpr const char *SECTION_PROVENANCE = "provenance";
inline constexpr const char *SECTION_PRECISION = "accuracy";

// The checksum of the sentences' words and tags in their order (somme_controle over each
// word and tag followed by a separator byte that no word holds, each sentence closed by
// another). Never fails.
uint64_t somme_phrases(const std::vector<phrase_apprise> &phrases);

// The provenance line of a model learnt from sentences of checksum somme_corpus by the
// trainer of kind genre at version version, with the options that shape it.
std::string texte_provenance(uint64_t somme_corpus, std::string_view genre, std::string_view version,
                             std::string_view options);

// The text of section nom of f (SECTION_PROVENANCE, SECTION_PRECISION, ...), "" when
// the file has none.
std::string texte_section(const fichier_modele &f, std::string_view nom);

// Whether the model file at chemin exists, loads as a model file and records exactly
// the provenance provenance. Never fails: a file that cannot be read is not current.
bool modele_a_jour(const std::string &chemin, const std::string &provenance);

#endif
