// Plain text cut into sentences of tokens the way the tagged Brown corpus writes them,
// read as a stream: a sentence is handed out as soon as its end is read, so memory
// holds one sentence and the run of non-blank bytes being cut, whatever the text.
//
// Each sentence comes in two views of the same tokens. The model's view is the
// corpus's: '?', '!' and ';' that end a sentence written twice, a '.' after an
// abbreviation that ends one, and a closing double quote before the marks it follows
// (city." gives city '' .). The text's view holds the tokens that stand in the text,
// in its order, each with its byte offsets: the tokens added for the model are marked
// (jeton::ajoute), and the text's order is that of the offsets (ordre_du_texte).
//
// Conventions (those of the corpus, see README.md):
//  - , ; : ? ! ( ) [ ] { } and runs of two or more '-' are tokens of their own; a
//    ',' or ':' between two digits stays in its number (1,000  2:36).
//  - '"' becomes `` when it opens a quotation and '' when it closes one.
//  - Apostrophes stay inside words (don't, Atlanta's, parents', 'em, '61); a quote
//    made of one apostrophe is a token.
//  - A '.' ending a word is a token and ends the sentence, unless the word is an
//    abbreviation (Mr. U.S. Jan. etc.), an initial (J.) or a number.
//  - A sentence ends after '.', '?', '!' or ';' (with the closing brackets that follow
//    in the same word), at a blank line and at the end of the text. A line ends at a
//    LF, a CR LF or a lone CR.
//  - Typographic quotes and dashes in UTF-8 become their ASCII forms (“ `` ” '' ’ '
//    — --). Every other byte, NUL and invalid UTF-8 included, stays in its token.
//  - Bounds, so that memory stays bounded: a run of more than MAX_MORCEAU non-blank
//    bytes is cut into runs of MAX_MORCEAU bytes, less the first bytes of a UTF-8
//    character that the bound would split (they start the next run); a sentence is
//    cut once it holds MAX_JETONS_PHRASE tokens or MAX_OCTETS_PHRASE bytes
//    (decoupeur::coupures counts the cuts).
#ifndef DECOUPE_H
#define DECOUPE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline constexpr size_t MAX_MORCEAU = 1 << 18;
inline constexpr size_t MAX_JETONS_PHRASE = 1000;
inline constexpr size_t MAX_OCTETS_PHRASE = 1 << 18;

// Runs of non-blank bytes of a stream, with the line ends between them.
typedef struct {
  FILE *fic;
  std::vector<char> tampon;  // bytes read and not yet handed out: [pos, fin)
  size_t pos, fin;
  uint64_t origine;          // offset in the stream of tampon[0]
  bool epuise;               // end of file or read error met
  int erreur;                // errno of a read error that ended the stream, or 0
  bool cr;                   // the last byte read was a CR: a LF right after it ends no new line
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
  std::string texte;     // as the corpus writes it (`` for a typographic opening quote)
  nature_jeton nature;
  uint64_t debut, fin;   // its bytes in the stream, [debut, fin); empty for an added token
  bool ajoute;           // added for the model only: not in the text
} jeton;

// Raw text cut into sentences.
typedef struct {
  lecteur_morceaux lec;
  std::vector<jeton> attente;  // tokens cut from the current run, not yet placed
  size_t pos_attente;
  std::string suivant;         // the next run when it had to be read ahead
  uint64_t debut_suivant;      // its offset
  bool a_suivant;
  int sauts;                   // line ends read since the last run taken
  uint64_t coupures;           // sentences cut at a bound so far
} decoupeur;

// Reader over an open stream (not closed by these functions). A stream with a file
// descriptor is read through it, bypassing the stream's buffer: nothing must have been
// read from the stream before. Offsets count from 0 at this point of the stream.
void initialise_lecteur(lecteur_morceaux *lec, FILE *fic);

// True when a byte is next in lec->tampon[pos, fin), read when none is (lec->a_vider
// flushed first); false at the end of the stream or on a read error (lec->erreur).
bool remplit_lecteur(lecteur_morceaux *lec);

// Skips blank bytes, adding the line ends met to *sauts, until a non-blank byte is
// next, the stream ends, or *sauts reaches assez (then nothing more is read, so a
// caller that only needs to know of a line end never waits for the next line).
// True when a non-blank byte is next.
bool saute_blancs(lecteur_morceaux *lec, int *sauts, int assez);

// Next run of non-blank bytes (at most MAX_MORCEAU of them, cut at a character boundary
// as above) into *morceau and its offset into *debut; the line ends of the blanks
// before it are added to *sauts. False at the end of the stream, or on a read error
// (lec->erreur then holds its errno).
bool lit_morceau(lecteur_morceaux *lec, std::string *morceau, uint64_t *debut, int *sauts);

// Appends the tokens of one run of non-blank bytes, which starts at offset debut, to
// *jetons in the model's order. Time and memory linear in the run's size.
void decoupe_morceau(const std::string &morceau, uint64_t debut, std::vector<jeton> *jetons);

void initialise_decoupeur(decoupeur *d, FILE *fic);

// Next sentence's tokens in the model's view into *phrase (replaced); false at the end
// of the text. A sentence returned holds at least one token of the text.
bool lit_phrase(decoupeur *d, std::vector<jeton> *phrase);

// Next sentence of a text already in tokens: whitespace-separated tokens, a sentence
// ending at the token "</s>" (not returned) or at a line end; never an added token.
// Empty sentences are skipped. False at the end of the text.
bool lit_phrase_jetons(decoupeur *d, std::vector<jeton> *phrase);

// Indices into phrase of the tokens of the text, in the text's order, into *ordre
// (replaced).
void ordre_du_texte(const std::vector<jeton> &phrase, std::vector<size_t> *ordre);

// Sentences of a whole text in memory, in the model's view, for tests and tools.
std::vector<std::vector<jeton>> decoupe_texte_jetons(const std::string &texte);
// The same, the tokens' texts only.
std::vector<std::vector<std::string>> decoupe_texte(const std::string &texte);

#endif
