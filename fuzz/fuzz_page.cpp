// libFuzzer target: the HTML page of score on results of any tags and labels (verifs_texte.h).
#include "cible_texte.h"

CIBLE_TEXTE(verifs_texte::faute_page)
