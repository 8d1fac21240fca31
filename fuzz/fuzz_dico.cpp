// libFuzzer target: the lexicon reader (charge_dico) and the emission table.
#include "cible.h"

CIBLE_LECTEUR(verifs::essaie_dico)
