#include "viterbi.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dico.h"
#include "echelle.h"
#include "memoire.h"

// Every score is a product of probabilities, never negative: only a positive one can
// beat another, and a category whose candidates are all 0 keeps delta 0 and psi 0.

// Two 64-bit lanes: the compiler gives one vector operation for each operation on them.
typedef uint64_t deux_mots __attribute__((vector_size(16)));

// True when the n cells from v (n even) are all +0.0: an OR of their bits, two cells at
// a time.
static bool bloc_nul(const double *v, int n) {
  deux_mots ou = {0, 0};
  for (int k = 0; k < n; k += 2) {
    deux_mots bits;
    memcpy(&bits, v + k, sizeof bits);
    ou |= bits;
  }
  return (ou[0] | ou[1]) == 0;
}

// Appends to cats the codes from j to j + n - 1 whose cell of ligne is positive.
static int ajoute_positives(const double *ligne, int j, int n, int *cats, int nb) {
#ifdef __SSE2__
  // A mask of the positive cells, two compared at once, then only its set bits visited.
  typedef double deux_reels __attribute__((vector_size(16)));
  const deux_reels zero = {0.0, 0.0};
  for (int k = j; k + 2 <= j + n; k += 2) {
    deux_reels v;
    memcpy(&v, ligne + k, sizeof v);
    for (unsigned m = static_cast<unsigned>(__builtin_ia32_movmskpd(reinterpret_cast<deux_reels>(v > zero))); m != 0;
         m &= m - 1)
      cats[nb++] = k + __builtin_ctz(m);
  }
  if (n % 2 != 0) {
    cats[nb] = j + n - 1;
    nb += ligne[j + n - 1] > 0;
  }
  return nb;
#else
  for (int k = j; k < j + n; k++) {
    cats[nb] = k;
    nb += ligne[k] > 0;
  }
  return nb;
#endif
}

// Codes j of the positive cells of ligne, increasing, into cats; returns their number.
// Rows are mostly zeros: blocks of 16 zeros, then of 8, are passed over whole.
static int positives(const double *ligne, int nb_cat, int *cats) {
  int n = 0, j = 0;
  for (; j + 16 <= nb_cat; j += 16)
    if (!bloc_nul(ligne + j, 16)) n = ajoute_positives(ligne, j, 16, cats, n);
  for (; j + 8 <= nb_cat; j += 8)
    if (!bloc_nul(ligne + j, 8)) n = ajoute_positives(ligne, j, 8, cats, n);
  return ajoute_positives(ligne, j, nb_cat - j, cats, n);
}

// Keeps, in place and in order, the codes of cats whose cell of ligne is positive.
static int garde_positives(const double *ligne, int *cats, int n) {
  int m = 0;
  for (int k = 0; k < n; k++) {
    cats[m] = cats[k];
    m += ligne[cats[k]] > 0;
  }
  return m;
}

// The row the decoder uses: ligne, or null when the token emits 1.0 in every category.
// The decoder compares positive scores only, so a row with no positive value (zeros and
// NaN, see ligne_emettrice in dico.h) counts as one that no category can emit.
static const double *emissions(const double *ligne, int nb_cat) {
  for (int i = 0; ligne != nullptr && i < nb_cat; i++)
    if (ligne[i] > 0) return ligne;
  return nullptr;
}

// Row 0 of delta from the first token's row (see emissions).
static void initialise_delta_ligne(const double *pi, const double *ligne, double *const *delta, int nb_cat) {
  const double *b = emissions(ligne, nb_cat);
  bool emis = b != nullptr;
  double *d = delta[0];
  bool positif = false;
  for (int i = 0; i < nb_cat; i++) {
    d[i] = (emis ? b[i] : 1.0) * pi[i];
    positif = positif || d[i] > 0;
  }
  // A start distribution that rules out every category able to emit the first word
  // (a trained pi holds only the categories the training text starts with): the
  // emissions alone decide, instead of the whole sentence collapsing to category 0.
  if (!positif)
    for (int i = 0; i < nb_cat; i++) d[i] = emis ? b[i] : 1.0;
  remet_a_l_echelle(d, nullptr, nb_cat);
}

void initialise_delta(const double *pi, sdg_ht *ht_emis, const char *const *phrase, double *const *delta, int nb_cat) {
  initialise_delta_ligne(pi, proba_mot_all_cat(ht_emis, phrase[0]), delta, nb_cat);
}

// Slot of row b in a table of 2^k slots (decalage = 64 - k): the high bits of a
// multiplicative hash of the row's address.
static size_t place_memo(const espace_viterbi *e, const double *b) {
  uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(b)) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(h >> (64 - __builtin_ctz(static_cast<unsigned>(e->memo_capacite))));
}

