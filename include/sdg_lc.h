// Value list: a singly linked list of the caller's untyped pointers.
#ifndef SDG_LC_H
#define SDG_LC_H

typedef struct s_lc_maillon {
  void *val;                  // value: the caller's pointer
  struct s_lc_maillon *suiv;  // next link, null at the end of the list
} sdg_lc;
typedef sdg_lc LC_MAILLON;
typedef sdg_lc LCM;

// New link (val, suiv); pushing in front of a list: l = sdg_lc_cree(v, l).
// On allocation failure prints "sdg_lc : problème d'allocation\n" on standard
// error and exits with status 1 (as do sdg_lc_duplique and sdg_lc_trie).
sdg_lc *sdg_lc_cree(void *val, sdg_lc *suiv);

// New list holding the same values in the same order; null for the empty list.
sdg_lc *sdg_lc_duplique(sdg_lc *liste);

// Links liste2 after the last link of liste1 (no copy) and returns liste1,
// or liste2 when liste1 is empty.
sdg_lc *sdg_lc_ajoute_queue(sdg_lc *liste1, sdg_lc *liste2);

// Calls f on each value, head first.
void sdg_lc_affiche(sdg_lc *liste, void (*f)(void *));

// Replaces each value by f(value), head first; with f null every value becomes null.
void sdg_lc_nettoie(sdg_lc *liste, void *(*f)(void *));

// Head first: calls f on the value when f is not null, then frees the link.
void sdg_lc_detruit(sdg_lc *liste, void (*f)(void *));

// val itself when some link holds that very pointer (identity, not equality); else null.
void *sdg_lc_recherche(sdg_lc *liste, void *val);

// Number of links.
int sdg_lc_longueur(sdg_lc *liste);

// Sorts the values with qsort and comp (which receives addresses of value pointers);
// the links keep their order and identity. Returns the list's head.
sdg_lc *sdg_lc_trie(sdg_lc *liste, int (*comp)(const void *, const void *));

// Older names, forwarding to the functions above.
sdg_lc *lc_cree_maillon(void *val, sdg_lc *suiv);
sdg_lc *lc_ajoute_queue(sdg_lc *liste1, sdg_lc *liste2);
void lc_affiche(sdg_lc *liste, void (*f)(void *));
void lc_nettoie(sdg_lc *liste, void *(*f)(void *));
void lc_detruit(sdg_lc *liste, void (*f)(void *));
void *lc_recherche(sdg_lc *liste, void *val);
int lc_longueur_liste(sdg_lc *liste);

#endif
