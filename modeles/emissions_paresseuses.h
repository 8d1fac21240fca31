// The emission rows of the model from counts, made lazily for tagging: the lexicon is
// read as counts (the lexicon reader of charge_dico, the same errors), kept sparse, and
// a word's row of nb_cat probabilities is made the first time a sentence holds it. Each
// row holds the same doubles as the emission table after calcule_proba_dico (dico.h):
// its counts over its categories' totals, the totals summed in the emission table's walk
// order. Loading thus reads the lexicon once and makes no row, where the emission table
// fills and divides a row of nb_cat doubles for every word (42 MB for the default data).
#ifndef EMISSIONS_PARESSEUSES_H
#define EMISSIONS_PARESSEUSES_H

#include <cstddef>

#include "../include/sdg_ht.h"
#include "modele.h"

typedef struct emissions_paresseuses emissions_paresseuses;

// Reads the lexicon at chemin against the tag set ht_cat of nb_cat categories. Returns a
// new object owned by the caller (libere_emissions_paresseuses). Throws erreur_donnees
// (lecture.h; nothing left allocated or open) on what charge_dico refuses: a file that
// cannot be opened, a bad entry, a tag not in the tag set, a lexicon whose emission
// table this machine could not hold (verifie_besoin).
emissions_paresseuses *charge_emissions_paresseuses(const char *chemin, sdg_ht *ht_cat, int nb_cat);

// The source of the rows (modele.h): the row of a word of the lexicon, made at its first
// lookup and kept, at the same address, until the object is freed; null for another word.
// Safe on several threads at once.
source_emissions source_paresseuse(const emissions_paresseuses *e);

// The number of distinct words of the lexicon; whether mot is one of them.
size_t nb_mots_paresseux(const emissions_paresseuses *e);
bool contient_mot_paresseux(const emissions_paresseuses *e, const char *mot);

// Frees e and every row it made; null is allowed.
void libere_emissions_paresseuses(emissions_paresseuses *e);

#endif
