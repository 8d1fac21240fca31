// Well-formed UTF-8, for the writers of text formats and the cutter of plain text.
#ifndef UTF8_H
#define UTF8_H

#include <cstddef>

// Length of the well-formed UTF-8 sequence that starts p[0 .. n) (1 for an ASCII byte;
// no overlong forms, no surrogates, nothing above U+10FFFF), 0 when there is none.
inline size_t sequence_utf8(const unsigned char *p, size_t n) {
  if (n == 0) return 0;
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  size_t l = 0;
  if (c >= 0xc2 && c <= 0xdf) l = 2;
  else if (c >= 0xe0 && c <= 0xef) l = 3;
  else if (c >= 0xf0 && c <= 0xf4) l = 4;
  if (l == 0 || l > n) return 0;
  for (size_t k = 1; k < l; k++)
    if ((p[k] & 0xc0) != 0x80) return 0;
  unsigned char d = p[1];
  if ((c == 0xe0 && d < 0xa0) || (c == 0xed && d > 0x9f) || (c == 0xf0 && d < 0x90) || (c == 0xf4 && d > 0x8f))
    return 0;
  return l;
}

// Length of the end of p[0 .. n) that begins a well-formed UTF-8 sequence without
// completing it (a lead byte and fewer continuation bytes than it needs: 1 to 3), 0
// when the end completes a character or is no such beginning.
inline size_t debut_utf8_inacheve(const unsigned char *p, size_t n) {
  for (size_t r = 1; r <= 3 && r <= n; r++) {
    unsigned char c = p[n - r];
    if ((c & 0xc0) == 0x80) continue;  // a continuation byte: the lead byte is further back
    size_t l = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    if (l <= r) return 0;
    if (r >= 2) {
      unsigned char d = p[n - r + 1];
      if ((c == 0xe0 && d < 0xa0) || (c == 0xed && d > 0x9f) || (c == 0xf0 && d < 0x90) || (c == 0xf4 && d > 0x8f))
        return 0;
    }
    return r;
  }
  return 0;
}

#endif
