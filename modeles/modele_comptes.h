// The first-order hidden Markov model from counts as a kind of the model type
// (modele.h): its tables, behind the model's donnees, and its makers.
#ifndef MODELE_COMPTES_H
#define MODELE_COMPTES_H

#include <cstddef>
#include <string>

#include "modele.h"

struct emissions_paresseuses;

// The tables of a model from counts: the emission table (the lexicon, as counts then
// probabilities), an index of its rows for decoding (index_emissions), the transition
// table (nb_cat rows of nb_cat doubles), pi (nb_cat doubles), and the rows of the
// tagging-only maker (emissions_paresseuses.h); each may be null. The training stage
// rewrites the tables in place and then calls renouvelle_modele.
typedef struct tables_comptes {
  sdg_ht *dico_ht;
  sdg_ht *index;
  double **bigram;
  double *pi;
  struct emissions_paresseuses *paresseuses;
} tables_comptes;

// The tables of m, a model from counts (m->donnees); null for another kind.
tables_comptes *tables_de(modele *m);
const tables_comptes *tables_de(const modele *m);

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

// The first-order HMM's kind: decodes with its tables' pi and bigram and the rows of the
// model's source. A model made from tables that the caller owns (a test, a binding)
// fills genre = &GENRE_HMM1, numero = nouveau_numero_modele(), nb_cat, tab_cat, source,
// and donnees = a tables_comptes of the caller's with pi and bigram (the other pointers
// may stay null), and is not given to libere_modele.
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
// first lookup. Its tables' dico_ht and index are null (the model cannot be trained nor
// reported on); the rows are held in paresseuses. Safe to decode on several threads at
// once.
erreur_donnees cree_modele_comptes_etiquetage(const std::string &dossier, modele **m);

// The number of words of the lexicon of a model from counts (either maker).
size_t nb_mots_modele_comptes(const modele *m);

#endif
