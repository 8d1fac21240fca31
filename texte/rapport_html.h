// The HTML report of score: one self-contained page (inline SVG and CSS, no script, no
// external resource) that shows, for every result side by side, the accuracy over all,
// known and unknown words, a heat map of the confusions among the most frequent gold
// tags, and the F1 of each of those tags as bars; for results that carry probabilities,
// a reliability diagram and the expected calibration error (calibration.h). Every figure
// is the one the text report prints (bilan.h formats both). The page is well-formed XML as well as HTML, so that
// XML tools can read it; corpus text is escaped (echappe_xml).
#ifndef RAPPORT_HTML_H
#define RAPPORT_HTML_H

#include <string>
#include <vector>

#include "bilan.h"

// How many of the most frequent gold tags the heat maps and the F1 bars show.
inline constexpr size_t NB_TAGS_HTML = 20;

// The page of the reports of bilans, one per result in order. gold and lexique are the
// paths shown in its header.
std::string page_rapport_html(const std::vector<bilan> &bilans, const std::string &gold, const std::string &lexique);

// Writes that page to chemin into place (ecriture_en_place.h: a link followed, a regular
// file replaced whole by rename, anything else written through). Returns "" on success,
// otherwise what went wrong ("cannot write PATH: reason"); an empty chemin is refused.
std::string ecrit_rapport_html(const std::string &chemin, const std::vector<bilan> &bilans, const std::string &gold,
                               const std::string &lexique);

// Text escaped for XML character data and attribute values: & < > " ' as entities; every
// byte that is not part of valid UTF-8, every control character but tab and line feed,
// and U+FFFE and U+FFFF (which XML 1.0 does not allow) as U+FFFD.
std::string echappe_xml(const std::string &texte);

#endif
