// String-keyed hash table with a fixed number of buckets and separate chaining.
// Keys and values are the caller's pointers; the table never copies nor frees them.
#ifndef SDG_HT_H
#define SDG_HT_H

#include <cstdio>

#include "sdg_lc.h"
#include "sdg_lcn.h"

typedef struct {
  int taille;     // number of buckets, fixed at creation
  sdg_lcn **tab;  // taille chain heads, null for an empty bucket
} sdg_ht;
typedef sdg_ht H_TABLE;

// Hash code: h = h * 65599 + c over the key's bytes read as signed chars,
// 32-bit wrapping arithmetic, returned as a signed int.
int sdg_ht_code(const char *clef);

// New table of n empty buckets. On allocation failure prints
// "sdg_ht : problème d'allocation\n" on standard output and exits with status 1;
// n < 1 cannot index a bucket: a message on standard error and exit status 1.
sdg_ht *sdg_ht_cree(int n);
// sdg_ht_cree(109).
sdg_ht *sdg_ht_cree_std();

// Puts a new link (clef, val) at the head of clef's bucket, without looking for an
// existing key. Returns table. Exits as sdg_lcn_cree on allocation failure.
sdg_ht *sdg_ht_insere(sdg_ht *table, char *clef, void *val);

// Gives val to the first link with an equal key in clef's bucket; inserts when none.
sdg_ht *sdg_ht_remplace(sdg_ht *table, char *clef, void *val);

// Value of the first link with an equal key in clef's bucket; null when none.
void *sdg_ht_recherche(sdg_ht *table, const char *clef);

// Sets every bucket head to null; frees nothing.
void sdg_ht_vide(sdg_ht *table);

// Frees the bucket array and the record, not the links.
void sdg_ht_detruit(sdg_ht *table);

// Number of links in all buckets.
int sdg_ht_nb_entrees(sdg_ht *table);

// The table's key pointers, in the reverse of the walk order (buckets 0 to taille-1,
// each chain from its head): a new list, owned by the caller (free it with
// sdg_lc_detruit); the keys stay the table's.
sdg_lc *sdg_ht_clefs(sdg_ht *table);

// Prints " %s" for each key in walk order on standard output, no line end.
void sdg_ht_affiche_clefs(sdg_ht *table);

// A walk over every entry of a table in walk order (buckets 0 to taille-1, each chain
// from its head), one link at a time. The walk has moved past a link when it hands it
// out, so the caller may free that link before the next step; the table must not
// change otherwise during the walk.
typedef struct {
  sdg_ht *table;
  int alveole;       // bucket of suivant
  sdg_lcn *suivant;  // next link to hand out, null at the end
} sdg_ht_parcours;

// A walk from the table's first entry. Cannot fail.
sdg_ht_parcours sdg_ht_parcours_debut(sdg_ht *table);

// The next link of the walk, or null once every entry has been handed out. Cannot fail.
sdg_lcn *sdg_ht_parcours_suivant(sdg_ht_parcours *parcours);

// Writes six lines of chain-length statistics (min, max, mean, standard deviation).
void sdg_ht_taux_remplissage(FILE *flot, sdg_ht *table);

// Older names, forwarding to the functions above.
int h_code(const char *clef);
sdg_ht *h_cree_table_std();
sdg_ht *h_cree_table(int n);
sdg_ht *h_insere(sdg_ht *table, char *clef, void *val);
void *h_recherche(sdg_ht *table, const char *clef);
void h_vide_table(sdg_ht *table);
void h_detruit_table(sdg_ht *table);
int h_nb_entrees(sdg_ht *table);
sdg_lc *h_clefs(sdg_ht *table);

#endif
