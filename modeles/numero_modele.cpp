/*
 * Hands out increasing serials from one shared atomic counter.
 */
#include "numero_modele.h"

#include <atomic>

unsigned long long nouveau_numero_modele() {
  static std::atomic<unsigned long long> dernier{0};
  // Incrementing first makes the first serial 1.
  return ++dernier;
}
