/*
 * Implements the singly linked list of untyped pointers, where null is the empty list. Links come
 * from malloc in sdg_lc_cree, and sdg_lc_detruit gives them back with free; the values belong to
 * the caller unless the function passed in disposes of them. Functions that may change the head
 * return it, so callers must keep the result. The lc_ functions at the end forward to the sdg_lc_
 * ones.
 */
#include "sdg_lc.h"

#include <cstdio>
#include <cstdlib>

// Does not return, which is why callers use their pointer right after the null test.
static void echec_allocation() {
  fprintf(stderr, "sdg_lc : probl\xe8me d'allocation\n");
  exit(1);
}

sdg_lc *sdg_lc_cree(void *val, sdg_lc *suiv) {
  sdg_lc *m = static_cast<sdg_lc *>(malloc(sizeof(sdg_lc)));
  if (m == nullptr) echec_allocation();
  m->val = val;
  m->suiv = suiv;
  return m;
}

sdg_lc *sdg_lc_duplique(sdg_lc *liste) {
  if (liste == nullptr) return nullptr;
  sdg_lc *tete = sdg_lc_cree(liste->val, nullptr);
  // Keeping the last link at hand makes each append constant time and preserves the order.
  sdg_lc *queue = tete;
  for (liste = liste->suiv; liste != nullptr; liste = liste->suiv) {
    queue->suiv = sdg_lc_cree(liste->val, nullptr);
    queue = queue->suiv;
  }
  return tete;
}

sdg_lc *sdg_lc_ajoute_queue(sdg_lc *liste1, sdg_lc *liste2) {
  if (liste1 == nullptr) return liste2;
  sdg_lc *dernier = liste1;
  while (dernier->suiv != nullptr) dernier = dernier->suiv;
  // From here both lists share liste2's links, so only one of them may be destroyed. Passing the
  // same non-empty list twice would close it into a cycle.
  dernier->suiv = liste2;
  return liste1;
}

void sdg_lc_affiche(sdg_lc *liste, void (*f)(void *)) {
  for (; liste != nullptr; liste = liste->suiv) f(liste->val);
}

void sdg_lc_nettoie(sdg_lc *liste, void *(*f)(void *)) {
  for (; liste != nullptr; liste = liste->suiv) liste->val = f == nullptr ? nullptr : f(liste->val);
}

void sdg_lc_detruit(sdg_lc *liste, void (*f)(void *)) {
  while (liste != nullptr) {
    // Read before the link is freed, since liste->suiv is gone afterwards.
    sdg_lc *suiv = liste->suiv;
    if (f != nullptr) f(liste->val);
    free(liste);
    liste = suiv;
  }
}

void *sdg_lc_recherche(sdg_lc *liste, void *val) {
  for (; liste != nullptr; liste = liste->suiv)
    if (liste->val == val) return liste->val;
  return nullptr;
}

int sdg_lc_longueur(sdg_lc *liste) {
  int n = 0;
  for (; liste != nullptr; liste = liste->suiv) n++;
  return n;
}

sdg_lc *sdg_lc_trie(sdg_lc *liste, int (*comp)(const void *, const void *)) {
  int n = sdg_lc_longueur(liste);
  if (n < 2) return liste;
  void **valeurs = static_cast<void **>(malloc(sizeof(void *) * n));
  if (valeurs == nullptr) echec_allocation();
  int k = 0;
  // The values are sorted in an array and written back, so pointers held on links stay valid but
  // may then see another value. Equal values may change order, as qsort is not stable.
  for (sdg_lc *m = liste; m != nullptr; m = m->suiv) valeurs[k++] = m->val;
  qsort(valeurs, n, sizeof(void *), comp);
  k = 0;
  for (sdg_lc *m = liste; m != nullptr; m = m->suiv) m->val = valeurs[k++];
  free(valeurs);
  return liste;
}

sdg_lc *lc_cree_maillon(void *val, sdg_lc *suiv) { return sdg_lc_cree(val, suiv); }
sdg_lc *lc_ajoute_queue(sdg_lc *liste1, sdg_lc *liste2) { return sdg_lc_ajoute_queue(liste1, liste2); }
void lc_affiche(sdg_lc *liste, void (*f)(void *)) { sdg_lc_affiche(liste, f); }
void lc_nettoie(sdg_lc *liste, void *(*f)(void *)) { sdg_lc_nettoie(liste, f); }
void lc_detruit(sdg_lc *liste, void (*f)(void *)) { sdg_lc_detruit(liste, f); }
void *lc_recherche(sdg_lc *liste, void *val) { return sdg_lc_recherche(liste, val); }
int lc_longueur_liste(sdg_lc *liste) { return sdg_lc_longueur(liste); }
