#include "sdg_lcn.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

sdg_lcn *sdg_lcn_cree(char *clef, void *val, sdg_lcn *suiv) {
  sdg_lcn *m = static_cast<sdg_lcn *>(malloc(sizeof(sdg_lcn)));
  if (m == nullptr) {
    fprintf(stderr, "sdg_lcn : probl\xe8me d'allocation\n");
    exit(1);
  }
  m->clef = clef;
  m->val = val;
  m->suiv = suiv;
  return m;
}

// strcmp(a, b) == 0, inline: keys are short, and most comparisons stop at the first
// byte or match a word of a few bytes, where the call costs more than the comparison.
static bool clefs_egales(const char *a, const char *b) {
  while (*a != '\0' && *a == *b) {
    a++;
    b++;
  }
  return *a == *b;
}

sdg_lcn *sdg_lcn_recherche_maillon(sdg_lcn *chaine, const char *clef) {
  for (; chaine != nullptr; chaine = chaine->suiv)
    if (clefs_egales(chaine->clef, clef)) return chaine;
  return nullptr;
}

void *sdg_lcn_recherche(sdg_lcn *chaine, const char *clef) {
  sdg_lcn *m = sdg_lcn_recherche_maillon(chaine, clef);
  return m == nullptr ? nullptr : m->val;
}

void lcn_detruit_liste(sdg_lcn *chaine) {
  // Last link first, without recursion: reverse the chain, then free from its old tail.
  sdg_lcn *inverse = nullptr;
  while (chaine != nullptr) {
    sdg_lcn *suiv = chaine->suiv;
    chaine->suiv = inverse;
    inverse = chaine;
    chaine = suiv;
  }
  while (inverse != nullptr) {
    sdg_lcn *suiv = inverse->suiv;
    free(inverse->clef);
    free(inverse);
    inverse = suiv;
  }
}

int sdg_lcn_longueur(sdg_lcn *chaine) {
  int n = 0;
  for (; chaine != nullptr; chaine = chaine->suiv) n++;
  return n;
}

sdg_lcn *sdg_lcn_duplique(sdg_lcn *chaine) {
  if (chaine == nullptr) return nullptr;
  sdg_lcn *tete = sdg_lcn_cree(chaine->clef, chaine->val, nullptr);
  sdg_lcn *queue = tete;
  for (chaine = chaine->suiv; chaine != nullptr; chaine = chaine->suiv) {
    queue->suiv = sdg_lcn_cree(chaine->clef, chaine->val, nullptr);
    queue = queue->suiv;
  }
  return tete;
}

sdg_lcn *sdg_lcn_ajoute_queue(sdg_lcn *chaine1, sdg_lcn *chaine2) {
  if (chaine1 == nullptr) return chaine2;
  sdg_lcn *dernier = chaine1;
  while (dernier->suiv != nullptr) dernier = dernier->suiv;
  dernier->suiv = chaine2;
  return chaine1;
}
