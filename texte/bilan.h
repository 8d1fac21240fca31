// The scores of one result file against the gold tags, shared by the text and the HTML
// reports of score so that both show the same figures.
#ifndef BILAN_H
#define BILAN_H

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "calibration.h"

struct compte_tag {
  long gold = 0;     // tokens whose gold tag is this tag
  long donne = 0;    // tokens the tagger gave this tag
  long justes = 0;   // tokens of this gold tag given this tag
};

struct bilan {
  std::string nom;  // the result's label
  long mots = 0, justes = 0, connus = 0, connus_justes = 0;
  std::map<std::string, compte_tag, std::less<>> par_tag;
  std::map<std::pair<std::string, std::string>, long> confusions;  // (gold, given) -> errors
  calibration calib;  // stated probabilities, when the result carries them
};

// "12.34", the share n / total in percent with two decimals; "-" when total is 0.
inline std::string pourcent(long n, long total) {
  if (total == 0) return "-";
  char s[32];
  snprintf(s, sizeof s, "%.2f", 100.0 * static_cast<double>(n) / static_cast<double>(total));
  return s;
}

// F1 = 2 right / (gold + given), as pourcent writes it.
inline std::string f1(const compte_tag &c) { return pourcent(2 * c.justes, c.gold + c.donne); }

// The n most frequent gold tags with their counts; equal counts in name order.
inline std::vector<std::pair<std::string, compte_tag>> tags_frequents(const bilan &b, size_t n) {
  std::vector<std::pair<std::string, compte_tag>> tags;
  for (const auto &[nom, c] : b.par_tag)
    if (c.gold > 0) tags.emplace_back(nom, c);
  std::stable_sort(tags.begin(), tags.end(), [](const auto &a, const auto &b) { return a.second.gold > b.second.gold; });
  if (tags.size() > n) tags.resize(n);
  return tags;
}

// The confusions, most frequent first; equal counts in (gold, given) order.
inline std::vector<std::pair<std::pair<std::string, std::string>, long>> confusions_triees(const bilan &b) {
  std::vector<std::pair<std::pair<std::string, std::string>, long>> liste(b.confusions.begin(), b.confusions.end());
  std::stable_sort(liste.begin(), liste.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
  return liste;
}

// The index of the most accurate result (right / words, compared exactly), the first of
// equals; -1 when there is none or none has a word.
inline int meilleur_bilan(const std::vector<bilan> &bilans) {
  int m = -1;
  for (size_t i = 0; i < bilans.size(); i++) {
    const bilan &b = bilans[i];
    if (b.mots == 0) continue;
    if (m < 0 || static_cast<long double>(b.justes) * static_cast<long double>(bilans[static_cast<size_t>(m)].mots) >
                     static_cast<long double>(bilans[static_cast<size_t>(m)].justes) * static_cast<long double>(b.mots))
      m = static_cast<int>(i);
  }
  return m;
}

#endif
