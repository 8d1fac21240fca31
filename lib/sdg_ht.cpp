/*
 * Maps C strings to untyped pointers through an array of keyed chains, one per bucket. Operations
 * on a key hash it, reduce the code to a bucket index and leave the work on links to the sdg_lcn
 * functions; whole-table functions visit the buckets in index order. The table owns its struct and
 * its bucket array, while links, keys and values are not freed here. The h_ functions at the end
 * forward to the sdg_ht_ ones.
 */
#include "sdg_ht.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Unsigned arithmetic lets long keys wrap modulo 2^32 with defined behaviour. Bytes go through
// signed char, so those above 127 count as negative even where plain char is unsigned. "ab" gives
// 97 * 65599 + 98 = 6363201, which is bucket 108 of 109.
int sdg_ht_code(const char *clef) {
  uint32_t h = 0;
  for (const char *p = clef; *p != '\0'; p++)
    h = h * 65599u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
  return static_cast<int>(h);
}

// The code's bit pattern and the bucket count, both unsigned: never a negative index.
static unsigned indice_alveole(const sdg_ht *table, const char *clef) {
  return static_cast<unsigned>(sdg_ht_code(clef)) % static_cast<unsigned>(table->taille);
}

sdg_ht *sdg_ht_cree(int n) {
  if (n < 1) {
    fprintf(stderr, "sdg_ht : nombre d'alveoles invalide (%d), il en faut au moins 1\n", n);
    exit(1);
  }
  sdg_ht *table = static_cast<sdg_ht *>(malloc(sizeof(sdg_ht)));
  sdg_lcn **tab = table == nullptr ? nullptr : static_cast<sdg_lcn **>(malloc(sizeof(sdg_lcn *) * n));
  if (tab == nullptr) {
    printf("sdg_ht : probl\xe8me d'allocation\n");
    exit(1);
  }
  table->taille = n;
  table->tab = tab;
  for (int i = 0; i < n; i++) tab[i] = nullptr;
  return table;
}

sdg_ht *sdg_ht_cree_std() { return sdg_ht_cree(109); }

// The link goes in front with no search for the key: a second insertion of the same key hides the
// first from lookups, yet both count in sdg_ht_nb_entrees.
sdg_ht *sdg_ht_insere(sdg_ht *table, char *clef, void *val) {
  unsigned k = indice_alveole(table, clef);
  table->tab[k] = sdg_lcn_cree(clef, val, table->tab[k]);
  return table;
}

// When the key is present its link keeps the old key pointer, and clef itself is not stored.
sdg_ht *sdg_ht_remplace(sdg_ht *table, char *clef, void *val) {
  sdg_lcn *m = sdg_lcn_recherche_maillon(table->tab[indice_alveole(table, clef)], clef);
  if (m == nullptr) return sdg_ht_insere(table, clef, val);
  m->val = val;
  return table;
}

void *sdg_ht_recherche(sdg_ht *table, const char *clef) {
  return sdg_lcn_recherche(table->tab[indice_alveole(table, clef)], clef);
}

// Only the chain heads are dropped; a caller that wants the links back must reach them before this
// call.
void sdg_ht_vide(sdg_ht *table) {
  for (int i = 0; i < table->taille; i++) table->tab[i] = nullptr;
}

void sdg_ht_detruit(sdg_ht *table) {
  free(table->tab);
  free(table);
}

int sdg_ht_nb_entrees(sdg_ht *table) {
  int n = 0;
  for (int i = 0; i < table->taille; i++) n += sdg_lcn_longueur(table->tab[i]);
  return n;
}

// Pushing in front makes the list the reverse of the walk order. A key inserted twice appears
// twice, and the strings stay shared with the table.
sdg_lc *sdg_ht_clefs(sdg_ht *table) {
  sdg_lc *clefs = nullptr;
  for (int i = 0; i < table->taille; i++)
    for (sdg_lcn *m = table->tab[i]; m != nullptr; m = m->suiv) clefs = sdg_lc_cree(m->clef, clefs);
  return clefs;
}

void sdg_ht_affiche_clefs(sdg_ht *table) {
  for (int i = 0; i < table->taille; i++)
    for (sdg_lcn *m = table->tab[i]; m != nullptr; m = m->suiv) printf(" %s", m->clef);
}

// Moves the walk to the head of the next non-empty bucket, or to the end.
static void avance_alveole(sdg_ht_parcours *p) {
  while (p->suivant == nullptr && ++p->alveole < p->table->taille) p->suivant = p->table->tab[p->alveole];
}

sdg_ht_parcours sdg_ht_parcours_debut(sdg_ht *table) {
  // Bucket -1 because avance_alveole increments before it reads, so the walk starts at bucket 0.
  sdg_ht_parcours p = {table, -1, nullptr};
  avance_alveole(&p);
  return p;
}

sdg_lcn *sdg_ht_parcours_suivant(sdg_ht_parcours *parcours) {
  sdg_lcn *m = parcours->suivant;
  if (m == nullptr) return nullptr;
  // The walk moves past m before returning it, so the caller may free m without disturbing the
  // next step.
  parcours->suivant = m->suiv;
  avance_alveole(parcours);
  return m;
}

void sdg_ht_taux_remplissage(FILE *flot, sdg_ht *table) {
  int l0 = sdg_lcn_longueur(table->tab[0]);
  int min = l0, max = l0, total = l0, carres = l0 * l0;
  for (int k = 1; k < table->taille; k++) {
    int l = sdg_lcn_longueur(table->tab[k]);
    total += l;
    carres += l * l;
    if (l > max) max = l;
    if (l < min) min = l;
  }
  // The variance is the mean of the squares less the square of the mean: lengths 0 and 2 give 4 /
  // 2 - 1 * 1 = 1.
  double moyenne = static_cast<double>(total) / table->taille;
  double ecart = sqrt(static_cast<double>(carres) / table->taille - moyenne * moyenne);
  fprintf(flot, "------------------\n");
  fprintf(flot, "longueur min = %ld\n", static_cast<long>(min));
  fprintf(flot, "longueur max = %ld\n", static_cast<long>(max));
  fprintf(flot, "longueur moyenne = %f\n", moyenne);
  fprintf(flot, "ecart type = %f\n", ecart);
  fprintf(flot, "------------------\n");
}

int h_code(const char *clef) { return sdg_ht_code(clef); }
sdg_ht *h_cree_table_std() { return sdg_ht_cree_std(); }
sdg_ht *h_cree_table(int n) { return sdg_ht_cree(n); }
sdg_ht *h_insere(sdg_ht *table, char *clef, void *val) { return sdg_ht_insere(table, clef, val); }
void *h_recherche(sdg_ht *table, const char *clef) { return sdg_ht_recherche(table, clef); }
void h_vide_table(sdg_ht *table) { sdg_ht_vide(table); }
void h_detruit_table(sdg_ht *table) { sdg_ht_detruit(table); }
int h_nb_entrees(sdg_ht *table) { return sdg_ht_nb_entrees(table); }
sdg_lc *h_clefs(sdg_ht *table) { return sdg_ht_clefs(table); }
