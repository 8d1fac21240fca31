// libFuzzer target: the tag-set reader (lire_fichier_codes).
#include "cible.h"

CIBLE_LECTEUR(verifs::essaie_codes)