// The slot of b in e's table: the one holding b, or the free one where b goes.
static size_t cherche_memo(const espace_viterbi *e, const double *b) {
  size_t masque = static_cast<size_t>(e->memo_capacite) - 1;
  size_t s = place_memo(e, b);
  while (e->memo_lignes[s] != nullptr && e->memo_lignes[s] != b) s = (s + 1) & masque;
  return s;
}

// Makes e's table 2 x its slots (1024 at first), every remembered row moved over.
static void agrandit_memo(espace_viterbi *e) {
  int ancienne = e->memo_capacite;
  const double **lignes = e->memo_lignes;
  int *debut = e->memo_debut, *nb = e->memo_nb;
  e->memo_capacite = ancienne == 0 ? 1024 : 2 * ancienne;
  size_t n = static_cast<size_t>(e->memo_capacite);
  e->memo_lignes = static_cast<const double **>(alloue_zeros(n, sizeof(double *)));
  e->memo_debut = static_cast<int *>(alloue(n, sizeof(int)));
  e->memo_nb = static_cast<int *>(alloue(n, sizeof(int)));
  for (int k = 0; k < ancienne; k++)
    if (lignes[k] != nullptr) {
      size_t s = cherche_memo(e, lignes[k]);
      e->memo_lignes[s] = lignes[k];
      e->memo_debut[s] = debut[k];
      e->memo_nb[s] = nb[k];
    }
  free(lignes);
  free(debut);
  free(nb);
}

// Remembers the n positive codes cats of row b (when b is not remembered yet).
static void retient_memo(espace_viterbi *e, const double *b, const int *cats, int n) {
  if (2 * (e->memo_occupes + 1) > e->memo_capacite) agrandit_memo(e);
  size_t s = cherche_memo(e, b);
  if (e->memo_lignes[s] != nullptr) return;  // a word seen twice in the sentence
  size_t besoin = e->memo_taille + static_cast<size_t>(n);
  if (besoin > e->memo_reserve) {
    size_t reserve = e->memo_reserve == 0 ? 4096 : e->memo_reserve;
    while (reserve < besoin) reserve *= 2;
    e->memo_codes = static_cast<int *>(realloue(e->memo_codes, reserve, sizeof(int)));
    e->memo_reserve = reserve;
  }
  if (n > 0) memcpy(e->memo_codes + e->memo_taille, cats, static_cast<size_t>(n) * sizeof(int));
  e->memo_lignes[s] = b;
  e->memo_debut[s] = static_cast<int>(e->memo_taille);
  e->memo_nb[s] = n;
  e->memo_taille = besoin;
  e->memo_occupes++;
}

// The emitting codes of the rows of tokens 1 .. long_phrase-1 (entree: the sentence's
// rows as given), found for the whole sentence before the recursion: the reads of the
// rows, independent of each other, then overlap instead of each waiting on the
// recursion. lignes[t] receives the row, null for a token that emits 1.0 everywhere
// (the rule of emissions()); codes: rows of nb_cat ints, row t = the nb[t] emitting codes
// of token t, increasing. A row that memo (null for none) remembers is not scanned
// again: its codes are copied and only the cells they name are fetched; the others are
// scanned and remembered.
static void cherche_emissions(const double *const *entree, int long_phrase, int nb_cat, const double **lignes,
                              int *nb, int *codes, espace_viterbi *memo) {
  bool memo_pret = memo != nullptr && memo->memo_capacite > 0;
  for (int t = 1; t < long_phrase; t++) {
    const double *b = entree[t];
    lignes[t] = b;
    nb[t] = -1;  // to scan
    if (b == nullptr) continue;
    if (memo_pret) {
      size_t s = cherche_memo(memo, b);
      if (memo->memo_lignes[s] != nullptr) {
        int n = memo->memo_nb[s];
        const int *connus = memo->memo_codes + memo->memo_debut[s];
        int *cats = codes + static_cast<size_t>(t) * nb_cat;
        for (int k = 0; k < n; k++) {
          cats[k] = connus[k];
          __builtin_prefetch(b + connus[k]);
        }
        nb[t] = n;
        continue;
      }
    }
    for (const double *c = b, *fin = b + nb_cat; c < fin; c += 8) __builtin_prefetch(c);
  }
  // The rule of emissions(), through the count of positive cells that the recursion
  // needs anyway: a row without a positive value counts as one that no category can emit.
  for (int t = 1; t < long_phrase; t++) {
    if (lignes[t] == nullptr) {
      nb[t] = 0;
      continue;
    }
    if (nb[t] < 0) {
      int *cats = codes + static_cast<size_t>(t) * nb_cat;
      nb[t] = positives(lignes[t], nb_cat, cats);
      if (memo != nullptr) retient_memo(memo, lignes[t], cats, nb[t]);
    }
    if (nb[t] == 0) lignes[t] = nullptr;
  }
}

