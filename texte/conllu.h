// CoNLL-U (Universal Dependencies) for the tagger's front-end: sentences written as
// CoNLL-U from any text, and CoNLL-U files read block by block to be written back with
// one column filled and every other byte as it came.
#ifndef CONLLU_H
#define CONLLU_H

#include <cstdio>
#include <string>
#include <vector>

#include "decoupe.h"

// Columns of a word line, 0-based.
inline constexpr int COLONNE_FORM = 1, COLONNE_UPOS = 3, COLONNE_XPOS = 4;

// A token as a FORM: valid UTF-8 (a byte that is not part of well-formed UTF-8 as the
// Latin-1 character of its value), each white space character of Unicode as '_'.
std::string forme_conllu(const std::string &jeton);

// Appends one sentence: "# sent_id = NUMERO", "# text = " the forms joined by single
// spaces, one line per word (ID from 1, FORM, the word's tag in colonne, '_' in every
// other column), then an empty line. formes and tags: one per word, at least one.
void ajoute_phrase_conllu(std::string *sortie, unsigned long long numero, const std::vector<std::string> &formes,
                          const std::vector<const char *> &tags, int colonne);

// Lines of a CoNLL-U file read so far: a sentence up to its empty line, or a part of a
// long one (MAX_JETONS_PHRASE words, or about MAX_OCTETS_PHRASE bytes of lines).
typedef struct {
  std::vector<std::string> lignes;  // as read, line end included (a last line may lack it)
  std::vector<size_t> mots;         // indices into lignes of the word lines (integer ID)
  std::vector<std::string> formes;  // the FORM of each word line
} bloc_conllu;

typedef struct {
  lecteur_morceaux lec;  // the stream's bytes; lec.a_vider: flushed before a read that may wait
  std::string nom;       // for messages
  long long ligne;       // lines read
  std::string tampon;    // the line read
  int erreur;            // errno of a read error, or 0
} lecteur_conllu;

// Reader over an open stream (not closed by these functions), read as initialise_lecteur
// reads it: nothing must have been read from the stream before. a_vider (or null) is
// flushed before each read that may wait for input, so that a co-process that writes a
// sentence gets its answer before it writes the next.
void initialise_lecteur_conllu(lecteur_conllu *l, FILE *fic, const std::string &nom, FILE *a_vider);
void libere_lecteur_conllu(lecteur_conllu *l);

// Next block into *b (replaced). False at the end of the file (b empty), on a read
// error (l->erreur set) or on a line that is not CoNLL-U, with *erreur set to
// "NOM:LINE: reason": a line that is neither empty, a comment nor 10 tab-separated
// fields; an ID that is no word index, range (3-4) or empty node (3.1); a line longer
// than 1 MiB. Comments, ranges, empty nodes, blank lines and CR LF ends are kept in
// the block as they came.
bool lit_bloc_conllu(lecteur_conllu *l, bloc_conllu *b, std::string *erreur);

// Appends the block's lines with column colonne of its k-th word line replaced by
// tags[k]; every other byte as read.
void ecrit_bloc_conllu(std::string *sortie, const bloc_conllu &b, const std::vector<const char *> &tags, int colonne);

#endif
