#include "baum_welsh.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dico.h"
#include "echelle.h"
#include "memoire.h"

// Sums skip terms with a zero factor: such a term adds +0.0 and changes no sum of
// non-negative values. That only holds while the other factor is finite (inf x 0 is
// NaN), so every step checks the rows it multiplies and falls back to the full sum.

static bool ligne_finie(const double *ligne, int n) {
  for (int i = 0; i < n; i++)
    if (!std::isfinite(ligne[i])) return false;
  return true;
}

static bool matrice_finie(double **m, int n) {
  for (int i = 0; i < n; i++)
    if (!ligne_finie(m[i], n)) return false;
  return true;
}

// Each token's row of the emission table (null for a word with no entry): the caller's
// lookups when given, else looked up here. The rule for rows that emit 1.0 everywhere is
// then applied to each with ligne_emettrice.
static std::vector<const double *> lignes_du_texte(sdg_ht *ht_emis, char **texte, int taille,
                                                   double **lignes_emis) {
  std::vector<const double *> lignes(static_cast<size_t>(taille > 0 ? taille : 0));
  for (int t = 0; t < taille; t++) lignes[t] = lignes_emis != nullptr ? lignes_emis[t] : proba_mot_all_cat(ht_emis, texte[t]);
  return lignes;
}

// lignes rows of colonnes doubles, zero-filled, over one block.
static double **alloue_matrice(size_t lignes, size_t colonnes) {
  double **m = static_cast<double **>(alloue_zeros(lignes, sizeof(double *)));
  double *bloc = static_cast<double *>(alloue_zeros(lignes * colonnes, sizeof(double)));
  for (size_t t = 0; t < lignes; t++) m[t] = bloc + t * colonnes;
  if (lignes == 0) m[0] = bloc;
  return m;
}

static void libere_matrice(double **m) {
  free(m[0]);
  free(m);
}

espace_apprentissage *cree_espace_apprentissage(sdg_ht *ht_emis, char **texte, int taille, int nb_cat) {
  size_t t_max = static_cast<size_t>(taille > 0 ? taille : 0), n = static_cast<size_t>(nb_cat > 0 ? nb_cat : 0);
  espace_apprentissage *e = static_cast<espace_apprentissage *>(alloue_zeros(1, sizeof(espace_apprentissage)));
  e->taille = taille;
  e->nb_cat = nb_cat;
  e->alpha = alloue_matrice(t_max, n);
  e->beta = alloue_matrice(t_max, n);
  e->gamma = alloue_matrice(t_max, n);
  e->alpha_exp = static_cast<int *>(alloue_zeros(t_max, sizeof(int)));
  e->beta_exp = static_cast<int *>(alloue_zeros(t_max, sizeof(int)));
  e->ro = static_cast<double ***>(alloue_zeros(t_max, sizeof(double **)));
  e->lignes_ro = alloue_matrice(t_max * n, n);
  for (size_t t = 0; t < t_max; t++) e->ro[t] = e->lignes_ro + t * n;
  e->ro_lignes = static_cast<unsigned char *>(alloue_zeros(t_max * n, 1));
  e->lignes_emis = static_cast<double **>(alloue_zeros(t_max, sizeof(double *)));
  for (size_t t = 0; t < t_max; t++) e->lignes_emis[t] = proba_mot_all_cat(ht_emis, texte[t]);
  return e;
}

void libere_espace_apprentissage(espace_apprentissage *e) {
  if (e == nullptr) return;
  libere_matrice(e->alpha);
  libere_matrice(e->beta);
  libere_matrice(e->gamma);
  free(e->alpha_exp);
  free(e->beta_exp);
  libere_matrice(e->lignes_ro);
  free(e->ro);
  free(e->ro_lignes);
  free(e->lignes_emis);
  free(e);
}

// Sum over k of alpha[k] x beta[k], increasing k, from 0.
static double normaliseur(const double *alpha, const double *beta, int nb_cat) {
  double p = 0;
  for (int k = 0; k < nb_cat; k++) p = alpha[k] * beta[k] + p;
  return p;
}

