// libFuzzer target: the tag-bigram reader (charge_bigram) and the transition table.
#include "cible.h"

CIBLE_LECTEUR(verifs::essaie_bigram)
