// The model: what a tagger decodes with, whatever its kind, and the one decoding entry.
//
// A model holds the tag set (names and codes), the sentence frame, an emission source
// (what fills a sentence's emission rows) and its kind: the operations that decode a
// sentence and free the kind's own data. The kind made here is the first-order hidden
// Markov model from counts: the lexicon as emission source, the transition table and
// pi, decoded by viterbi_dans (viterbi.h), its lattices in its own scratch of the
// workspace as any kind's (this header includes no kind's decoder).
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
  // The first-order HMM (null for other kinds): the emission table (the lexicon, as
  // counts then probabilities), an index of its rows for decoding (index_emissions),
  // the transition table (nb_cat rows of nb_cat doubles) and pi (nb_cat doubles). The
  // training stage rewrites the tables in place and then calls renouvelle_modele.
  sdg_ht *dico_ht;
  sdg_ht *index;
  double **bigram;
  double *pi;
  void *donnees;  // another kind's own data; the first-order HMM's lazy rows (below), or null
  // The user's lexicon (lexique_utilisateur.h), or null: decode_phrase gives each word it
  // lists one of its tags, by the rule of contrainte_jeton, whatever the kind.
  const struct lexique_utilisateur *lexique;
} modele;

// Reports that the maker of the model from counts calls as the tables are built, each
// with the model as it stands then (any may be null): the tag set read; the lexicon as
// counts; the category totals of the lexicon's counts that the normalisation divides by
// (nb_cat doubles, summed once for both, see totaux_dico in dico.h), the lexicon still
// as counts; the lexicon as probabilities; the transition table as counts; as
// probabilities.
typedef struct {
  void (*categories)(const modele *m, void *contexte);
  void (*comptes_dico)(const modele *m, void *contexte);
  void (*totaux_dico)(const modele *m, const double *totaux, void *contexte);
  void (*probas_dico)(const modele *m, void *contexte);
  void (*comptes_bigram)(const modele *m, void *contexte);
  void (*probas_bigram)(const modele *m, void *contexte);
  void *contexte;
} rapports_modele;

// The first-order HMM's kind: decodes with pi, bigram and the rows of source. A model
// made from tables that the caller owns (a test, a binding) fills genre = &GENRE_HMM1,
// numero = nouveau_numero_modele(), nb_cat, tab_cat, pi, bigram and source itself (the
// other pointers may stay null), and is not given to libere_modele.
extern const genre_modele GENRE_HMM1;

// The emission source of a table from word to row (an emission table, or its index):
// proba_mot_all_cat's rows, null for an absent word. The table is only read.
source_emissions source_table(const sdg_ht *table);


// The first-order HMM from counts of the folder dossier: DOSSIER/brown.tagset,
// DOSSIER/dico, DOSSIER/brown.train.2g, normalised as the program does, pi uniform; the
// frame opens with "<s>" when the lexicon holds it. Prints nothing but what rapports
// prints (null: no report). On success *m receives a new model, owned by the caller
// (libere_modele), and the result is empty (no error). On a data error *m is null,
// nothing is left allocated or open, and the result tells what went wrong as the
// executables print it (affiche_erreur_donnees): a file that cannot be opened, the
// readers' "PATH:LINE: ..." errors, "PATH: the tag set holds no category", tables this
// machine cannot hold (besoins.h), all of status 255. Never ends the process but when
// memory runs out (memoire.h).
erreur_donnees cree_modele_comptes(const std::string &dossier, const rapports_modele *rapports, modele **m);

// The same model from counts for tagging only, loaded faster: the same tag set, pi,
// transition table and frame, the same errors, and an emission source that gives every
// word the same row of doubles (emissions_paresseuses.h), each row made at the word's
// first lookup. dico_ht and index are null (the model cannot be trained nor reported
// on); the rows are held in donnees. Safe to decode on several threads at once.
erreur_donnees cree_modele_comptes_etiquetage(const std::string &dossier, modele **m);

// The number of words of the lexicon of a model from counts (either maker).
size_t nb_mots_modele_comptes(const modele *m);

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
