// Plain text cut into sentences of tokens the way the tagged Brown corpus writes them,
// read as a stream: a sentence is handed out as soon as its end is known, so memory
// holds one sentence and the next run of non-blank bytes, whatever the text's size.
//
// Conventions (those of the corpus, see README.md):
//  - , ; : ? ! ( ) [ ] { } and runs of two or more '-' are tokens of their own; a
//    ',' or ':' between two digits stays in its number (1,000  2:36).
//  - '"' becomes `` when it opens a quotation and '' when it closes one; a closing
//    quote goes before the marks that precede it (city." gives city '' .).
//  - Apostrophes stay inside words (don't, Atlanta's, parents', 'em, '61); a quote
//    made of one apostrophe is a token.
//  - A '.' ending a word is a token and ends the sentence, unless the word is an
//    abbreviation (Mr. U.S. Jan. etc.), an initial (J.) or a number; an abbreviation
//    that ends a sentence is followed by a '.' token, as the corpus writes it.
//  - A sentence ends after '.', '?', '!' or ';' (with the closing brackets that follow
//    in the same word); the corpus writes '?', '!' and ';' twice there, and so does
//    this cutter. It also ends at a blank line and at the end of the text.
//  - Typographic quotes and dashes in UTF-8 become their ASCII forms (“ `` ” '' ’ '
//    — --). Every other byte, NUL and invalid UTF-8 included, stays in its token.
#ifndef DECOUPE_H
#define DECOUPE_H

#include <cstdio>
#include <string>
#include <vector>

// Runs of non-blank bytes of a stream, with the line ends before each.
typedef struct {
  FILE *fic;
  std::vector<char> tampon;  // bytes read and not yet handed out: [pos, fin)
  size_t pos, fin;
  bool epuise;               // end of file or read error met
  int erreur;                // errno of a read error that ended the stream, or 0
  FILE *a_vider;             // flushed before each read that may wait for input, or null:
                             // what was written for the text so far goes out first
} lecteur_morceaux;

// Kind of a token, for the sentence cutter.
typedef enum {
  JETON_MOT,         // anything that does not end nor keep open a sentence
  JETON_FIN,         // the mark that ends a sentence
  JETON_FERMANT,     // a closing bracket or quote, kept with the sentence it follows
  JETON_ABREV,       // an abbreviation that may end a sentence before a capital
  JETON_ABREV_FIXE,  // a title or an initial: the sentence goes on (Mr. Smith, J. Smith)
  JETON_ABREV_NOMBRE // "No." and the like: an abbreviation before a number only
} nature_jeton;

typedef struct {
  std::string texte;
  nature_jeton nature;
} jeton;

// Raw text cut into sentences.
typedef struct {
  lecteur_morceaux lec;
  std::vector<jeton> attente;  // tokens cut from the current run, not yet placed
  size_t pos_attente;
  std::string suivant;         // the next run when it had to be read ahead
  int sauts_suivant;           // line ends before it
  bool a_suivant;
} decoupeur;

// Reader over an open stream (not closed by these functions). A stream with a file
// descriptor is read through it, bypassing the stream's buffer: nothing must have been
// read from the stream before.
void initialise_lecteur(lecteur_morceaux *lec, FILE *fic);

// Next run of bytes that are not ASCII whitespace into *morceau; *sauts receives the
// number of line feeds before it (2 or more: a blank line). False at the end of the
// stream, or on a read error (lec->erreur then holds its errno), with nothing read.
bool lit_morceau(lecteur_morceaux *lec, std::string *morceau, int *sauts);

// Appends the tokens of one run of non-blank bytes to *jetons, in order.
void decoupe_morceau(const std::string &morceau, std::vector<jeton> *jetons);

void initialise_decoupeur(decoupeur *d, FILE *fic);

// Next sentence's tokens into *phrase (replaced); false at the end of the text. A
// sentence returned is never empty.
bool lit_phrase(decoupeur *d, std::vector<std::string> *phrase);

// Next sentence of a text already in tokens: whitespace-separated tokens, a sentence
// ending at the token "</s>" (not returned) or at a line end. Empty sentences are
// skipped. False at the end of the text.
bool lit_phrase_jetons(decoupeur *d, std::vector<std::string> *phrase);

// Sentences of a whole text in memory, for tests and tools.
std::vector<std::vector<std::string>> decoupe_texte(const std::string &texte);

#endif
