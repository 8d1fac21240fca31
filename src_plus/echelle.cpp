#include "echelle.h"

int remet_a_l_echelle(double *ligne, const int *cats, int n) {
  double max = 0;
  for (int k = 0; k < n; k++) {
    double v = ligne[cats == nullptr ? k : cats[k]];
    max = v > max ? v : max;
  }
  if (!(max > 0) || !std::isfinite(max)) return 0;
  // The exponent frexp gives (max = m x 2^e, m in [0.5, 1)), read from the bits of a
  // normal max; frexp itself for a subnormal one.
  uint64_t bits;
  std::memcpy(&bits, &max, sizeof bits);
  int e = static_cast<int>((bits >> 52) & 0x7ff) - 1022;
  if (e == -1022) std::frexp(max, &e);
  if (e == 0) return 0;
  puissance_deux p = prepare_puissance(-e);
  if (cats == nullptr)
    for (int k = 0; k < n; k++) ligne[k] = applique(p, ligne[k]);
  else
    for (int k = 0; k < n; k++) ligne[cats[k]] = applique(p, ligne[cats[k]]);
  return e;
}
