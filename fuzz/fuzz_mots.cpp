// libFuzzer target: the token reader (lit_mot) and the entry reader (lit_entree).
#include "cible.h"

CIBLE_LECTEUR(verifs::essaie_mots)
