// libFuzzer target: the corpus readers of every format on any file (verifs_texte.h).
#include "cible_texte.h"

CIBLE_TEXTE(verifs_texte::faute_corpus)
