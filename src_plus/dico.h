// Lexicon and emission table: word -> nb_cat doubles, counts then P(word | category).
// Also the readers of the data files' fields, shared by the lexicon, the tag-bigram
// file and the texts.
#ifndef DICO_H
#define DICO_H

#include <cstddef>
#include <cstdio>
#include <string>

#include "../include/sdg_ht.h"

// Reader of a data file that knows the line of each byte. Every read error ends the
// process: "PATH: read error: <system's description>" on standard error (standard
// output flushed first), exit status 255; it is never taken for the end of the file.
typedef struct {
  FILE *fic;
  const char *chemin;  // the path as opened, for messages
  long long ligne;     // 1-based line of the next byte to read
} lecteur_champs;

// One "count field field" entry of the lexicon or of the tag-bigram file.
typedef struct {
  int cpt;             // a whole, non-negative count as "%i" reads it
  char *champs[2];     // heap strings of any length, owned by the caller
  long long lignes[2];  // line of each field
} entree_comptee;

// Next maximal run of bytes that are not ASCII whitespace, NUL bytes included, in a new
// heap string (caller frees); *longueur (when not null) receives its length in bytes.
// Null at the end of the file. No length limit.
char *lit_mot(lecteur_champs *lec, size_t *longueur);

// Next line without its line feed and without a carriage return that ends it, in a new
// heap string (caller frees), *longueur its length. Null at the end of the file, and for
// a last line without a line feed. A NUL byte ends the process when it is read, before
// the rest of the line: "PATH:LINE: quoi_nul \"line up to the byte\"", status 255.
char *lit_ligne(lecteur_champs *lec, size_t *longueur, const char *quoi_nul);

// Reads the next entry. Returns true with *e filled, false at the end of the file
// when no entry has begun. A bad count, a field holding a NUL byte (refused at that
// byte) or a file ending inside an entry ends the process: "PATH:LINE: what is wrong
// \"text\"" on standard error, exit status 255.
bool lit_entree(lecteur_champs *lec, entree_comptee *e);

// Prints message on standard output, flushes it, then perror("fopen"), and exits(-1):
// the end of every data file that cannot be opened.
[[noreturn]] void echec_ouverture(const char *message);

// Opens a model file for reading; when it cannot be opened ends through
// echec_ouverture with "Imposible d'ouvrir PATH\n".
FILE *ouvre_fichier_modele(const char *chemin);

// s with each NUL byte written as the two characters \0, for messages.
std::string texte_visible(const std::string &s);

// Ends the process with "PATH:LINE: quoi \"texte\"" on standard error (standard output
// flushed first), status 255.
[[noreturn]] void erreur_entree(const lecteur_champs *lec, long long ligne, const char *quoi, const char *texte);

// Loads the lexicon as counts into a new 1000-bucket table, owned by the caller (free it
// with libere_table_modele).
// Exits with status 255 and a message on a file that cannot be opened or a bad entry
// (see lit_entree; a tag not in ht_cat is one).
sdg_ht *charge_dico(const char *nom_fichier_dico, sdg_ht *ht_cat, int nb_cat);

// Adds cpt to cell [mot][cat]; a new word is inserted with a zero-filled array of
// nb_cat doubles and the table keeps mot itself as its key.
void ajoute_entree_dico(sdg_ht *ht_dico, char *mot, int cat, int cpt, int nb_cat);

// Counts become probabilities per category; a category whose total is 0 keeps its
// column. Prints the listing of the category totals, six to a row, last row open.
void calcule_proba_dico(sdg_ht *ht_dico, int nb_cat);

// Cell [mot][cat], or 0.0 when mot is not in the table.
double proba_mot_cat(sdg_ht *ht_dico, const char *mot, int cat);

// The word's row of nb_cat doubles: a row of the table, owned by the table (not a
// copy, do not free), or null when mot is not in the table.
double *proba_mot_all_cat(sdg_ht *ht_dico, const char *mot);

// The row that a token emits. A token that no category can emit (absent from the table,
// or all its values 0) emits 1.0 in every category: then null. Otherwise the word's
// row: a row of the table, owned by the table (not a copy, do not free).
const double *ligne_emission(sdg_ht *ht_dico, const char *mot, int nb_cat);

// The same rule for a row already looked up with proba_mot_all_cat (null for an absent
// word): ligne itself, or null when every one of its nb_cat values is 0.
const double *ligne_emettrice(const double *ligne, int nb_cat);

// The two listings of the word "the" in the emission report, five to a row, each
// followed by a line end: counts when probas is false, probabilities when true.
void affiche_the(sdg_ht *ht_dico, int nb_cat, bool probas);

#endif
