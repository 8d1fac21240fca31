// libFuzzer target: the cutter of plain text (decoupe) on any bytes, checked by
// verifs::verifie_decoupe (tests/commun/verifs_decoupe.h).
#include <cstddef>
#include <cstdint>
#include <string>

#include "verifs_decoupe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *donnees, size_t taille) {
  verifs::verifie_decoupe(std::string(reinterpret_cast<const char *>(donnees), taille));
  return 0;
}
