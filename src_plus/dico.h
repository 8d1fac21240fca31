// Lexicon and emission table: word -> nb_cat doubles, counts then P(word | category).
#ifndef DICO_H
#define DICO_H

#include "../include/sdg_ht.h"

// Loads the lexicon as counts into a new 1000-bucket table, owned by the caller (free it
// with libere_table_modele).
// Throws (erreur_donnees, lecture.h; nothing left allocated or open) for a file that
// cannot be opened, a bad entry (see lit_entree; a tag not in ht_cat is one) or rows
// this machine cannot hold (verifie_besoin).
sdg_ht *charge_dico(const char *nom_fichier_dico, sdg_ht *ht_cat, int nb_cat);

// Adds cpt to cell [mot][cat]; a new word is inserted with a zero-filled array of
// nb_cat doubles and the table keeps mot itself as its key.
void ajoute_entree_dico(sdg_ht *ht_dico, char *mot, int cat, int cpt, int nb_cat);

// Counts become probabilities per category; a category whose total is 0 keeps its
// column. Prints nothing.
void calcule_proba_dico(sdg_ht *ht_dico, int nb_cat);

// The report of the category totals that calcule_proba_dico divides by (the same sums,
// in the same order), six to a row, last row open: call it on the counts.
void affiche_totaux_dico(sdg_ht *ht_dico, int nb_cat);

// The two halves of calcule_proba_dico, for a caller that reports the totals too and so
// sums the table once: the category totals of the table's cells, each summed in walk
// order (a new array of nb_cat doubles, the caller frees it); each cell divided by its
// category's total, a category of total 0 left as it is.
double *totaux_dico(sdg_ht *ht_dico, int nb_cat);
void divise_dico(sdg_ht *ht_dico, int nb_cat, const double *totaux);

// The listing of affiche_totaux_dico from totals already summed (totaux_dico).
void affiche_totaux(const double *totaux, int nb_cat);

// Cell [mot][cat], or 0.0 when mot is not in the table.
double proba_mot_cat(sdg_ht *ht_dico, const char *mot, int cat);

// The word's row of nb_cat doubles: a row of the table, owned by the table (not a
// copy, do not free), or null when mot is not in the table.
double *proba_mot_all_cat(sdg_ht *ht_dico, const char *mot);

// The one rule for a token that no category can emit, used by the decoder, the
// re-estimation and the reports: a null row (an absent word), or a row of nb_cat values
// that are all 0 (either sign). Such a token emits 1.0 in every category. Returns ligne,
// or null when it cannot emit. A NaN is not 0: the re-estimation takes a row holding one
// as an emitting row (its NaN spreads as IEEE arithmetic spreads it). The decoder, which
// compares positive scores only, takes a row without any positive value (zeros and NaN)
// as one that cannot emit; on every row without NaN (what the program's tables hold
// unless a training text has probability 0) the two readings are the same.
const double *ligne_emettrice(const double *ligne, int nb_cat);

// The row that the word emits under that rule: a row of the table, owned by the table
// (not a copy, do not free), or null.
const double *ligne_emission(sdg_ht *ht_dico, const char *mot, int nb_cat);

// A new table holding the emission table's words and rows again, with about two buckets
// per word: lookups by proba_mot_all_cat give the rows of ht_dico (which holds each word
// once), over chains of about one link instead of the dozens of the 1000-bucket table.
// Keys and rows are shared, not copied; release with libere_index_emissions, which frees
// the index's links and the index only. Valid as long as ht_dico's keys and rows are.
sdg_ht *index_emissions(sdg_ht *ht_dico);
void libere_index_emissions(sdg_ht *index);

// The two listings of the word "the" in the emission report, five to a row, each
// followed by a line end: counts when probas is false, probabilities when true.
void affiche_the(sdg_ht *ht_dico, int nb_cat, bool probas);

#endif
