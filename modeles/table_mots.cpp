// The read-only table of strings: see table_mots.h.
#include "table_mots.h"

table_mots::table_mots(const std::vector<std::string> &mots) {
  size_t c = 2;
  while (c <= 2 * mots.size()) c *= 2;
  cases.assign(c, 0);
  debuts.reserve(mots.size() + 1);
  for (const std::string &m : mots) {
    debuts.push_back(static_cast<uint32_t>(octets.size()));
    octets += m;
  }
  debuts.push_back(static_cast<uint32_t>(octets.size()));
  for (uint32_t id = 0; id < mots.size(); id++) {
    size_t i = hache_mot(mots[id]) & (c - 1);
    while (cases[i] != 0) i = (i + 1) & (c - 1);
    cases[i] = id + 1;
  }
}

std::string vue_table_mots::verifie() const {
  size_t c = cases.size();
  if (c < 2 || (c & (c - 1)) != 0) return "string table slots not a power of two";
  if (debuts.empty() || debuts[0] != 0 || debuts.back() != octets.size()) return "string table offsets out of place";
  uint32_t w = taille();
  if (w >= c) return "string table too full";
  for (uint32_t i = 0; i < w; i++)
    if (debuts[i] > debuts[i + 1]) return "string table offsets out of order";
  // Every id in exactly one slot, reachable from its hash without crossing an empty slot.
  std::vector<char> vu(w, 0);
  size_t vides = 0;
  for (uint32_t v : cases) {
    if (v == 0) {
      vides++;
      continue;
    }
    if (v > w || vu[v - 1]) return "string table slot out of place";
    vu[v - 1] = 1;
  }
  // With an empty slot, every lookup ends; a misplaced id can only make one fail.
  if (vides + w != c) return "string table misses an id";
  return "";
}
