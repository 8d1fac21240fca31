// Baum-Welch re-estimation: forward and backward passes, posteriors, new parameters.
// T = taille (tokens of the text), N = nb_cat. Lattices, all in a training workspace
// (below), every cell 0 at its creation:
//   alpha, beta, gamma: T rows of N doubles, row t = position, column = category;
//   ro: T pointers to N rows of N doubles, ro[t][i][j] = category i at t then j at t+1
//       (row T-1 is never written and stays 0).
// alpha and beta are stored rescaled row by row: the true value of a cell is the stored
// value times 2^exposant[t], with exposant (alpha_exp, beta_exp) an array of T ints.
// Emissions follow ligne_emettrice (dico.h): a token that no category can emit emits 1.0
// in every category.
// Sums leave out terms with a zero factor (they add exactly +0.0); the results are
// those of the full sums, bit for bit.
// lignes_emis (optional, of the passes and calcule_ro): T row pointers, lignes_emis[t] =
// proba_mot_all_cat(ht_emis, texte[t]), looked up once for the text and valid for every
// pass, since re-estimation rewrites the rows in place. When null (the default) each
// call looks the tokens up itself; the results are the same.
// new_emis expects what the lexicon builds: no two entries share one row array.
// reserve: the store of the rows of ro (below), handed to every calcule_ro and new_trans
// of that ro. A row of ro that may hold a non-zero value is a row of its own, taken from
// the store; every other row points to the store's shared row of zeros, which nothing
// writes. So ro takes memory for the rows written, not for T x N x N doubles.
// Failures: a division by a zero sum follows IEEE arithmetic (0 / 0 is NaN), except
// where new_emis and new_trans keep values. The functions allocate scratch arrays of
// O(T + N) freed before they return, and calcule_ro rows of ro into the store; when
// memory runs out they end the run through plus_de_memoire (memoire.h). The caller owns
// every array and table. Loops are split between threads (parallele.h) with every sum
// in its stated order: the results do not depend on the number of threads.
#ifndef BAUM_WELSH_H
#define BAUM_WELSH_H

#include "../include/sdg_ht.h"
#include "sortie_trace.h"

// The rows of a ro of T x N rows of N doubles. marques[t x N + i] is non-zero when
// ro[t][i] is a row of its own (taken from the store, written by calcule_ro); it is 0
// when ro[t][i] points to zeros. Rows given back are kept for the next take.
typedef struct {
  int taille, nb_cat;
  unsigned char *marques;  // T x N
  double *zeros;           // N zeros, shared by every row of ro not written
  double **libres;         // rows given back, nb_libres of them
  size_t nb_libres;
  double **blocs;  // the blocks rows are cut from, nb_blocs of them
  size_t nb_blocs;
  size_t pris;          // rows cut from the last block
  size_t lignes_bloc;   // rows per block
  size_t lignes_tenues; // rows cut from all blocks: the store's size
} reserve_ro;

// What new_emis keeps from one call to the next on one table and one text: which
// entries have their key in the text, and what it left in the rows of the others.
typedef struct etat_emis etat_emis;

// A new state for new_emis on this table and text, owned by the caller (free it with
// libere_etat_emis); reads the keys of the table and the text, not the values. On
// allocation failure ends the run through plus_de_memoire.
etat_emis *cree_etat_emis(sdg_ht *ht_emis, char **texte, int taille, int nb_cat);

// Frees the state; null does nothing.
void libere_etat_emis(etat_emis *e);

// What training works in, for one text of taille tokens and nb_cat categories, every
// cell 0 at creation: the lattices and exponents above, ro (every row pointing to the
// store's zeros) with its store, and the text's emission rows (looked up at creation).
typedef struct {
  int taille, nb_cat;
  double **alpha, **beta, **gamma;  // T rows of N
  int *alpha_exp, *beta_exp;        // T
  double ***ro;                     // T pointers to N row pointers, rows of N
  reserve_ro *reserve;              // the rows of ro
  double **lignes_emis;             // T rows of the emission table, null for no entry
  etat_emis *emis;                  // what new_emis keeps between passes
} espace_apprentissage;

// A new workspace, owned by the caller (free it with libere_espace_apprentissage). The
// text is read at creation only and stays the caller's. Before allocating, checks that
// the lattices fit, counting for ro the most rows calcule_ro can write (a token's
// emitting categories, all N for a token that none can emit); when they do not, ends
// the process as verifie_besoin (besoins.h) does, naming chemin, the text's file. On
// allocation failure ends the run through plus_de_memoire.
espace_apprentissage *cree_espace_apprentissage(const char *chemin, sdg_ht *ht_emis, char **texte, int taille,
                                                int nb_cat);

// Frees the workspace and everything it holds; null does nothing.
void libere_espace_apprentissage(espace_apprentissage *e);