void calcule_alpha(double **alpha, int *alpha_exp, sdg_ht *ht_emis, double **t_trans, double *pi, char **texte,
                   int taille, int nb_cat, double **lignes_emis) {
  if (taille < 1 || nb_cat < 1) return;
  bool creux = matrice_finie(t_trans, nb_cat);
  std::vector<const double *> lignes = lignes_du_texte(ht_emis, texte, taille, lignes_emis);
  for (int i = 0; i < nb_cat; i++) alpha[0][i] = pi[i];
  alpha_exp[0] = remet_a_l_echelle(alpha[0], nullptr, nb_cat);
  for (int t = 1; t < taille; t++) {
    const double *b = ligne_emettrice(lignes[t - 1], nb_cat);
    const double *prec = alpha[t - 1];
    double *ligne = alpha[t];
    for (int j = 0; j < nb_cat; j++) ligne[j] = 0;
    // Preceding category outermost: each cell still adds its terms in increasing i.
    for (int i = 0; i < nb_cat; i++) {
      double p = (b != nullptr ? b[i] : 1.0) * prec[i];
      if (p == 0 && creux) continue;
      const double *a = t_trans[i];
      for (int j = 0; j < nb_cat; j++) ligne[j] = a[j] * p + ligne[j];
    }
    alpha_exp[t] = alpha_exp[t - 1] + remet_a_l_echelle(ligne, nullptr, nb_cat);
  }
}

// Trace output gathered in a local block and written with fwrite: the same bytes as
// one printf per item, without printf's cost per item.
typedef struct {
  char octets[1 << 16];
  size_t n;
} tampon_trace;

static void vide_tampon(tampon_trace *tp) {
  if (tp->n > 0) {
    size_t ecrits = fwrite(tp->octets, 1, tp->n, stdout);
    (void)ecrits;  // the traces report no write error
  }
  tp->n = 0;
}

// A piece of text of at most 16 bytes, copied as a whole block (the bytes past n are
// overwritten by what follows).
typedef struct {
  char octets[16];
  size_t n;
} morceau;

