#include "echelle.h"

int remet_a_l_echelle(double *ligne, const int *cats, int n) {
  double max = 0;
  for (int k = 0; k < n; k++) {
    double v = ligne[cats == nullptr ? k : cats[k]];
    max = v > max ? v : max;
  }
  if (!(max > 0) || !std::isfinite(max)) return 0;
  int e;
  std::frexp(max, &e);
  if (e == 0) return 0;
  puissance_deux p = prepare_puissance(-e);
  if (cats == nullptr)
    for (int k = 0; k < n; k++) ligne[k] = applique(p, ligne[k]);
  else
    for (int k = 0; k < n; k++) ligne[cats[k]] = applique(p, ligne[cats[k]]);
  return e;
}
