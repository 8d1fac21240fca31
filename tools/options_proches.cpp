/*
 * Suggests a known name for a mistyped option or value. One pass over the list, leading dashes
 * stripped, tracks both the smallest edit distance and the names that the input merely begins. The
 * distance winner is tried first, the abbreviation second, and an empty string tells the message
 * builder to add no hint.
 */
#include "options_proches.h"

#include <algorithm>
#include <vector>

// Edit distance with swaps of neighbours (optimal string alignment).
static size_t distance(std::string_view a, std::string_view b) {
  const size_t n = a.size(), m = b.size();
  // d[i][j] is the cost of turning the first i characters of a into the first j of b.
  std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
  for (size_t i = 0; i <= n; i++) d[i][0] = i;
  for (size_t j = 0; j <= m; j++) d[0][j] = j;
  for (size_t i = 1; i <= n; i++)
    for (size_t j = 1; j <= m; j++) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // "fromat" to "format" costs 1 here, not two substitutions.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[n][m];
}

static std::string_view sans_tirets(std::string_view s) {
  while (!s.empty() && s[0] == '-') s.remove_prefix(1);
  return s;
}

std::string nom_proche(std::string_view donne, const char *const *connus) {
  const std::string_view corps = sans_tirets(donne);
  if (corps.empty()) return "";
  size_t meilleure = SIZE_MAX;
  int nb_meilleurs = 0, nb_debuts = 0;
  const char *choisi = nullptr, *debut = nullptr;
  for (const char *const *c = connus; *c != nullptr; c++) {
    const std::string_view nom = *c;
    // An exact match cancels any candidate already found.
    if (nom == donne) return "";
    const std::string_view corps_nom = sans_tirets(nom);
    // Dashes count for one change at most: "-format" is near "--format".
    size_t d = distance(corps, corps_nom) + (corps == corps_nom ? 1 : 0);
    if (d < meilleure) {
      meilleure = d;
      nb_meilleurs = 1;
      choisi = *c;
    } else if (d == meilleure) {
      nb_meilleurs++;
    }
    // "col" is 3 edits from "column", over the limit of 2 for six characters, so only this test
    // can suggest it.
    if (corps.size() >= 3 && corps_nom.size() > corps.size() && corps_nom.compare(0, corps.size(), corps) == 0) {
      nb_debuts++;
      debut = *c;
    }
  }
  const size_t longueur = std::max(corps.size(), choisi != nullptr ? sans_tirets(choisi).size() : 0);
  const size_t seuil = longueur <= 4 ? 1 : longueur <= 8 ? 2 : 3;
  // "pos" is one edit from both "upos" and "xpos": a tie is not settled by list order.
  if (choisi != nullptr && meilleure <= seuil && nb_meilleurs == 1) return choisi;
  if (nb_debuts == 1) return debut;
  return "";
}

std::string message_inconnu(std::string_view quoi, std::string_view donne, const char *const *connus) {
  std::string m = "unknown " + std::string(quoi) + " " + std::string(donne);
  std::string proche = nom_proche(donne, connus);
  if (!proche.empty()) m += " (did you mean " + proche + "?)";
  return m;
}