// "%i" of v at p; returns the end.
static inline char *ecrit_entier(char *p, int v) {
  char chiffres[12];
  int k = 0;
  unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
  do {
    chiffres[k++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (v < 0) *p++ = '-';
  while (k > 0) *p++ = chiffres[--k];
  return p;
}

// avant, "%i" of v, apres, as one piece (avant and apres short).
static morceau fait_morceau(const char *avant, int v, const char *apres) {
  morceau m;
  m.n = static_cast<size_t>(snprintf(m.octets, sizeof m.octets, "%s%i%s", avant, v, apres));
  return m;
}

// "%f" of the true value stored x 2^e at p; returns the end. Values below 4.9e-7 (most
// of a long text) print "0.000000" without formatting; the rest go through snprintf.
static inline char *ecrit_valeur(char *p, double stocke, int e) {
  bool positif = stocke >= 0 && !std::signbit(stocke);
  if (positif && (stocke == 0 || (e <= -22 && stocke < 1.0))) {
    memcpy(p, "0.000000", 8);
    return p + 8;
  }
  double v = std::ldexp(stocke, e);
  if (v >= 0 && !std::signbit(v) && v < 4.9e-7) {
    memcpy(p, "0.000000", 8);
    return p + 8;
  }
  // "%f" of the largest double is 316 bytes: the caller leaves room for it.
  return p + snprintf(p, 400, "%f", v);
}

// The items "beta(%i,%i)=%f " of one row: debuts[i] (when debuts is given) or avant
// then "%i" of i, then apres, then the value.
static void trace_ligne_beta(tampon_trace *tp, const morceau *debuts, const morceau *avant, const morceau *apres,
                             const double *ligne, int e, int nb_cat) {
  char *p = tp->octets + tp->n;
  char *const limite = tp->octets + sizeof tp->octets - (400 + 3 * sizeof(morceau) + 16);
  for (int i = 0; i < nb_cat; i++) {
    if (p > limite) {
      tp->n = static_cast<size_t>(p - tp->octets);
      vide_tampon(tp);
      p = tp->octets;
    }
    if (debuts != nullptr) {
      memcpy(p, debuts[i].octets, sizeof debuts[i].octets);
      p += debuts[i].n;
    } else {
      memcpy(p, avant->octets, sizeof avant->octets);
      p = ecrit_entier(p + avant->n, i);
    }
    memcpy(p, apres->octets, sizeof apres->octets);
    p = ecrit_valeur(p + apres->n, ligne[i], e);
    *p++ = ' ';
  }
  tp->n = static_cast<size_t>(p - tp->octets);
}

void calcule_beta(double **beta, int *beta_exp, sdg_ht *ht_emis, double **t_trans, char **texte, int taille,
                  int nb_cat, double **lignes_emis) {
  if (taille < 1 || nb_cat < 1) return;
  tampon_trace tampon;
  tampon_trace *tp = &tampon;
  tp->n = 0;
  bool a_fini = matrice_finie(t_trans, nb_cat);
  int *suivants = static_cast<int *>(alloue(nb_cat, sizeof(int)));  // cells of row t+1 that count
  morceau *debuts = static_cast<morceau *>(alloue(nb_cat, sizeof(morceau)));  // "beta(%i" of each category
  for (int i = 0; i < nb_cat; i++) debuts[i] = fait_morceau("beta(", i, "");

  std::vector<const double *> lignes = lignes_du_texte(ht_emis, texte, taille, lignes_emis);
  int fin = taille - 1;
  const double *b = ligne_emettrice(lignes[fin], nb_cat);
  for (int i = 0; i < nb_cat; i++) beta[fin][i] = b != nullptr ? b[i] : 1.0;
  beta_exp[fin] = remet_a_l_echelle(beta[fin], nullptr, nb_cat);
  // Position first in the last row's items, category first in the others.
  morceau tete = fait_morceau("beta(", fin, ","), fin_item = fait_morceau(")", 0, "");
  fin_item.octets[1] = '=';  // ")="
  trace_ligne_beta(tp, nullptr, &tete, &fin_item, beta[fin], beta_exp[fin], nb_cat);
  tp->octets[tp->n++] = '\n';

  for (int t = fin - 1; t >= 0; t--) {
    const double *suiv = beta[t + 1];
    double *ligne = beta[t];
    b = ligne_emettrice(lignes[t], nb_cat);
    bool creux = a_fini && (b == nullptr || ligne_finie(b, nb_cat));
    int nb_suivants = 0;
    for (int j = 0; j < nb_cat; j++) {
      if (!std::isfinite(suiv[j])) creux = false;
      if (suiv[j] != 0) suivants[nb_suivants++] = j;
    }
    if (!creux) {
      nb_suivants = 0;
      for (int j = 0; j < nb_cat; j++) suivants[nb_suivants++] = j;
    }
    for (int i = 0; i < nb_cat; i++) {
      double e = b != nullptr ? b[i] : 1.0;
      double s = 0;
      if (e != 0 || !creux) {
        const double *a = t_trans[i];
        for (int k = 0; k < nb_suivants; k++) {
          int j = suivants[k];
          double p = e * suiv[j];
          s = a[j] * p + s;
        }
      }
      ligne[i] = s;
    }
    beta_exp[t] = beta_exp[t + 1] + remet_a_l_echelle(ligne, nullptr, nb_cat);
    morceau queue = fait_morceau(",", t, ")=");
    trace_ligne_beta(tp, debuts, nullptr, &queue, ligne, beta_exp[t], nb_cat);
  }
  vide_tampon(tp);
  free(debuts);
  free(suivants);
}

void calcule_gamma(double **gamma, double **alpha, double **beta, int taille, int nb_cat) {
  for (int t = 0; t < taille; t++) {
    const double *a = alpha[t], *b = beta[t];
    double p = normaliseur(a, b, nb_cat);
    for (int i = 0; i < nb_cat; i++) gamma[t][i] = a[i] * b[i] / p;
  }
}

void calcule_ro(double ***ro, unsigned char *ro_lignes, sdg_ht *ht_emis, double **t_trans, double **alpha,
                double **beta, int *beta_exp, char **texte, int taille, int nb_cat, double **lignes_emis) {
  bool a_fini = matrice_finie(t_trans, nb_cat);
  std::vector<const double *> lignes = lignes_du_texte(ht_emis, texte, taille, lignes_emis);
  for (int t = 0; t + 1 < taille; t++) {
    const double *al = alpha[t], *suiv = beta[t + 1];
    double p_t = normaliseur(al, beta[t], nb_cat);
    const double *b = ligne_emettrice(lignes[t], nb_cat);
    // A zero p gives a zero cell only when the quotient of 0 is 0.
    bool creux = a_fini && p_t != 0 && !std::isnan(p_t) && ligne_finie(suiv, nb_cat);
    puissance_deux echelle = prepare_puissance(beta_exp[t + 1] - beta_exp[t]);
    unsigned char *marques = ro_lignes + static_cast<size_t>(t) * nb_cat;
    for (int i = 0; i < nb_cat; i++) {
      double *cellules = ro[t][i];
      double p = (b != nullptr ? b[i] : 1.0) * al[i];
      if (p == 0 && creux) {
        // An earlier call may have left values in this row.
        if (marques[i]) {
          memset(cellules, 0, sizeof(double) * nb_cat);
          marques[i] = 0;
        }
        continue;
      }
      const double *a = t_trans[i];
      for (int j = 0; j < nb_cat; j++) cellules[j] = applique(echelle, ((a[j] * p) * suiv[j]) / p_t);
      marques[i] = 1;
    }
  }
}

void new_pi(double *pi, double **gamma, int nb_cat) {
  for (int i = 0; i < nb_cat; i++) pi[i] = gamma[0][i];
}

// "(%i,%i)|" for category i and every t < taille, then a flush; positions[t] holds
// "t)|" (length in its n).
static void trace_categorie(tampon_trace *tp, int i, int taille, const morceau *positions) {
  morceau tete = fait_morceau("(", i, ",");
  char *p = tp->octets + tp->n;
  char *const limite = tp->octets + sizeof tp->octets - 2 * sizeof(morceau);
  for (int t = 0; t < taille; t++) {
    if (p > limite) {
      tp->n = static_cast<size_t>(p - tp->octets);
      vide_tampon(tp);
      p = tp->octets;
    }
    memcpy(p, tete.octets, sizeof tete.octets);
    p += tete.n;
    memcpy(p, positions[t].octets, sizeof positions[t].octets);
    p += positions[t].n;
  }
  tp->n = static_cast<size_t>(p - tp->octets);
  vide_tampon(tp);
  fflush(stdout);
}

// Positions of the text's words, grouped by emission row: an open-addressing table
// from row pointer to the first and last position of that row; suivante[t] is the next
// position with the same row (-1 after the last).
typedef struct {
  const double *ligne;  // null for a free slot
  int premiere, derniere;
  int vu_suivant;  // the slot met before this one in the same chain of the table
} case_index;

static size_t case_de(const double *ligne, size_t masque) {
  uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ligne)) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(h >> 32) & masque;
}