// Forward pass over T = taille >= 1 tokens: alpha[0] = pi, then
// alpha[t][j] = sum_i a_ij x (b_i(w_t-1) x alpha[t-1][i]), each row rescaled once computed
// (largest value into [0.5, 1)); alpha_exp[t] = alpha_exp[t-1] + that row's scale exponent.
// Writes every cell of alpha and alpha_exp. Prints nothing. T < 1 or N < 1: does nothing.
void calcule_alpha(double **alpha, int *alpha_exp, sdg_ht *ht_emis, double **t_trans, double *pi, char **texte,
                   int taille, int nb_cat, double **lignes_emis = nullptr);

// Backward pass: beta[T-1][i] = b_i(w_T-1), beta[t][i] = sum_j a_ij x (b_i(w_t) x beta[t+1][j]),
// rescaled row by row as alpha. Prints the trace "beta(%i,%i)=%f " of every true value
// (sortie_trace_ligne_beta) through sortie, or on stdout's stream when sortie is null: (T-1, i)
// for the N cells of the last row, "\n", then (i, t) for t = T-2 down to 0; no line end
// after the last item, no flush. T < 1 or N < 1: does nothing.
void calcule_beta(double **beta, int *beta_exp, sdg_ht *ht_emis, double **t_trans, char **texte, int taille,
                  int nb_cat, double **lignes_emis = nullptr, sortie_trace *sortie = nullptr);

// calcule_alpha and calcule_beta in one call, the forward pass on a second thread when
// the machine has more than one core: the same cells, exponents and trace as the two
// calls in turn. calcule_beta runs on the calling thread, so its trace goes out as from
// a call of its own.
void calcule_alpha_beta(double **alpha, int *alpha_exp, double **beta, int *beta_exp, sdg_ht *ht_emis,
                        double **t_trans, double *pi, char **texte, int taille, int nb_cat,
                        double **lignes_emis = nullptr, sortie_trace *sortie = nullptr);

// gamma[t][i] = alpha[t][i] x beta[t][i] / P_t, P_t summed from the stored rows.
void calcule_gamma(double **gamma, double **alpha, double **beta, int taille, int nb_cat);

// ro[t][i][j] = ((a_ij x p) x beta[t+1][j]) / P_t x 2^(beta_exp[t+1] - beta_exp[t]) for t < T-1,
// p = b_i(w_t) x alpha[t][i], from the stored values. Afterwards every cell holds its value:
// a row whose cells are all 0 because p is 0 points to the store's zeros, its own row (if
// an earlier call wrote one) given back. ro and reserve from one workspace (row T-1
// untouched). Exits with status 1 through plus_de_memoire when the store cannot grow.
void calcule_ro(double ***ro, reserve_ro *reserve, sdg_ht *ht_emis, double **t_trans, double **alpha,
                double **beta, int *beta_exp, char **texte, int taille, int nb_cat,
                double **lignes_emis = nullptr);

// pi[i] = gamma[0][i].
void new_pi(double *pi, double **gamma, int nb_cat);

// Rewrites every entry of the emission table from gamma (sum of gamma at the positions of
// the entry's key / sum of gamma at all positions); a category whose total posterior is 0
// keeps its values. Keys and rows do not move. Prints, for each category i, the T items
// "(%i,%i)|" with i and t = 0 .. T-1 (sortie_trace_emis), through sortie, or on stdout's
// stream and then flushes it when sortie is null; no line end.
// etat (optional): the state of the previous calls on this table and text, when the
// table's values have changed since only through new_emis. With it, the rows of entries
// whose key is not in the text are read only when they may have to change. Without it
// (the default), a state is made for the call and freed.
void new_emis(sdg_ht *ht_emis, double **gamma, char **texte, int taille, int nb_cat, etat_emis *etat = nullptr,
              sortie_trace *sortie = nullptr);

// Rewrites the transition table from ro and gamma (t_trans[i][j] = sum_t ro[t][i][j] /
// sum_t gamma[t][i]); a row whose total posterior is 0 keeps its values. Reads only the
// rows of ro that the store marks as written. texte is not read.
void new_trans(double **t_trans, double **gamma, double ***ro, const reserve_ro *reserve, char **texte,
               int taille, int nb_cat);

// Likelihood of the text as m x 2^e with m in [0.5, 1), from position t of the stored
// lattices: s = sum_i alpha[t][i] x beta[t][i], (m, e') = frexp(s), e = e' + alpha_exp[t]
// + beta_exp[t]. *mantisse 0 (and *exposant 0) when the likelihood is 0; a sum that is
// not finite is given as it is, exponent 0.
void vraisemblance(double **alpha, int *alpha_exp, double **beta, int *beta_exp, int t, int nb_cat,
                   double *mantisse, int *exposant);

#endif
