// A read-only table of byte strings with dense ids, laid out to be stored in a model
// file and used in place: open addressing on a power-of-two number of slots.
//   cases    u32[C]   0 for an empty slot, else id + 1; C a power of two, > the count
//   debuts   u32[W+1] where string id starts in octets (debuts[W] = size of octets)
//   octets   the strings one after the other
// A string of id i sits at the first slot from hash(i) & (C - 1) on, probing linearly.
#ifndef TABLE_MOTS_H
#define TABLE_MOTS_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// 64-bit FNV-1a of the bytes.
inline uint64_t hache_mot(std::string_view s) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

struct vue_table_mots {
  std::span<const uint32_t> cases, debuts;
  std::string_view octets;
  uint32_t taille() const { return debuts.empty() ? 0 : static_cast<uint32_t>(debuts.size() - 1); }
  std::string_view mot(uint32_t id) const { return octets.substr(debuts[id], debuts[id + 1] - debuts[id]); }
  // The id of s, or -1 when the table lacks it.
  int64_t cherche(std::string_view s) const {
    if (cases.empty()) return -1;
    size_t masque = cases.size() - 1;
    for (size_t i = hache_mot(s) & masque;; i = (i + 1) & masque) {
      uint32_t c = cases[i];
      if (c == 0) return -1;
      if (mot(c - 1) == s) return c - 1;
    }
  }
  // Checks what lookups rely on to stay inside the arrays and to end (what a damaged file
  // could break): "" when sound, else what is wrong.
  std::string verifie() const;
};

// Builds the three arrays for the strings, ids in their order (all different).
struct table_mots {
  std::vector<uint32_t> cases, debuts;
  std::string octets;
  explicit table_mots(const std::vector<std::string> &mots);
  vue_table_mots vue() const { return {cases, debuts, octets}; }
};

#endif