static case_index *trouve_case(case_index *cases, size_t masque, const double *ligne) {
  size_t k = case_de(ligne, masque);
  while (cases[k].ligne != nullptr && cases[k].ligne != ligne) k = (k + 1) & masque;
  return &cases[k];
}

// What new_emis needs for one entry.
typedef struct {
  double **gamma;
  const double *sigma2;
  const double *zero_sur;  // 0 / sigma2, the value of an entry absent from the text
  bool tout_ecrit;         // every sigma2 is non-zero: every value is rewritten
  const uint64_t *masque_ecrit;  // all ones where sigma2 is not 0 (the value is rewritten)
  double *s1;
  case_index *cases;
  size_t masque;
  const int *suivante;
  char **texte;
  int nb_cat;
} contexte_emis;

// A walk along one chain of the table; vus heads the slots of the chain's entries found
// so far (-1 for none).
typedef struct {
  sdg_lcn *pret;     // next link to re-estimate, its row being fetched
  sdg_lcn *suivant;  // the one after, its link being fetched
  int vus;
} curseur;

static inline void prefetch_ligne(const sdg_lcn *m, int nb_cat) {
  const char *v = static_cast<const char *>(m->val);
  for (size_t k = 0; k < sizeof(double) * nb_cat; k += 64) __builtin_prefetch(v + k);
}

