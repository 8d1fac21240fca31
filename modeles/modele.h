// The model: what a tagger decodes with, whatever its kind, and the one decoding entry.
//
// A model holds the tag set (names and codes), the sentence frame, an emission source
// (what fills a sentence's emission rows) and its kind: the operations that decode a
// sentence and free the kind's own data. This header knows no kind: the first-order
// hidden Markov model from counts is modele_comptes.h, hmm2 genre_hmm2.h, the
// perceptron genre_perceptron.h.
//
// How to add a model kind (a second-order HMM, a perceptron-scored model, ...):
// 1. Write the kind as a module of modeles/ with its own data and its own decoder.
// 2. Define one `const genre_modele` for it: its name, a `decode` that fills the
//    sentence's codes (it may fill rows from m->source and keep its own scratch in the
//    workspace's `propre`, see espace_decodage) and gives each constrained token one of
//    its codes by the rule of contrainte_jeton (the user lexicon and the frame's tag
//    reach a kind only that way), a `libere` that frees m->donnees and `marginales`, the
//    posteriors of the tags under the same constraints (null when the kind has none).
// 3. Write its maker: it fills the common fields of a new modele (nb_cat and tab_cat,
//    the tag set's names by code; cat_ht, from name to code, when it wants one: the model
//    from counts reads it with lire_fichier_codes, the perceptron builds it from its
//    names, hmm2 leaves it null; the frame and its tag; a source when it has one), sets
//    genre to its genre_modele and donnees to its own data, gives it a serial
//    (nouveau_numero_modele) and returns errors as values, printing nothing.
// decode_phrase and libere_modele then serve it with no change to their callers (the
// run driver, the tagging stage, etiquette, the benchmarks, a binding).
#ifndef MODELE_H
#define MODELE_H

#include <cstdint>
#include <string>

#include "../include/sdg_ht.h"
#include "lecture.h"
#include "numero_modele.h"

struct modele;

// An emission source: fills lignes[0 .. n) with the emission rows of the n words of a
// sentence (nb_cat doubles each, null for a word no category can emit; a row without a
// positive value counts as null, see ligne_emettrice in dico.h). The rows are owned by
// the source and stay the same bytes at the same address while the model is decoded
// (the decoding workspace remembers them by address). Only reads the source; safe on
// several threads at once.
typedef struct {
  void (*remplit)(const void *donnees, const char *const *mots, int n, const double **lignes);
  const void *donnees;
} source_emissions;

// The codes a token of a sentence may take: n codes, increasing, each below nb_cat; n is
// 0 for a token left free. The one rule of every kind for a token given codes: it takes
// one of them. Of its codes, those the kind can give the token (its candidates: the
// positive cells of its emission row for the model from counts, the lexicon's or the
// guesser's tags for hmm2, the dictionary's or the free tags for the perceptron) keep
// the kind's own scores; when the kind can give it none of them, each of them is given a
// score that favours none (an emission of 1, a log-score of 0), so that its neighbours
// choose.
typedef struct {
  const uint16_t *codes;
  int n;
} contrainte_jeton;

// Whether code is among c's codes.
bool contrainte_permet(contrainte_jeton c, int code);

struct contraintes_phrase;

// What a decoding needs besides the model, kept from one sentence to the next: grown to
// the longest sentence, never shrunk. One thread at a time; several workspaces may
// decode one model, or several models, on several threads at once.
typedef struct espace_decodage {
  unsigned long long numero;  // serial of the model decoded last, 0 for none
  void *propre;               // the kind's own scratch (its lattices, rows, ...), freed by
                              // libere_propre (also when the workspace goes over to
                              // another model, or to this one rewritten)
  void (*libere_propre)(void *propre);
  struct contraintes_phrase *contraintes;  // the sentence's constraints, made at the first use
} espace_decodage;

