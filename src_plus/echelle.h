// Exact rescaling by powers of two: a row of scores or of lattice values is kept as its
// stored cells times 2^e, with e kept by the caller, so long texts never underflow.
#ifndef ECHELLE_H
#define ECHELLE_H

#include <cmath>
#include <cstdint>
#include <cstring>

// x times 2^e rounded once, as ldexp rounds it: one product by the power itself when
// 2^e is a normal double, ldexp otherwise.
typedef struct {
  int e;
  double facteur;
  bool par_produit;
} puissance_deux;

inline puissance_deux prepare_puissance(int e) {
  puissance_deux p;
  p.e = e;
  p.par_produit = e >= -1022 && e <= 1023;
  // 2^e built from its bits (biased exponent, zero mantissa): ldexp(1.0, e) without the call.
  uint64_t bits = p.par_produit ? static_cast<uint64_t>(e + 1023) << 52 : 0x3FF0000000000000ull;
  std::memcpy(&p.facteur, &bits, sizeof p.facteur);
  return p;
}

inline double applique(const puissance_deux &p, double x) { return p.par_produit ? x * p.facteur : std::ldexp(x, p.e); }

// Multiplies the cells of ligne listed in cats (the first n cells when cats is null) by
// the power of two that brings their largest value into [0.5, 1). Returns the exponent
// e taken out: a cell's value before the call is its new value times 2^e. Returns 0 and
// leaves the row as it is when its largest value is not positive or not finite. A power
// of two changes no comparison between cells. Cannot fail.
int remet_a_l_echelle(double *ligne, const int *cats, int n);

#endif
