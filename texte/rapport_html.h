// The HTML report of score: one self-contained page (inline SVG and CSS, no script, no
// external resource) that shows, for every result side by side, the accuracy over all,
// known and unknown words (as a table, and as error rates on scales fitted to their
// spread, so that a tenth of a point shows), the most accurate result marked, what is
// known of each result's model (file size, learning time, tagging speed), a heat map of
// the confusions among the most frequent gold tags, and the F1 of each of those tags as
// bars; for results that carry probabilities, a reliability diagram and the expected
// calibration error (calibration.h); last, a glossary of the tags (glossaire_brown.h for
// the Brown tags; the tags alone for another tag set), which every tag name on the heat
// maps and the F1 bars links to. Every figure is the one the text report prints (bilan.h
// formats both). The page is well-formed XML as well as HTML, so that XML tools can read
// it; corpus text is escaped (echappe_xml).
#ifndef RAPPORT_HTML_H
#define RAPPORT_HTML_H

#include <string>
#include <vector>

#include "bilan.h"

// How many of the most frequent gold tags the heat maps and the F1 bars show.
inline constexpr size_t NB_TAGS_HTML = 20;

// What the page says of a result's model beyond its scores; negative when not known.
struct faits_modele {
  long long octets = -1;               // the model file's size
  double secondes_apprentissage = -1;  // the time learning took
  double secondes_etiquetage = -1;     // the time tagging the scored text took (a speed in words per second)
};

// What the page's header says of where it comes from.
struct contexte_page {
  std::string gold, lexique;          // the paths shown, as given (the caller makes them relative)
  std::string version, commit, date;  // the program, the source commit and the time; "" when not known
  std::vector<faits_modele> faits;    // one per result in order, or none
};

// The page of the reports of bilans, one per result in order, headed by c.
std::string page_rapport_html(const std::vector<bilan> &bilans, const contexte_page &c);

// The same with only the paths of gold and lexique in its header.
std::string page_rapport_html(const std::vector<bilan> &bilans, const std::string &gold, const std::string &lexique);

// Writes the page (any text) to chemin into place (ecriture_en_place.h: a link followed,
// a regular file replaced whole by rename, anything else written through). Returns "" on
// success, otherwise what went wrong ("cannot write PATH: reason"); an empty chemin is
// refused.
std::string ecrit_page_html(const std::string &chemin, const std::string &page);

// Writes the page of bilans with only the paths of gold and lexique, as ecrit_page_html.
std::string ecrit_rapport_html(const std::string &chemin, const std::vector<bilan> &bilans, const std::string &gold,
                               const std::string &lexique);

// Text escaped for XML character data and attribute values: & < > " ' as entities; every
// byte that is not part of valid UTF-8, every control character but tab and line feed,
// and U+FFFE and U+FFFF (which XML 1.0 does not allow) as U+FFFD.
std::string echappe_xml(const std::string &texte);

#endif
