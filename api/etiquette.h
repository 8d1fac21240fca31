/* The C interface of libetiquette.so: load a model, tag sentences of tokens and whole
 * texts, with the posterior probabilities of the tags where the model's kind states
 * them.
 *
 * Threads: a loaded model is only read once loaded; any number of threads may tag with
 * one model at once, each with a workspace of its own (etq_espace). A workspace is used
 * by one thread at a time; it grows to the longest sentence it meets and is kept from
 * one call to the next, so that its tables are grown once rather than made per call.
 * A call may still allocate: a tagged text's result, the candidates of a word written
 * as a frame token ("<s>"), the words the perceptron keeps the sums of as it meets them,
 * some unknown words of hmm2.
 *
 * Errors: every function that can fail returns an etq_statut (ETQ_OK on success) and,
 * when erreur is not null, fills it with the same status and a message (a C string of
 * at most ETQ_TAILLE_MESSAGE - 1 bytes, cut if longer); on success erreur->message is
 * "". A failed call leaves its outputs as they were (null pointers stay null) and holds
 * nothing. The library never ends its host process and installs no process-wide
 * handler: memory that runs out inside a call is the status ETQ_MEMOIRE, and no C++
 * exception leaves a function of this interface.
 *
 * Sentences are bounded: the tokens of one sentence are decoded in parts of at most
 * ETQ_JETONS_PARTIE tokens (a part also ends once its tokens hold ETQ_OCTETS_PARTIE
 * bytes or more), each part framed as a sentence of its own, as etiquette --tokenized
 * cuts a line holding them; a workspace thus never grows past one part, whatever the
 * sentence's length.
 *
 * Sentences are framed as the model frames them ("<s>" first when the model has it,
 * "</s>" last); the frame is neither given nor returned. A token is any C string; an
 * empty one is a word no model holds.
 */
#ifndef ETIQUETTE_API_H
#define ETIQUETTE_API_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  ETQ_OK = 0,
  ETQ_FICHIER_ABSENT = 1,    /* a model file cannot be opened (the message names it) */
  ETQ_DONNEES = 2,           /* a model file that cannot be read as a model: "PATH:LINE: ..." */
  ETQ_ARGUMENT = 3,          /* a null pointer, or a size out of range */
  ETQ_SANS_PROBABILITES = 4, /* probabilities asked of a model kind that states none */
  ETQ_MEMOIRE = 5,           /* memory ran out (the outputs are left as they were) */
  ETQ_INTERNE = 6            /* any other failure inside the library (the message says which) */
} etq_statut;

/* The bounds of one decoded part of a sentence (see above). */
#define ETQ_JETONS_PARTIE 1000
#define ETQ_OCTETS_PARTIE 262144

#define ETQ_TAILLE_MESSAGE 1024

typedef struct {
  etq_statut statut;
  char message[ETQ_TAILLE_MESSAGE];
} etq_erreur;

typedef struct etq_modele etq_modele; /* a loaded model (opaque) */
typedef struct etq_espace etq_espace; /* a workspace for one thread (opaque) */

/* The folder of the default data of the model from counts (brown.tagset, dico,
 * brown.train.2g): the environment variable ETIQUETTE_DATA when set and not empty, else
 * "data" (from the working folder); the library holds no path of its build. Owned by the
 * environment or static. */
const char *etq_donnees_par_defaut(void);

/* The model from counts of the folder dossier (DOSSIER/brown.tagset, DOSSIER/dico,
 * DOSSIER/brown.train.2g), built as etiquette --data DOSSIER builds it. On success
 * *modele receives a new model, freed by etq_libere_modele. Fails with ETQ_ARGUMENT
 * for a null or empty dossier, ETQ_FICHIER_ABSENT when a file cannot be opened ("cannot
 * open the data file PATH: ..."), ETQ_DONNEES when one cannot be read (the readers'
 * "PATH:LINE: ..." message), a tag set without category or a lexicon without word,
 * ETQ_MEMOIRE. Prints nothing. */
etq_statut etq_charge_donnees(const char *dossier, etq_modele **modele, etq_erreur *erreur);

/* The model of the model file at chemin (written by entraine), as etiquette --model
 * loads it. Same results and failures as etq_charge_donnees (an empty chemin is
 * ETQ_ARGUMENT; "cannot open the model file PATH: ..."). */
etq_statut etq_charge_modele(const char *chemin, etq_modele **modele, etq_erreur *erreur);

/* Frees a model (null allowed). No thread may be tagging with it. */
void etq_libere_modele(etq_modele *modele);

/* The number of tags of the model (>= 1; 0 for a null model), and the name of tag code
 * (0 .. number-1), owned by the model; null for a code out of range or a null model. */
int etq_nb_tags(const etq_modele *modele);
const char *etq_nom_tag(const etq_modele *modele, int code);

/* The name of the model's kind ("hmm1" for the model from counts, "hmm2", ...; a static
 * string, null for a null model), and whether it states probabilities (1) or not (0; 0
 * for a null model). */
const char *etq_genre(const etq_modele *modele);
int etq_a_probabilites(const etq_modele *modele);

/* A new, empty workspace into *espace, freed by etq_libere_espace (null allowed). It may
 * tag with any model, one call at a time. Fails with ETQ_ARGUMENT or ETQ_MEMOIRE. */
etq_statut etq_nouvel_espace(etq_espace **espace, etq_erreur *erreur);
void etq_libere_espace(etq_espace *espace);