static void reestime_entree(const contexte_emis *cx, sdg_lcn *m, int *vus) {
  double *val = static_cast<double *>(m->val);
  int nb_cat = cx->nb_cat;
  int premiere = -1;
  case_index *c = trouve_case(cx->cases, cx->masque, val);
  if (c->ligne != nullptr) {
    premiere = c->premiere;
    c->vu_suivant = *vus;
    *vus = static_cast<int>(c - cx->cases);
  } else {
    // A later link with the key of an earlier one of its chain (lookups find only the
    // first) still takes the positions of that key.
    for (int k = *vus; k >= 0 && premiere < 0; k = cx->cases[k].vu_suivant)
      if (strcmp(cx->texte[cx->cases[k].premiere], m->clef) == 0) premiere = cx->cases[k].premiere;
  }
  const double *sigma2 = cx->sigma2;
  if (premiere >= 0) {
    double *s1 = cx->s1;
    for (int i = 0; i < nb_cat; i++) s1[i] = 0;
    for (int t = premiere; t >= 0; t = cx->suivante[t]) {
      const double *g = cx->gamma[t];
      for (int i = 0; i < nb_cat; i++) s1[i] = s1[i] + g[i];
    }
    for (int i = 0; i < nb_cat; i++)
      if (sigma2[i] != 0) val[i] = s1[i] / sigma2[i];
    return;
  }
  // Not in the text: 0 / sigma2 where sigma2 is not 0. After the first pass the row
  // mostly holds that already; it is then only read, not written back.
  if (cx->tout_ecrit) {
    if (memcmp(val, cx->zero_sur, sizeof(double) * nb_cat) != 0) memcpy(val, cx->zero_sur, sizeof(double) * nb_cat);
    return;
  }
  uint64_t ecart = 0;
  for (int i = 0; i < nb_cat; i++) {
    uint64_t v, z;
    memcpy(&v, &val[i], sizeof v);
    memcpy(&z, &cx->zero_sur[i], sizeof z);
    ecart |= (v ^ z) & cx->masque_ecrit[i];
  }
  if (ecart != 0)
    for (int i = 0; i < nb_cat; i++)
      if (sigma2[i] != 0) val[i] = cx->zero_sur[i];
}

// Chains walked side by side, so that the fetches of their links and rows overlap.
static const int NB_CURSEURS = 16;