// A model kind's operations (see "how to add a model kind" above).
typedef struct {
  const char *nom;
  // The long_phrase codes of the best tags of phrase (frame included as given), in
  // 0 .. nb_cat-1, owned by e and overwritten by its next use. The frame's tokens get a
  // code that is the kind's own: the model from counts
  // decodes them as words (their rows from its lexicon), the perceptron gives them its
  // tag_cadre's code, hmm2, whose tag set has no frame tag, code 0. With contraintes (null:
  // none, else long_phrase entries, the frame's left free), each token given codes
  // takes one of them by the rule above. e was made for another model or for this one
  // (decode_phrase tells: e->numero is m's serial only after decode_phrase has handed e
  // over for m). Ends the process only when memory runs out.
  const int *(*decode)(const struct modele *m, espace_decodage *e, const char *const *phrase, int long_phrase,
                       const contrainte_jeton *contraintes);
  // Frees what m->donnees holds (called by libere_modele, m->donnees may be null).
  void (*libere)(struct modele *m);
  // The posterior probabilities of the tags of phrase (frame included as given):
  // long_phrase rows of nb_cat doubles, row t = token t, each summing to 1 up to
  // rounding, owned by e and overwritten by its next use (e handed over as for decode);
  // the frame's rows are the kind's (hmm2's: 1 at code 0).
  // With contraintes as for decode: the posteriors of the paths the rule allows. Null
  // for a kind that states no probabilities.
  const double *const *(*marginales)(const struct modele *m, espace_decodage *e, const char *const *phrase,
                                     int long_phrase, const contrainte_jeton *contraintes);
} genre_modele;

// A model. Every pointer is owned by the model and freed by libere_modele.
typedef struct modele {
  const genre_modele *genre;
  unsigned long long numero;  // a serial of its own, renewed when the model is rewritten
  int nb_cat;                 // categories, >= 1
  sdg_ht *cat_ht;             // the tag set: name -> heap int code (null for hmm2)
  char **tab_cat;             // nb_cat names by code (the keys of cat_ht)
  const char *debut_phrase;   // the token that opens each sentence ("<s>"), or null
  const char *fin_phrase;     // the token that closes each sentence ("</s>")
  // The name of the tag that only the frame takes (one of tab_cat), or null for a tag
  // set without one: no word of a text is given it, and a user lexicon names it nowhere.
  const char *tag_cadre;
  source_emissions source;    // the sentence's emission rows
  void *donnees;  // the kind's own data (the model from counts': modele_comptes.h), or null
  // The user's lexicon (lexique_utilisateur.h), or null: decode_phrase gives each word it
  // lists one of its tags, by the rule of contrainte_jeton, whatever the kind.
  const struct lexique_utilisateur *lexique;
} modele;

// Frees m and everything it owns; null is allowed.
void libere_modele(modele *m);

// Gives m a new serial: to call after its tables are rewritten in place, so that no
// workspace uses what it remembers of the old rows.
void renouvelle_modele(modele *m);

// Makes e an empty workspace.
void initialise_espace_decodage(espace_decodage *e);

// Frees what e holds and leaves it empty, ready for use again.
void libere_espace_decodage(espace_decodage *e);

// The one decoding entry for a sentence of a text: the long_phrase (>= 1) best codes of
// phrase under m, in 0 .. nb_cat-1, owned by e and overwritten by its next use. phrase
// is framed by its caller: its first token is the frame when it is m's debut_phrase,
// its last when it is m's fin_phrase, and every other token is a word of the text. A
// word that m->lexique lists takes one of its tags; a word that is one of the frame's
// tokens ("<s>" written in the text) never takes m's tag_cadre; both by the rule of
// contrainte_jeton, the same for every kind, and in no other way than the kind decodes
// (tags of a sentence without such words are the kind's). e may have decoded another
// model before: what it remembers of that one is forgotten first. Reads m only: two
// threads may decode one model, each in its own workspace. Ends the process only when
// memory runs out (memoire.h).
const int *decode_phrase(const modele *m, espace_decodage *e, const char *const *phrase, int long_phrase);

// The kind's decoding of the tokens as they are, none of them constrained (the program's
// tagging stage, whose text gives no token a meaning of its own): as decode_phrase
// without its rules of the text's words.
const int *decode_jetons(const modele *m, espace_decodage *e, const char *const *phrase, int long_phrase);

// The posteriors entry: the kind's marginales of phrase under m (see genre_modele), by
// decode_phrase's rules, or null when m's kind states none. Same hand-over of e, same
// failures as decode_phrase.
const double *const *marginales_phrase(const modele *m, espace_decodage *e, const char *const *phrase,
                                       int long_phrase);

#endif