// calcule_delta on the sentence's rows (entree) and a scratch of the caller's: lignes and
// nb of long_phrase cells, codes of long_phrase x nb_cat ints.
static void calcule_delta_dans(double *const *delta, const double *const *entree, const double *const *t_trans,
                               int *const *psi, int long_phrase, int nb_cat, const double **lignes, int *nb,
                               int *codes, espace_viterbi *memo) {
  if (long_phrase < 2) return;
  size_t colonnes = static_cast<size_t>(nb_cat);
  cherche_emissions(entree, long_phrase, nb_cat, lignes, nb, codes, memo);

  int *prec = codes;  // positive codes of delta[t-1], increasing
  int nb_prec = positives(delta[0], nb_cat, prec);

  for (int t = 1; t < long_phrase; t++) {
    const double *dp = delta[t - 1];
    double *d = delta[t];
    int *p = psi[t];
    int *cour = codes + static_cast<size_t>(t) * colonnes;  // codes that may be positive in delta[t]
    for (int j = 0; j < nb_cat; j++) d[j] = 0.0;
    for (int j = 0; j < nb_cat; j++) p[j] = 0;

    const double *b = lignes[t];
    int nb_cour = nb[t];
    if (b != nullptr) {
      // Only the emitting categories and the positive predecessors: every other
      // candidate has a zero factor and scores 0.
      for (int k = 0; k < nb_cour; k++) {
        int j = cour[k];
        double bj = b[j], max = 0.0;
        int arg = 0;
        for (int l = 0; l < nb_prec; l++) {
          int i = prec[l];
          double proba = dp[i];
          proba = t_trans[i][j] * proba;
          proba = bj * proba;
          if (proba > max) {
            max = proba;
            arg = i;
          }
        }
        d[j] = max;
        p[j] = arg;
      }
    } else {
      // Emission 1.0 for every category, and 1.0 x (a_ij x delta) is a_ij x delta.
      // Predecessors outside, increasing, so that a later equal score never replaces
      // an earlier one; inside, one contiguous row of the transition table.
      for (int l = 0; l < nb_prec; l++) {
        int i = prec[l];
        double di = dp[i];
        const double *a = t_trans[i];
        for (int j = 0; j < nb_cat; j++) {
          double proba = a[j] * di;
          bool mieux = proba > d[j];
          d[j] = mieux ? proba : d[j];
          p[j] = mieux ? i : p[j];
        }
      }
      nb_cour = nb_cat;
      for (int j = 0; j < nb_cat; j++) cour[j] = j;
    }

    int nb_pos = garde_positives(d, cour, nb_cour);
    if (nb_pos == 0) {
      // No transition of the model links the two tokens: take the best score so far
      // and let the emissions alone decide this token. Only the listed cells of the
      // previous row are positive, the others are 0.
      double max = 0.0;
      int arg = 0;
      for (int l = 0; l < nb_prec; l++)
        if (dp[prec[l]] > max) {
          max = dp[prec[l]];
          arg = prec[l];
        }
      // The list was compacted above: rebuild it.
      if (b != nullptr) {
        nb_cour = positives(b, nb_cat, cour);
      } else {
        nb_cour = nb_cat;
        for (int j = 0; j < nb_cat; j++) cour[j] = j;
      }
      for (int k = 0; k < nb_cour; k++) d[cour[k]] = (b == nullptr ? 1.0 : b[cour[k]]) * max;
      for (int j = 0; j < nb_cat; j++) p[j] = arg;
      nb_pos = garde_positives(d, cour, nb_cour);
    }
    remet_a_l_echelle(d, cour, nb_pos);

    prec = cour;
    nb_prec = nb_pos;
  }
}

void calcule_delta(double *const *delta, sdg_ht *ht_emis, const double *const *t_trans, int *const *psi,
                   const char *const *phrase, int long_phrase, int nb_cat) {
  if (long_phrase < 2) return;
  size_t lignes_t = static_cast<size_t>(long_phrase), colonnes = static_cast<size_t>(nb_cat);
  const double **entree = static_cast<const double **>(alloue(lignes_t, sizeof(double *)));
  remplit_lignes_table(ht_emis, phrase, long_phrase, entree);
  const double **lignes = static_cast<const double **>(alloue(lignes_t, sizeof(double *)));
  int *nb = static_cast<int *>(alloue(lignes_t, sizeof(int)));
  int *codes = static_cast<int *>(alloue(lignes_t * colonnes, sizeof(int)));
  calcule_delta_dans(delta, entree, t_trans, psi, long_phrase, nb_cat, lignes, nb, codes, nullptr);
  free(entree);
  free(lignes);
  free(nb);
  free(codes);
}

