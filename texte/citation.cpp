/*
 * Builds the quoted form of a text byte by byte, replacing control bytes with escapes.
 */
#include "citation.h"

#include <cstdio>

std::string cite(std::string_view texte) {
  std::string r = "\"";
  // The limit counts bytes of texte, not of the result, which escapes can make longer.
  for (size_t i = 0; i < texte.size() && i < LONGUEUR_CITEE; i++) {
    // Unsigned, or bytes from 0x80 up could pass as control bytes.
    unsigned char c = static_cast<unsigned char>(texte[i]);
    switch (c) {
      case '\0': r += "\\0"; break;
      case '\r': r += "\\r"; break;
      case '\n': r += "\\n"; break;
      case '\v': r += "\\v"; break;
      case '\f': r += "\\f"; break;
      default:
        if ((c < 0x20 && c != '\t') || c == 0x7f) {
          char x[8];
          snprintf(x, sizeof x, "\\x%02x", c);
          r += x;
        } else {
          r += static_cast<char>(c);
        }
    }
  }
  if (texte.size() > LONGUEUR_CITEE) r += "...";
  return r + "\"";
}
