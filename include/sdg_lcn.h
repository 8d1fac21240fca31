// Keyed chain: the links that form each bucket of an sdg_ht, usable on their own.
// Links hold the caller's key and value pointers, never copies.
#ifndef SDG_LCN_H
#define SDG_LCN_H

typedef struct s_lcn_maillon {
  char *clef;                  // key: a NUL-terminated byte string, the caller's pointer
  void *val;                   // value: the caller's pointer, never read through
  struct s_lcn_maillon *suiv;  // next link, null at the end of the chain
} sdg_lcn;
typedef sdg_lcn LCN_MAILLON;

// New link (clef, val, suiv). On allocation failure prints
// "sdg_lcn : problème d'allocation\n" on standard error and exits with status 1.
sdg_lcn *sdg_lcn_cree(char *clef, void *val, sdg_lcn *suiv);

// Value of the first link, head first, whose key equals clef (strcmp); null if none.
void *sdg_lcn_recherche(sdg_lcn *chaine, const char *clef);

// First link, head first, whose key equals clef; null if none.
sdg_lcn *sdg_lcn_recherche_maillon(sdg_lcn *chaine, const char *clef);

// Frees every key and every link, last link first; values are not freed.
// Only for chains whose keys are heap blocks that nothing else frees.
void lcn_detruit_liste(sdg_lcn *chaine);

// Number of links.
int sdg_lcn_longueur(sdg_lcn *chaine);

// A new chain, owned by the caller, with the same keys and values in the same order;
// null for the empty chain. Exits as sdg_lcn_cree on allocation failure.
sdg_lcn *sdg_lcn_duplique(sdg_lcn *chaine);

// Links chaine2 after the last link of chaine1 (no copy) and returns chaine1,
// or chaine2 when chaine1 is empty.
sdg_lcn *sdg_lcn_ajoute_queue(sdg_lcn *chaine1, sdg_lcn *chaine2);

#endif