void determiner_meilleur_chemin(const double *const *delta, const int *const *psi, int *meilleur_chemin,
                                int long_phrase, int nb_cat) {
  double max = -1.0;
  int best = 0;
  const double *d = delta[long_phrase - 1];
  for (int i = 0; i < nb_cat; i++)
    if (d[i] > max) {
      max = d[i];
      best = i;
    }
  meilleur_chemin[long_phrase - 1] = best;
  for (int t = long_phrase - 1; t >= 1; t--) meilleur_chemin[t - 1] = psi[t][meilleur_chemin[t]];
}

void initialise_espace_viterbi(espace_viterbi *e) { memset(e, 0, sizeof *e); }

void oublie_emissions_viterbi(espace_viterbi *e) {
  for (int k = 0; k < e->memo_capacite; k++) e->memo_lignes[k] = nullptr;
  e->memo_occupes = 0;
  e->memo_taille = 0;
}

// Frees the arrays of the sentences (not the remembered rows) and marks them empty.
static void libere_treillis(espace_viterbi *e) {
  libere_matrice(e->delta);
  libere_matrice(e->psi);
  free(e->chemin);
  free(e->lignes);
  free(e->nb);
  free(e->codes);
  e->delta = nullptr;
  e->psi = nullptr;
  e->chemin = nullptr;
  e->lignes = nullptr;
  e->nb = nullptr;
  e->codes = nullptr;
  e->capacite = 0;
}

void libere_espace_viterbi(espace_viterbi *e) {
  libere_treillis(e);
  free(e->memo_lignes);
  free(e->memo_debut);
  free(e->memo_nb);
  free(e->memo_codes);
  initialise_espace_viterbi(e);
}

// Makes e hold long_phrase tokens of nb_cat categories; what it held for the sentence is
// lost, the remembered rows kept unless nb_cat changes.
static void prepare_espace(espace_viterbi *e, int long_phrase, int nb_cat) {
  if (long_phrase <= e->capacite && nb_cat == e->nb_cat) return;
  if (nb_cat != e->nb_cat) oublie_emissions_viterbi(e);
  libere_treillis(e);
  size_t lignes = static_cast<size_t>(long_phrase), colonnes = static_cast<size_t>(nb_cat);
  e->delta = alloue_matrice<double>(lignes, colonnes, false);
  e->psi = alloue_matrice<int>(lignes, colonnes, false);
  e->chemin = static_cast<int *>(alloue(lignes, sizeof(int)));
  e->lignes = static_cast<const double **>(alloue(lignes, sizeof(double *)));
  e->nb = static_cast<int *>(alloue(lignes, sizeof(int)));
  e->codes = static_cast<int *>(alloue(lignes * colonnes, sizeof(int)));
  e->capacite = long_phrase;
  e->nb_cat = nb_cat;
}

// viterbi_dans, with the rows remembered in memo (null: every row scanned).
static int *decode_dans(espace_viterbi *e, espace_viterbi *memo, const double *pi, const double *const *lignes,
                        const double *const *t_trans, int long_phrase, int nb_cat) {
  prepare_espace(e, long_phrase, nb_cat);
  initialise_delta_ligne(pi, lignes[0], e->delta, nb_cat);
  calcule_delta_dans(e->delta, lignes, t_trans, e->psi, long_phrase, nb_cat, e->lignes, e->nb, e->codes, memo);
  determiner_meilleur_chemin(e->delta, e->psi, e->chemin, long_phrase, nb_cat);
  return e->chemin;
}

int *viterbi_dans(espace_viterbi *e, const double *pi, const double *const *lignes, const double *const *t_trans,
                  int long_phrase, int nb_cat) {
  return decode_dans(e, e, pi, lignes, t_trans, long_phrase, nb_cat);
}

void remplit_lignes_table(sdg_ht *ht_emis, const char *const *phrase, int long_phrase, const double **lignes) {
  for (int t = 0; t < long_phrase; t++) lignes[t] = proba_mot_all_cat(ht_emis, phrase[t]);
}

int *viterbi(const double *pi, sdg_ht *ht_emis, const double *const *t_trans, const char *const *phrase,
             int long_phrase, int nb_cat) {
  // One sentence: remembering its rows would cost more than scanning them.
  const double **lignes = static_cast<const double **>(alloue(static_cast<size_t>(long_phrase), sizeof(double *)));
  remplit_lignes_table(ht_emis, phrase, long_phrase, lignes);
  espace_viterbi e;
  initialise_espace_viterbi(&e);
  int *meilleur_chemin = decode_dans(&e, nullptr, pi, lignes, t_trans, long_phrase, nb_cat);
  e.chemin = nullptr;  // the caller's now
  libere_espace_viterbi(&e);
  free(lignes);
  return meilleur_chemin;
}
