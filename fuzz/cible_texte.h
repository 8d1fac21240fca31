// The frame of a text library target: the check of verifs_texte.h on one input, a fault
// printed and turned into a crash that libFuzzer keeps.
#ifndef CIBLE_TEXTE_H
#define CIBLE_TEXTE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "verifs_texte.h"

#define CIBLE_TEXTE(verif)                                                                        \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t *donnees, size_t taille) {                \
    std::string faute = verif(std::string(reinterpret_cast<const char *>(donnees), taille));     \
    if (!faute.empty()) {                                                                        \
      fprintf(stderr, "%s: %s\n", #verif, faute.c_str());                                        \
      abort();                                                                                   \
    }                                                                                            \
    return 0;                                                                                    \
  }

#endif
