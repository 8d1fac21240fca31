// Viterbi decoding: the most probable category sequence of one sentence.
// delta: T rows of N doubles, row t = position, column = category; each row is the
// plain scores of its position times a power of two of its own (the largest value of
// a row with a positive cell lies in [0.5, 1)), so every comparison is the plain one
// and no score underflows however long the sentence. psi: T rows of N ints,
// back-pointers (row 0 unused). T = long_phrase, N = nb_cat.
// Emission b_j(w_t) is cell j of the sentence's row t (nb_cat doubles). A null row, or
// one without a positive value, emits 1.0 under every category (the rule of
// ligne_emettrice in dico.h, which says what a row holding NaN does). Transition a_ij = t_trans[i][j] (N rows of N doubles, row = preceding category).
// Every input is only read.
// Ties go to the lowest category code everywhere.
#ifndef VITERBI_H
#define VITERBI_H

#include <cstddef>

#include "../include/sdg_ht.h"

// The best category codes: a new array of long_phrase ints in 0 .. nb_cat-1, owned by
// the caller (free it). Needs long_phrase >= 1 and nb_cat >= 1; pi is nb_cat doubles,
// phrase long_phrase words. Reads the model only; decodes as viterbi_dans does, in a
// workspace of its own that remembers no row, freed before returning. When memory runs
// out, ends the run through plus_de_memoire (memoire.h).
// The rows are those of ht_emis (proba_mot_all_cat, null for an absent word).
int *viterbi(const double *pi, sdg_ht *ht_emis, const double *const *t_trans, const char *const *phrase,
             int long_phrase, int nb_cat);

// Fills lignes[0 .. long_phrase) with the rows of ht_emis for the words of phrase
// (proba_mot_all_cat: rows owned by the table, null for an absent word).
void remplit_lignes_table(sdg_ht *ht_emis, const char *const *phrase, int long_phrase, const double **lignes);

// What decoding needs besides the model, kept from one sentence to the next so that a
// run of sentences allocates only when one is longer than every sentence before it.
// delta: capacite rows of nb_cat doubles, psi: capacite rows of nb_cat ints (one block
// each, reached through the row pointers), chemin: capacite ints; lignes, nb and codes
// (capacite x nb_cat ints) are the emission rows and emitting codes of the tokens.
// It also remembers, for each emission row it has decoded, the codes of the row's
// positive cells, so that a word's row is scanned once per workspace and not once per
// occurrence: memo_lignes is an open-addressing table of memo_capacite slots (a power
// of two, null = free slot) from a row to memo_nb codes at memo_debut in memo_codes.
// The lists hold while the rows do not change: a workspace decodes one fixed model (the
// emission rows neither freed nor written); before it decodes another, call
// oublie_emissions_viterbi (a change of nb_cat forgets them by itself; the model's
// decoding entry, modele.h, does it on any change of model).
// Owned by whoever made it, through initialise_espace_viterbi; one thread at a time.
typedef struct {
  int capacite;  // tokens the arrays hold, 0 for an empty workspace
  int nb_cat;    // categories they hold
  double **delta;
  int **psi;
  int *chemin;
  const double **lignes;
  int *nb;
  int *codes;
  int memo_capacite;  // slots, 0 when none
  int memo_occupes;   // rows remembered
  const double **memo_lignes;
  int *memo_debut;
  int *memo_nb;
  int *memo_codes;
  size_t memo_taille;   // codes used in memo_codes
  size_t memo_reserve;  // codes memo_codes holds
} espace_viterbi;

// Makes e an empty workspace (nothing allocated, no row remembered).
void initialise_espace_viterbi(espace_viterbi *e);

// Forgets the rows e remembers, keeping its arrays: e may then decode another model.
void oublie_emissions_viterbi(espace_viterbi *e);

// Frees what e holds and leaves it empty, ready for use again.
void libere_espace_viterbi(espace_viterbi *e);

// viterbi's decoding, the same arithmetic, on the sentence's emission rows, into e: lignes
// is long_phrase rows of nb_cat doubles (null: no category can emit the token). Grows e
// to long_phrase tokens of nb_cat categories when it holds fewer (or another nb_cat) and
// returns e->chemin, the long_phrase best codes, owned by e and overwritten by its next
// use. Same needs as viterbi, and the rows must be those e's remembered rows come from
// (see above); ends the run through plus_de_memoire when e cannot grow.
int *viterbi_dans(espace_viterbi *e, const double *pi, const double *const *lignes, const double *const *t_trans,
                  int long_phrase, int nb_cat);

// Row 0 of delta: b_i(w_0) x pi_i, rescaled; b_i(w_0) alone when every product is 0.
void initialise_delta(const double *pi, sdg_ht *ht_emis, const char *const *phrase, double *const *delta, int nb_cat);

// Rows 1 .. long_phrase-1 of delta and psi, every cell written: delta[t][j] is the best
// of b_j(w_t) x (a_ij x delta[t-1][i]) over i, the lowest i among equal positive
// maxima in psi[t][j]; 0 and 0 when no candidate is positive. A row where no candidate
// of any category is positive (no transition links the two tokens) is taken as
// b_j(w_t) x the largest delta[t-1], psi = the lowest category reaching it. Each row is
// then rescaled. Looks every token up before the recursion; allocates a scratch of
// long_phrase x (nb_cat + 1) ints and 2 x long_phrase pointers, freed before returning.
void calcule_delta(double *const *delta, sdg_ht *ht_emis, const double *const *t_trans, int *const *psi,
                   const char *const *phrase, int long_phrase, int nb_cat);

// Final choice (lowest code among equal maxima of the last row) and back-tracking into
// meilleur_chemin (long_phrase ints, filled by the call).
void determiner_meilleur_chemin(const double *const *delta, const int *const *psi, int *meilleur_chemin,
                                int long_phrase, int nb_cat);

#endif
