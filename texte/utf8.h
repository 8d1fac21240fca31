// Well-formed UTF-8, for the writers of text formats.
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

#endif