void new_emis(sdg_ht *ht_emis, double **gamma, char **texte, int taille, int nb_cat, double **lignes_emis) {
  double *sigma2 = static_cast<double *>(alloue(3 * static_cast<size_t>(nb_cat), sizeof(double)));
  double *s1 = sigma2 + nb_cat, *zero_sur = s1 + nb_cat;
  uint64_t *masque_ecrit = static_cast<uint64_t *>(alloue(nb_cat, sizeof(uint64_t)));
  for (int i = 0; i < nb_cat; i++) sigma2[i] = 0;
  for (int t = 0; t < taille; t++)
    for (int i = 0; i < nb_cat; i++) sigma2[i] = sigma2[i] + gamma[t][i];
  bool tout_ecrit = true;
  for (int i = 0; i < nb_cat; i++) {
    zero_sur[i] = 0.0 / sigma2[i];
    masque_ecrit[i] = sigma2[i] != 0 ? ~uint64_t{0} : 0;
    tout_ecrit = tout_ecrit && sigma2[i] != 0;
  }

  // The position part of the items, formatted once for all categories.
  morceau *positions = static_cast<morceau *>(alloue(static_cast<size_t>(taille), sizeof(morceau)));
  for (int t = 0; t < taille; t++) positions[t] = fait_morceau("", t, ")|");
  tampon_trace tampon;
  tampon.n = 0;
  for (int i = 0; i < nb_cat; i++) trace_categorie(&tampon, i, taille, positions);
  free(positions);

  size_t nb_cases = 16;
  while (nb_cases < 2 * static_cast<size_t>(taille)) nb_cases *= 2;
  case_index *cases = static_cast<case_index *>(alloue(nb_cases, sizeof(case_index)));
  for (size_t k = 0; k < nb_cases; k++) cases[k].ligne = nullptr;
  int *suivante = static_cast<int *>(alloue(static_cast<size_t>(taille) + 1, sizeof(int)));
  contexte_emis cx = {gamma, sigma2,       zero_sur, tout_ecrit, masque_ecrit, s1,
                      cases, nb_cases - 1, suivante, texte,      nb_cat};
  // Rows are found before any value changes; new_emis moves no row.
  std::vector<const double *> lignes = lignes_du_texte(ht_emis, texte, taille, lignes_emis);
  for (int t = 0; t < taille; t++) {
    suivante[t] = -1;
    const double *ligne = lignes[t];
    if (ligne == nullptr) continue;
    case_index *c = trouve_case(cases, cx.masque, ligne);
    if (c->ligne == nullptr) {
      c->ligne = ligne;
      c->premiere = t;
    } else {
      suivante[c->derniere] = t;
    }
    c->derniere = t;
  }

  // Each entry's result depends on its own row and key only, so the chains may be
  // walked in any order; each chain is still walked from its head.
  curseur cur[NB_CURSEURS];
  int actifs = 0, alveole = 0;
  for (;;) {
    for (int k = 0; k < NB_CURSEURS; k++) {
      curseur *c = &cur[k];
      if (k >= actifs || c->pret == nullptr) {
        // Take the next non-empty chain.
        while (alveole < ht_emis->taille && ht_emis->tab[alveole] == nullptr) alveole++;
        if (alveole >= ht_emis->taille) continue;
        if (k >= actifs) actifs = k + 1;
        c->pret = ht_emis->tab[alveole++];
        c->suivant = c->pret->suiv;
        c->vus = -1;
        prefetch_ligne(c->pret, nb_cat);
        if (c->suivant != nullptr) __builtin_prefetch(c->suivant);
        continue;
      }
      reestime_entree(&cx, c->pret, &c->vus);
      c->pret = c->suivant;
      if (c->pret != nullptr) {
        prefetch_ligne(c->pret, nb_cat);
        c->suivant = c->pret->suiv;
        if (c->suivant != nullptr) __builtin_prefetch(c->suivant);
      }
    }
    bool fini = alveole >= ht_emis->taille;
    for (int k = 0; k < actifs && fini; k++) fini = cur[k].pret == nullptr;
    if (fini) break;
  }
  free(suivante);
  free(cases);
  free(masque_ecrit);
  free(sigma2);
}

void new_trans(double **t_trans, double **gamma, double ***ro, const unsigned char *ro_lignes, char **, int taille,
               int nb_cat) {
  double *sigma2 = static_cast<double *>(alloue(nb_cat, sizeof(double)));
  for (int i = 0; i < nb_cat; i++) sigma2[i] = 0;
  for (int t = 0; t < taille; t++)
    for (int i = 0; i < nb_cat; i++) sigma2[i] = sigma2[i] + gamma[t][i];
  // sigma1 is summed in the row itself; a row whose sigma2 is 0 is not touched.
  for (int i = 0; i < nb_cat; i++)
    if (sigma2[i] != 0)
      for (int j = 0; j < nb_cat; j++) t_trans[i][j] = 0;
  for (int t = 0; t < taille; t++) {
    const unsigned char *marques = ro_lignes + static_cast<size_t>(t) * nb_cat;
    for (int i = 0; i < nb_cat; i++) {
      if (!marques[i] || sigma2[i] == 0) continue;  // an unmarked row holds zeros
      double *ligne = t_trans[i];
      const double *r = ro[t][i];
      for (int j = 0; j < nb_cat; j++) ligne[j] = ligne[j] + r[j];
    }
  }
  for (int i = 0; i < nb_cat; i++)
    if (sigma2[i] != 0)
      for (int j = 0; j < nb_cat; j++) t_trans[i][j] = t_trans[i][j] / sigma2[i];
  free(sigma2);
}

void vraisemblance(double **alpha, int *alpha_exp, double **beta, int *beta_exp, int t, int nb_cat,
                   double *mantisse, int *exposant) {
  double s = normaliseur(alpha[t], beta[t], nb_cat);
  if (s == 0) {
    *mantisse = 0;
    *exposant = 0;
    return;
  }
  if (!std::isfinite(s)) {
    *mantisse = s;
    *exposant = 0;
    return;
  }
  int e;
  *mantisse = std::frexp(s, &e);
  *exposant = e + alpha_exp[t] + beta_exp[t];
}