/* Tags the n tokens mots[0 .. n) as one sentence (in parts, see the bounds above):
 * codes[0 .. n) receive their tag codes (see etq_nom_tag), the best sequence of tags
 * under the model. n = 0 writes
 * nothing. When probas is not null it receives n rows of etq_nb_tags doubles, row i the
 * posterior probability of each tag for token i (ETQ_SANS_PROBABILITES when the model
 * states none, then nothing is written). The same tags for the same tokens as
 * etiquette --tokenized on a line holding them (a first "<s>" there is the frame, here
 * a token like any other). Fails with ETQ_ARGUMENT (null pointers, a null token),
 * ETQ_SANS_PROBABILITES, ETQ_MEMOIRE; after a failure the workspace may still be used. */
etq_statut etq_etiquette_phrase(const etq_modele *modele, etq_espace *espace, const char *const *mots, size_t n,
                                int *codes, double *probas, etq_erreur *erreur);

/* The tags to list for a token whose posteriors are probas (nb_tags doubles, a row of
 * etq_etiquette_phrase or etq_etiquette_texte), at most k >= 1 of them, into codes: the tag given (donne) first, then the other tags of positive probability, the
 * most probable first, equal ones in code order, as etiquette --nbest K lists them.
 * Returns how many were written (1 .. min(k, nb_tags)), 0 when an argument is out of
 * range; codes needs room for min(k, nb_tags) ints only. */
int etq_meilleurs_tags(const double *probas, int nb_tags, int donne, int k, int *codes);

/* One token of a text: its bytes [debut, fin) in the text, its tag code. */
typedef struct {
  size_t debut, fin;
  int tag;
} etq_jeton;

/* A tagged text: nb_jetons tokens in the order of the text, sentence by sentence;
 * sentence s holds the tokens debuts[s] .. debuts[s + 1] - 1 (debuts: nb_phrases + 1
 * entries). probas: null, or nb_jetons rows of etq_nb_tags doubles. All owned by the
 * result, freed by etq_libere_texte. */
typedef struct {
  size_t nb_jetons;
  etq_jeton *jetons;
  size_t nb_phrases;
  size_t *debuts;
  double *probas;
} etq_texte;

/* Cuts the taille bytes of texte (any bytes, NUL included) into sentences and tokens as
 * etiquette cuts plain text, and tags each sentence: *resultat receives a new result
 * (etq_libere_texte). Each token of the text is given the tag of its place in the
 * model's view of the sentence (so a closing quote before the marks it follows, and a
 * doubled '?', are tagged as etiquette tags them). With avec_probas, the posterior
 * probabilities of the tags too (ETQ_SANS_PROBABILITES when the model states none). */
etq_statut etq_etiquette_texte(const etq_modele *modele, etq_espace *espace, const char *texte, size_t taille,
                               int avec_probas, etq_texte **resultat, etq_erreur *erreur);
void etq_libere_texte(etq_texte *texte);

/* ---- The version, and models found by name (api/modeles_nommes.cpp) ----
 * A model's name (brown, brown-hmm2, ...) stands for the file NAME.model in the first
 * folder of the model path that holds one: the folders of the environment variable
 * ETIQUETTE_MODELS (separated by ':'), then share/etiquette/models beside the folder of
 * this library (PREFIX/lib/libetiquette.so: PREFIX/share/etiquette/models; the build tree
 * is laid out alike), then beside the folder of the running executable. The tools and
 * every binding search with these functions. A value that holds a '/' or names an
 * existing file is a path, taken as it is. */

/* The project's version ("1.0"), a static string. */
const char *etq_version(void);

/* The name of the model used when none is given: "brown", a static string. */
const char *etq_modele_par_defaut(void);

/* propres, in the three functions below: null, or folders of the caller's own
 * installation (a binding's package), separated by ':', searched right after those of
 * ETIQUETTE_MODELS. */

/* The folders of the model path in search order, separated by ':', into *chemin (a new
 * C string, freed by etq_libere_chaine). Fails only with ETQ_ARGUMENT or ETQ_MEMOIRE. */
etq_statut etq_chemin_modeles(const char *propres, char **chemin, etq_erreur *erreur);

/* The model file for nom (a name or a path; null: the default model) into *chemin (a new
 * C string, freed by etq_libere_chaine). Fails with ETQ_FICHIER_ABSENT when no folder
 * holds the name: the message names the folders searched and says how to get a model;
 * ETQ_MEMOIRE. The file is not opened. */
etq_statut etq_trouve_modele(const char *nom, const char *propres, char **chemin, etq_erreur *erreur);

/* etq_trouve_modele (no folders of the caller's own) then etq_charge_modele: the model
 * named nom (or at path nom; null: the default model). Same results and failures as
 * theirs. */
etq_statut etq_charge_modele_nomme(const char *nom, etq_modele **modele, etq_erreur *erreur);

/* Frees a string returned by this library (null allowed). */
void etq_libere_chaine(char *chaine);

/* One model file of the model path. Every string is owned by the list. */
typedef struct {
  const char *nom;       /* its name (the file name without ".model") */
  const char *chemin;    /* FOLDER/NAME.model */
  const char *genre;     /* its kind, "" when the file cannot be read */
  const char *precision; /* the accuracy recorded by its trainer, "" when none */
  const char *erreur;    /* why the file cannot be read as a model file, "" when it can */
  int masque;            /* 1 when a model of the same name comes earlier in the path */
} etq_modele_trouve;

typedef struct {
  size_t nb;
  etq_modele_trouve *modeles;
} etq_liste_modeles;

/* Every model file of the model path, folder by folder in search order, by name within a
 * folder, into *liste (freed by etq_libere_liste_modeles). Fails only with ETQ_ARGUMENT or
 * ETQ_MEMOIRE. */
etq_statut etq_repertorie_modeles(const char *propres, etq_liste_modeles **liste, etq_erreur *erreur);
void etq_libere_liste_modeles(etq_liste_modeles *liste);

#ifdef __cplusplus
}
#endif

#endif
