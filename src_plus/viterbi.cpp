#include "viterbi.h"

#include <cstdlib>

// Placeholder until the decoder lands.
int *viterbi(double *, sdg_ht *, double **, char **, int long_phrase, int) {
  return static_cast<int *>(calloc(long_phrase, sizeof(int)));
}
