// Re-estimation checked against computations written here: the plain arithmetic of the
// passes (dense loops, no rescaling, no skipped terms, printf traces), a brute-force
// enumeration of all category paths, and a log-space reference for long texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "baum_welsh.h"
#include "sdg_ht.h"

namespace {

typedef std::vector<double> ligne;
typedef std::vector<ligne> matrice;

// A model as written in a test: entries inserted in order (a repeated key makes a
// second link, as sdg_ht_insere does), then owned copies in a table.
struct description {
  // The name only labels failures. alveoles is the bucket count given to sdg_ht_cree, so 1 forces
  // every entry into a single chain. The number of categories is the size of pi, and each row of
  // entrees and trans must hold at least that many values.
  const char *nom;
  int alveoles;
  std::vector<std::pair<std::string, ligne>> entrees;
  matrice trans;
  ligne pi;
  std::vector<std::string> texte;
};

// Owns a mutable copy of a description, laid out in the raw arrays that the tested functions take.
// Tests declare it before the treillis built over its table, so the treillis is destroyed first.
struct modele {
  int n = 0;
  sdg_ht *ht = nullptr;
  // These are the same pointers the table holds as keys, kept here to name entries by index. They
  // are released with the table's lists, not through this vector.
  std::vector<char *> cles;
  std::vector<double *> lignes;  // one per entry, in insertion order
  double **trans = nullptr;
  double *pi = nullptr;

  explicit modele(const description &d) {
    n = static_cast<int>(d.pi.size());
    ht = sdg_ht_cree(d.alveoles);
    // Insertion order is kept in cles and lignes because a lookup by key reaches just one of two
    // links that share it. With the index, two models built from one description can be compared
    // entry by entry.
    for (const auto &[cle, valeurs] : d.entrees) {
      char *c = strdup(cle.c_str());
      double *v = static_cast<double *>(malloc(sizeof(double) * n));
      for (int i = 0; i < n; i++) v[i] = valeurs[i];
      cles.push_back(c);
      lignes.push_back(v);
      // The table and lignes share the array v. A test that writes to lignes[k] therefore changes
      // the emissions the lookups see, and a re-estimation through the table shows up in lignes.
      sdg_ht_insere(ht, c, v);
    }
    trans = static_cast<double **>(malloc(sizeof(double *) * n));
    for (int i = 0; i < n; i++) {
      trans[i] = static_cast<double *>(malloc(sizeof(double) * n));
      for (int j = 0; j < n; j++) trans[i][j] = d.trans[i][j];
    }
    pi = static_cast<double *>(malloc(sizeof(double) * n));
    for (int i = 0; i < n; i++) pi[i] = d.pi[i];
  }
  ~modele() {
    // The loop reads ht->taille and ht->tab, so it has to run before sdg_ht_detruit. The value
    // rows are freed afterwards through lignes, once each, even when a key was inserted twice.
    for (int b = 0; b < ht->taille; b++) lcn_detruit_liste(ht->tab[b]);  // frees the keys
    sdg_ht_detruit(ht);
    for (double *v : lignes) free(v);
    for (int i = 0; i < n; i++) free(trans[i]);
    free(trans);
    free(pi);
  }
  // The destructor frees raw pointers, so a member-wise copy would free the same table and arrays
  // twice.
  modele(const modele &) = delete;
  modele &operator=(const modele &) = delete;
};

// The text and the training workspace over it. memo false: the functions are handed no
// emission rows nor new_emis state and look the tokens up themselves.
struct treillis {
  int t_max, n;
  std::vector<char *> texte;
  espace_apprentissage *e;
  // From here to emis the members are views into the workspace e and are released with it. alpha
  // and beta are rescaled: the true value at position t is alpha[t][i] x 2^alpha_exp[t], with one
  // exponent for the whole row, and likewise for beta.
  double **alpha, **beta, **gamma, ***ro;
  reserve_ro *reserve;
  int *alpha_exp, *beta_exp;
  double **lignes_emis;
  etat_emis *emis;

  treillis(const std::vector<std::string> &mots, const modele &m, bool memo = true)
      : t_max(static_cast<int>(mots.size())), n(m.n) {
    // The vector is filled completely before its data pointer goes to the workspace, since a later
    // push_back could move the array.
    for (const auto &w : mots) texte.push_back(strdup(w.c_str()));
    e = cree_espace_apprentissage("texte", m.ht, texte.data(), t_max, n);
    alpha = e->alpha;
    beta = e->beta;
    gamma = e->gamma;
    ro = e->ro;
    reserve = e->reserve;
    alpha_exp = e->alpha_exp;
    beta_exp = e->beta_exp;
    // The workspace has both members in either case. Passing null through these two fields is what
    // sends the tested functions down their lookup path.
    lignes_emis = memo ? e->lignes_emis : nullptr;
    emis = memo ? e->emis : nullptr;
  }
  ~treillis() {
    // The workspace was built over these token strings, so it is released before they are freed.
    libere_espace_apprentissage(e);
    for (char *w : texte) free(w);
  }
  treillis(const treillis &) = delete;
  treillis &operator=(const treillis &) = delete;
  char **mots() { return texte.data(); }
};

// --- Plain arithmetic of the passes, written from their definitions. ---

// b_i(w): the table's first link for w; a word with no entry or only zeros emits 1.0.
double b_simple(sdg_ht *ht, const char *w, int i, int n) {
  // A zero is an impossibility only when another category can emit the word. The row {0.5, 0, 0}
  // gives 0 for category 1, while {0, 0, 0} gives 1.0 for all three, so that such a word does not
  // bring the whole text down to probability 0. A NaN in the row is not equal to 0 and keeps the
  // row in use.
  const double *v = static_cast<const double *>(sdg_ht_recherche(ht, w));
  bool muet = v == nullptr;
  if (!muet) {
    muet = true;
    for (int k = 0; k < n; k++) muet = muet && v[k] == 0;
  }
  return muet ? 1.0 : v[i];
}

// Results of one plain pass. simple_alpha and simple_beta come first, simple_posteriors reads
// both, and simple_nouveau_modele reads the posteriors. Each function resets what it fills, so one
// object serves several passes.
struct simple {
  matrice alpha, beta, gamma;
  std::vector<matrice> ro;
  std::string trace_beta, trace_emis;
};

// alpha[t][j] covers the words before t but not the word at t, whose emission is counted in
// beta[t]. Their product thus counts each emission once. With pi = {0.5, 0.5}, a first word
// emitting {0.5, 0.25} and transitions {0.5, 0.25} into category 0, alpha[1][0] = 0.5 x 0.25 +
// 0.25 x 0.125 = 0.15625.
void simple_alpha(simple &s, sdg_ht *ht, double **a, const double *pi, const std::vector<std::string> &w, int n) {
  int t_max = static_cast<int>(w.size());
  s.alpha.assign(t_max, ligne(n, 0));
  for (int i = 0; i < n; i++) s.alpha[0][i] = pi[i];
  for (int t = 1; t < t_max; t++)
    for (int j = 0; j < n; j++) {
      s.alpha[t][j] = 0;
      for (int i = 0; i < n; i++) {
        // The grouping matters: emission times alpha first, then the transition, then the running
        // sum. Another order could round differently and break the bit-for-bit comparison.
        double p = b_simple(ht, w[t - 1].c_str(), i, n) * s.alpha[t - 1][i];
        s.alpha[t][j] = a[i][j] * p + s.alpha[t][j];
      }
    }
}

void simple_beta(simple &s, sdg_ht *ht, double **a, const std::vector<std::string> &w, int n) {
  int t_max = static_cast<int>(w.size());
  // A %f of the largest double prints over 300 digits before the point, hence the generous size.
  char item[512];
  s.beta.assign(t_max, ligne(n, 0));
  s.trace_beta.clear();
  for (int i = 0; i < n; i++) {
    s.beta[t_max - 1][i] = b_simple(ht, w[t_max - 1].c_str(), i, n);
    // Indices are printed as position then category here, but as category then position in the
    // loop below. With two tokens, beta(1,0) therefore appears twice, meaning position 1 of
    // category 0 first and position 0 of category 1 later. The expected traces depend on both
    // orders.
    snprintf(item, sizeof item, "beta(%i,%i)=%f ", t_max - 1, i, s.beta[t_max - 1][i]);
    s.trace_beta += item;
  }
  s.trace_beta += "\n";
  // Each row needs the row after it, so the walk goes from the end. A one-token text skips the
  // loop and its trace stops after the first line.
  for (int t = t_max - 2; t >= 0; t--)
    for (int i = 0; i < n; i++) {
      s.beta[t][i] = 0;
      for (int j = 0; j < n; j++) {
        double p = b_simple(ht, w[t].c_str(), i, n) * s.beta[t + 1][j];
        s.beta[t][i] = a[i][j] * p + s.beta[t][i];
      }
      snprintf(item, sizeof item, "beta(%i,%i)=%f ", i, t, s.beta[t][i]);
      s.trace_beta += item;
    }
}

// In exact arithmetic the sum is the same at every t. Rounding can make it differ slightly, which
// is why the posteriors divide by the sum of their own position and not by one shared value.
double simple_p(const simple &s, int t, int n) {
  double p = 0;
  for (int k = 0; k < n; k++) p = p + s.alpha[t][k] * s.beta[t][k];
  return p;
}

void simple_posteriors(simple &s, sdg_ht *ht, double **a, const std::vector<std::string> &w, int n) {
  int t_max = static_cast<int>(w.size());
  s.gamma.assign(t_max, ligne(n, 0));
  for (int t = 0; t < t_max; t++) {
    double p = simple_p(s, t, n);
    // With a text of probability 0 this is 0 / 0, and the resulting NaN is kept: the tested code
    // has to give NaN in the same cells.
    for (int i = 0; i < n; i++) s.gamma[t][i] = s.alpha[t][i] * s.beta[t][i] / p;
  }
  s.ro.assign(t_max, matrice(n, ligne(n, 0)));
  // The last position has no following token, so its ro cells keep the zeros assigned above. For
  // the others, the cells of row i add up to gamma[t][i], apart from rounding.
  for (int t = 0; t + 1 < t_max; t++) {
    double pt = simple_p(s, t, n);
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) {
        double p = b_simple(ht, w[t].c_str(), i, n) * s.alpha[t][i];
        s.ro[t][i][j] = ((a[i][j] * p) * s.beta[t + 1][j]) / pt;
      }
  }
}

// Overwrites m from gamma and ro alone, so the order of the three parts does not affect the
// values. Both posteriors must have been computed from the old model before this call.
void simple_nouveau_modele(simple &s, modele &m, const std::vector<std::string> &w) {
  int n = m.n, t_max = static_cast<int>(w.size());
  for (int i = 0; i < n; i++) m.pi[i] = s.gamma[0][i];
  s.trace_emis.clear();
  char item[64];
  for (int i = 0; i < n; i++)
    for (int t = 0; t < t_max; t++) {
      snprintf(item, sizeof item, "(%i,%i)|", i, t);
      s.trace_emis += item;
    }
  // The walk goes over links, not over looked-up keys, so both links of a repeated key are
  // rewritten. A word absent from the text gets s1 = 0 and so drops to 0 in each category that has
  // mass.
  for (int b = 0; b < m.ht->taille; b++)
    for (sdg_lcn *l = m.ht->tab[b]; l != nullptr; l = l->suiv) {
      double *val = static_cast<double *>(l->val);
      for (int i = 0; i < n; i++) {
        double s1 = 0, s2 = 0;
        for (int t = 0; t < t_max; t++) {
          if (strcmp(w[t].c_str(), l->clef) == 0) s1 = s1 + s.gamma[t][i];
          s2 = s2 + s.gamma[t][i];
        }
        // A category without mass keeps its old value instead of becoming 0 / 0. A NaN sum differs
        // from 0, so it passes the test and spreads NaN to the entry.
        if (s2 != 0) val[i] = s1 / s2;
      }
    }
  // s2 includes the last position although ro is zero there. A row therefore adds up to less than
  // 1 when its category has mass on the last token, and to 0 when the text has one token.
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      double s1 = 0, s2 = 0;
      for (int t = 0; t < t_max; t++) {
        s1 = s1 + s.ro[t][i][j];
        s2 = s2 + s.gamma[t][i];
      }
      if (s2 != 0) m.trans[i][j] = s1 / s2;
    }
}

// --- Helpers. ---

bool memes_bits(double x, double y) {
  // Any two NaNs count as equal, whatever their sign or payload. Everything else is compared by
  // its bits, which also tells 0.0 from -0.0, unlike ==.
  if (std::isnan(x) && std::isnan(y)) return true;
  uint64_t a, b;
  memcpy(&a, &x, 8);
  memcpy(&b, &y, 8);
  return a == b;
}

// A macro and not a function, so that a failure is reported at the line of the caller.
#define EXPECT_BITS(x, y, ou) EXPECT_TRUE(memes_bits((x), (y))) << ou << ": " << (x) << " vs " << (y)

// The default j of -1 leaves the third index out, so one helper labels both two- and
// three-dimensional cells.
std::string lieu(const char *quoi, int t, int i, int j = -1) {
  return std::string(quoi) + "[" + std::to_string(t) + "][" + std::to_string(i) + "]" +
         (j >= 0 ? "[" + std::to_string(j) + "]" : "");
}

// Runs a code function that prints and returns what it printed (flushing first when
// asked: only new_emis flushes by itself).
template <typename F>
std::string capture(F f, bool vider = true) {
  // Googletest allows one stdout capture at a time, so f must not call capture itself.
  testing::internal::CaptureStdout();
  f();
  if (vider) fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// Both passes run inside one capture. Since the result is compared with the beta trace alone,
// anything printed by calcule_alpha would fail the test.
void passes_code(treillis &l, modele &m, std::string *trace) {
  *trace = capture([&] {
    calcule_alpha(l.alpha, l.alpha_exp, m.ht, m.trans, m.pi, l.mots(), l.t_max, m.n, l.lignes_emis);
    calcule_beta(l.beta, l.beta_exp, m.ht, m.trans, l.mots(), l.t_max, m.n, l.lignes_emis);
  });
}

// Needs the alpha and beta left by passes_code for the same model. calcule_ro must run before
// new_emis and new_trans, because it reads the emissions and transitions that these two overwrite.
std::string reestime_code(treillis &l, modele &m) {
  calcule_gamma(l.gamma, l.alpha, l.beta, l.t_max, m.n);
  calcule_ro(l.ro, l.reserve, m.ht, m.trans, l.alpha, l.beta, l.beta_exp, l.mots(), l.t_max, m.n, l.lignes_emis);
  new_pi(m.pi, l.gamma, m.n);
  std::string trace = capture([&] { new_emis(m.ht, l.gamma, l.mots(), l.t_max, m.n, l.emis); }, false);
  new_trans(m.trans, l.gamma, l.ro, l.reserve, l.mots(), l.t_max, m.n);
  return trace;
}

void compare_modeles(const modele &code, const modele &ref, const std::string &ou) {
  for (int i = 0; i < code.n; i++) EXPECT_BITS(code.pi[i], ref.pi[i], ou + " pi " + std::to_string(i));
  for (size_t e = 0; e < code.lignes.size(); e++)
    for (int i = 0; i < code.n; i++)
      EXPECT_BITS(code.lignes[e][i], ref.lignes[e][i], ou + " emission " + code.cles[e] + " " + std::to_string(i));
  for (int i = 0; i < code.n; i++)
    for (int j = 0; j < code.n; j++) EXPECT_BITS(code.trans[i][j], ref.trans[i][j], ou + " " + lieu("trans", i, j));
}

// Every result of the code against the plain arithmetic, pass after pass.
void compare_au_simple(const description &d, int nb_passes, bool memo) {
  // The two models start equal and are then re-estimated separately, never brought back together,
  // so a difference of one bit in an early pass can also surface in later ones.
  modele m_code(d), m_ref(d);
  treillis l(d.texte, m_code, memo);
  int n = m_code.n, t_max = static_cast<int>(d.texte.size());
  simple s;
  // Runs one more forward and backward pass than re-estimations. The last round checks the
  // likelihood of the final model and leaves at the break.
  for (int passe = 0; passe <= nb_passes; passe++) {
    std::string ou = std::string(d.nom) + " pass " + std::to_string(passe);
    std::string trace;
    passes_code(l, m_code, &trace);
    simple_alpha(s, m_ref.ht, m_ref.trans, m_ref.pi, d.texte, n);
    simple_beta(s, m_ref.ht, m_ref.trans, d.texte, n);
    EXPECT_EQ(trace, s.trace_beta) << ou;
    for (int t = 0; t < t_max; t++)
      for (int i = 0; i < n; i++) {
        // Scaling by a power of two is exact as long as the result stays in the normal range, so
        // undoing it must give the very bits of the unscaled arithmetic.
        EXPECT_BITS(std::ldexp(l.alpha[t][i], l.alpha_exp[t]), s.alpha[t][i], ou + " " + lieu("alpha", t, i));
        EXPECT_BITS(std::ldexp(l.beta[t][i], l.beta_exp[t]), s.beta[t][i], ou + " " + lieu("beta", t, i));
      }
    // Position 1 exists only from two tokens on; a single token has to be measured at 0.
    int pos = t_max > 1 ? 1 : 0;
    double mant;
    int ex;
    vraisemblance(l.alpha, l.alpha_exp, l.beta, l.beta_exp, pos, n, &mant, &ex);
    double p = simple_p(s, pos, n);
    // Three cases are told apart: an impossible text must give exactly 0 with exponent 0, a finite
    // value must split as frexp does, and otherwise only a NaN mantissa is required. For example
    // 0.1484375 splits into 0.59375 x 2^-2.
    if (p == 0) {
      EXPECT_EQ(mant, 0.0) << ou;
      EXPECT_EQ(ex, 0) << ou;
    } else if (std::isfinite(p)) {
      int e_ref;
      double m_ref_v = std::frexp(p, &e_ref);
      EXPECT_BITS(mant, m_ref_v, ou + " likelihood mantissa");
      EXPECT_EQ(ex, e_ref) << ou;
    } else {
      EXPECT_TRUE(std::isnan(mant)) << ou;
    }
    if (passe == nb_passes) break;

    std::string trace_emis = reestime_code(l, m_code);
    simple_posteriors(s, m_ref.ht, m_ref.trans, d.texte, n);
    for (int t = 0; t < t_max; t++)
      for (int i = 0; i < n; i++) {
        EXPECT_BITS(l.gamma[t][i], s.gamma[t][i], ou + " " + lieu("gamma", t, i));
        for (int j = 0; j < n; j++) EXPECT_BITS(l.ro[t][i][j], s.ro[t][i][j], ou + " " + lieu("ro", t, i, j));
      }
    simple_nouveau_modele(s, m_ref, d.texte);
    EXPECT_EQ(trace_emis, s.trace_emis) << ou;
    compare_modeles(m_code, m_ref, ou);
  }
}

// No transition is 0 and each row adds up to 1, so in the cases that use it zeros can come only
// from the emissions.
const matrice TRANS3 = {{0.5, 0.3, 0.2}, {0.1, 0.6, 0.3}, {0.4, 0.25, 0.35}};

// Small models whose plain arithmetic stays in range, each aimed at a rule.
std::vector<description> cas_simples() {
  // RoHoldsRowsOnlyWhereTheTokenCanBeEmitted takes element 0 of this list, so the sparse case has
  // to stay first.
  std::vector<description> cas;
  cas.push_back({"sparse words",
                 7,
                 {{"le", {0.5, 0, 0}}, {"chat", {0, 0.3, 0.1}}, {"dort", {0, 0.2, 0.6}}, {"vite", {0.1, 0, 0.3}},
                  {"autre", {0.4, 0.5, 0}}},
                 TRANS3,
                 {0.2, 0.5, 0.3},
                 {"le", "chat", "dort", "vite", "le", "chat", "le", "dort", "vite", "vite", "chat", "le"}});
  // Both "inconnu" and "vide" emit 1.0 at first. "vide" has a link and occurs in the text, so the
  // first re-estimation gives it real values, while "inconnu" has none and goes on emitting 1.0.
  // "rien" never occurs and falls to 0.
  cas.push_back({"unknown word and all-zero entry",
                 3,
                 {{"le", {0.5, 0, 0.2}}, {"chat", {0, 0.3, 0.1}}, {"vide", {0, 0, 0}}, {"rien", {0.5, 0.7, 0.7}}},
                 TRANS3,
                 {0.3, 0.3, 0.4},
                 {"le", "inconnu", "chat", "vide", "le", "chat", "inconnu"}});
  // Category 2 emits no word of the text and no category leads to it: no posterior
  // mass, so its emission values and its transition row must stay.
  cas.push_back({"category without mass",
                 5,
                 {{"le", {0.5, 0.4, 0}}, {"chat", {0.5, 0.6, 0}}, {"ailleurs", {0, 0, 1}}},
                 {{0.5, 0.5, 0}, {0.3, 0.7, 0}, {0.2, 0.2, 0.6}},
                 {0.5, 0.5, 0},
                 {"le", "chat", "chat", "le", "chat"}});
  // A repeated key: lookups find the newer link, re-estimation rewrites both.
  cas.push_back({"repeated key and one bucket",
                 1,
                 {{"le", {0.2, 0.3, 0.1}}, {"chat", {0.3, 0.1, 0.5}}, {"le", {0.6, 0, 0.2}}, {"x", {0.1, 0.1, 0.1}}},
                 TRANS3,
                 {0.2, 0.5, 0.3},
                 {"le", "chat", "le", "le", "chat"}});
  cas.push_back({"one token", 3, {{"le", {0.5, 0.1, 0}}, {"chat", {0, 0.3, 0.1}}}, TRANS3, {0.2, 0.5, 0.3}, {"le"}});
  // Each category emits 1.0 here, so the likelihood is just the sum of pi, and the only entry of
  // the table is a word the text does not contain.
  cas.push_back({"one unknown token", 3, {{"le", {0.5, 0.1, 0}}}, TRANS3, {0.2, 0.5, 0.3}, {"ailleurs"}});
  // A transition that the text needs is 0: likelihood 0, posteriors 0 / 0.
  cas.push_back({"impossible text",
                 3,
                 {{"le", {1, 0, 0}}, {"chat", {0, 1, 0}}},
                 {{0.5, 0, 0.5}, {0.5, 0.5, 0}, {0.3, 0.3, 0.4}},
                 {1, 0, 0},
                 {"le", "chat", "le"}});
  // Values that are not finite make 0 x inf = NaN: no term may be left out then.
  cas.push_back({"infinite emission",
                 3,
                 {{"le", {0.5, INFINITY, 0}}, {"chat", {0, 0.3, 0.1}}},
                 {{0.5, 0, 0.5}, {0, 0.5, 0.5}, {0.3, 0.3, 0.4}},
                 {0.5, 0, 0.5},
                 {"chat", "le", "chat"}});
  cas.push_back({"NaN transition",
                 3,
                 {{"le", {0.5, 0, 0.2}}, {"chat", {0, 0.3, 0.1}}},
                 {{0.5, 0.3, 0.2}, {0.1, NAN, 0.3}, {0.4, 0.25, 0.35}},
                 {0.2, 0.5, 0.3},
                 {"le", "chat", "le"}});
  // Eleven categories, so that codes have two digits in the traces.
  description large = {"two-digit codes", 13, {}, matrice(11, ligne(11)), ligne(11, 1.0 / 11), {}};
  // These rows do not add up to exactly 1. The comparison does not need it, since both sides apply
  // the same arithmetic to the same numbers.
  for (int i = 0; i < 11; i++)
    for (int j = 0; j < 11; j++) large.trans[i][j] = (1 + (i * 7 + j * 3) % 5) / 33.0 + (i == j ? 0.01 : 0);
  // Each word gets one or two categories: m0 has 0.3 in category 0 and 0.2 in category 2. For w =
  // 5 both indices are 5, so the second assignment wins and m5 holds a single 0.2.
  for (int w = 0; w < 9; w++) {
    ligne v(11, 0);
    v[w] = 0.3;
    v[(w * 5 + 2) % 11] = 0.2;
    large.entrees.push_back({"m" + std::to_string(w), v});
  }
  // A step of 4 modulo 9 visits all nine words before repeating: 0, 4, 8, 3, 7, 2, 6, 1, 5. The 14
  // tokens use each word at least once.
  for (int t = 0; t < 14; t++) large.texte.push_back("m" + std::to_string((t * 4) % 9));
  cas.push_back(large);
  return cas;
}

TEST(BaumWelch, MatchesPlainArithmeticBitForBit) {
  for (const description &d : cas_simples())
    for (bool memo : {true, false}) {
      SCOPED_TRACE(std::string(d.nom) + (memo ? " (rows given)" : " (rows looked up)"));
      compare_au_simple(d, 3, memo);
    }
}

// --- Brute force over every path. ---

struct enumeration {
  double vraisemblance = 0;
  matrice gamma;
  std::vector<matrice> xi;
};

// Probabilities of all n^T paths, with every product formed from scratch.
enumeration enumere(const modele &m, const std::vector<std::string> &w) {
  // The cost grows as n^T, so the text must stay short: 3 categories and 7 tokens already make
  // 2187 paths.
  int n = m.n, t_max = static_cast<int>(w.size());
  enumeration e;
  e.gamma.assign(t_max, ligne(n, 0));
  e.xi.assign(t_max, matrice(n, ligne(n, 0)));
  std::vector<int> c(t_max, 0);
  for (;;) {
    // The path's full probability is added to the one gamma cell per position and the one xi cell
    // per step that it goes through. The division by the total comes at the end.
    double p = m.pi[c[0]] * b_simple(m.ht, w[0].c_str(), c[0], n);
    for (int t = 1; t < t_max; t++) p *= m.trans[c[t - 1]][c[t]] * b_simple(m.ht, w[t].c_str(), c[t], n);
    e.vraisemblance += p;
    for (int t = 0; t < t_max; t++) e.gamma[t][c[t]] += p;
    for (int t = 0; t + 1 < t_max; t++) e.xi[t][c[t]][c[t + 1]] += p;
    // c counts like an odometer whose first digit moves fastest. With n = 3, {2, 2, 0} wraps two
    // digits and becomes {0, 0, 1}. When every digit wraps, k reaches t_max and the enumeration is
    // complete.
    int k = 0;
    while (k < t_max && ++c[k] == n) c[k++] = 0;
    if (k == t_max) break;
  }
  for (int t = 0; t < t_max; t++)
    for (int i = 0; i < n; i++) {
      e.gamma[t][i] /= e.vraisemblance;
      for (int j = 0; j < n; j++) e.xi[t][i][j] /= e.vraisemblance;
    }
  return e;
}

void expect_proche(double x, double ref, const std::string &ou) {
  // The tolerance is absolute for references up to 1 and relative above.
  EXPECT_NEAR(x, ref, 1e-13 * std::max(1.0, std::fabs(ref))) << ou;
}

TEST(BaumWelch, TwoPassesAgreeWithEveryPathEnumerated) {
  description d = {"enumerated",
                   5,
                   {{"le", {0.5, 0.1, 0}}, {"chat", {0, 0.3, 0.4}}, {"dort", {0.2, 0.2, 0.3}}, {"loin", {0.1, 0, 0.2}}},
                   TRANS3,
                   {0.2, 0.5, 0.3},
                   {"le", "chat", "dort", "inconnu", "chat", "le", "dort"}};
  modele m(d);
  treillis l(d.texte, m);
  int n = m.n, t_max = static_cast<int>(d.texte.size());
  double precedente = 0;
  for (int passe = 0; passe < 2; passe++) {
    SCOPED_TRACE("pass " + std::to_string(passe));
    std::string trace;
    passes_code(l, m, &trace);
    // The enumeration reads the model, so it must be done before reestime_code replaces it. In the
    // second round it starts from the model the code itself produced.
    enumeration e = enumere(m, d.texte);
    double mant;
    int ex;
    vraisemblance(l.alpha, l.alpha_exp, l.beta, l.beta_exp, 1, n, &mant, &ex);
    EXPECT_GE(mant, 0.5);
    EXPECT_LT(mant, 1.0);
    double v = std::ldexp(mant, ex);
    // The ratio is compared, not the values: the likelihood of seven tokens is small, and an
    // absolute tolerance would say little about it.
    expect_proche(v / e.vraisemblance, 1.0, "likelihood");
    EXPECT_GT(v, precedente) << "a pass must not lower the likelihood";
    precedente = v;

    // The new model from the enumerated posteriors.
    ligne pi(n), sigma_t(n, 0), sigma(n, 0);
    // sigma adds the mass of category i over all positions, and sigma_t leaves out the last one.
    // The code divides transitions by the first, which is why the row sums checked below are
    // sigma_t / sigma.
    for (int i = 0; i < n; i++) {
      pi[i] = e.gamma[0][i];
      for (int t = 0; t < t_max; t++) {
        sigma[i] += e.gamma[t][i];
        if (t + 1 < t_max) sigma_t[i] += e.gamma[t][i];
      }
    }
    // Entries follow the order of m.lignes. "loin" is not in the text, so its expected emissions
    // are all 0.
    std::vector<ligne> emis(m.lignes.size(), ligne(n, 0));
    for (size_t k = 0; k < m.lignes.size(); k++)
      for (int i = 0; i < n; i++) {
        double s1 = 0;
        for (int t = 0; t < t_max; t++)
          if (d.texte[t] == m.cles[k]) s1 += e.gamma[t][i];
        emis[k][i] = s1 / sigma[i];
      }
    matrice trans(n, ligne(n, 0));
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) {
        double s1 = 0;
        for (int t = 0; t + 1 < t_max; t++) s1 += e.xi[t][i][j];
        trans[i][j] = s1 / sigma[i];
      }

    reestime_code(l, m);
    for (int t = 0; t < t_max; t++) {
      double somme = 0;
      for (int i = 0; i < n; i++) {
        expect_proche(l.gamma[t][i], e.gamma[t][i], lieu("gamma", t, i));
        somme += l.gamma[t][i];
      }
      EXPECT_NEAR(somme, 1.0, 4e-16 * n) << "gamma row " << t;
    }
    for (int i = 0; i < n; i++) expect_proche(m.pi[i], pi[i], "pi");
    for (size_t k = 0; k < m.lignes.size(); k++)
      for (int i = 0; i < n; i++) expect_proche(m.lignes[k][i], emis[k][i], std::string("emission ") + m.cles[k]);
    for (int i = 0; i < n; i++) {
      double somme = 0;
      for (int j = 0; j < n; j++) {
        expect_proche(m.trans[i][j], trans[i][j], lieu("trans", i, j));
        somme += m.trans[i][j];
      }
      // A row sums to the share of its mass before the last token.
      expect_proche(somme, sigma_t[i] / sigma[i], "trans row sum");
    }
  }
}

// With dyadic values every product and sum is exact: the sum of alpha x beta is the
// same double at every position, and equals the enumerated probability.
TEST(BaumWelch, ForwardBackwardIdentityAtEveryPosition) {
  // pi is a multiple of 2^-2, and emissions and transitions are multiples of 2^-3. A path over six
  // tokens is then a multiple of 2^-(2 + 18 + 15) = 2^-35, and sums below 1 of such numbers fit in
  // the 53 bits of a double.
  description d = {"dyadic",
                   3,
                   {{"a", {0.5, 0.25, 0}}, {"b", {0.25, 0.5, 0.125}}, {"c", {0, 0.125, 0.5}}},
                   {{0.5, 0.25, 0.25}, {0.25, 0.5, 0.25}, {0.125, 0.375, 0.5}},
                   {0.5, 0.25, 0.25},
                   {"a", "b", "c", "b", "a", "c"}};
  modele m(d);
  treillis l(d.texte, m);
  std::string trace;
  passes_code(l, m, &trace);
  double ref = enumere(m, d.texte).vraisemblance;
  for (int t = 0; t < l.t_max; t++) {
    double s = 0;
    for (int i = 0; i < m.n; i++)
      s += std::ldexp(l.alpha[t][i], l.alpha_exp[t]) * std::ldexp(l.beta[t][i], l.beta_exp[t]);
    EXPECT_BITS(s, ref, "position " + std::to_string(t));
    double mant;
    int ex;
    vraisemblance(l.alpha, l.alpha_exp, l.beta, l.beta_exp, t, m.n, &mant, &ex);
    EXPECT_BITS(std::ldexp(mant, ex), ref, "likelihood at " + std::to_string(t));
  }
}

// --- Long text: the plain arithmetic underflows, a log-space reference does not. ---

double log_somme(const std::vector<double> &x) {
  // Factoring out the largest term keeps the exponentials in range. For {-1000, -1000} a direct
  // exp gives 0, whereas here s = 2 and the result is -1000 + log 2. When every term is -infinity
  // the early return avoids subtracting two infinities, which would give NaN.
  double m = -INFINITY;
  for (double v : x) m = std::max(m, v);
  if (m == -INFINITY) return m;
  double s = 0;
  for (double v : x) s += std::exp(v - m);
  return m + std::log(s);
}

TEST(BaumWelch, LongTextMatchesLogSpaceReference) {
  const int n = 4, t_max = 3000;
  description d = {"long",
                   101,
                   {{"w0", {0.4, 0.1, 0, 0}}, {"w1", {0.3, 0, 0.2, 0}}, {"w2", {0, 0.5, 0.3, 0.1}},
                    {"w3", {0.3, 0.4, 0.5, 0.2}}, {"w4", {0, 0, 0, 0.7}}, {"absent", {0, 0, 0, 0}}},
                   {{0.4, 0.3, 0.2, 0.1}, {0.1, 0.5, 0.2, 0.2}, {0.25, 0.25, 0.25, 0.25}, {0.3, 0.1, 0.1, 0.5}},
                   {0.25, 0.25, 0.25, 0.25},
                   {}};
  // A fixed seed and unsigned wrap-around give the same text on every run. k comes from the high
  // bits, since the low bits of such a generator repeat quickly. Of its 11 values, two map to each
  // of w0 to w4 and the last one to a word with no entry.
  uint32_t x = 12345;
  for (int t = 0; t < t_max; t++) {
    x = x * 1103515245u + 12345u;
    int k = (x >> 16) % 11;
    d.texte.push_back(k < 10 ? "w" + std::to_string(k % 5) : "nulle_part");
  }
  modele m(d), m_simple(d);
  treillis l(d.texte, m);

  // Plain doubles: the probability of the text is 0 (and its trace is all that prints).
  simple s;
  simple_alpha(s, m_simple.ht, m_simple.trans, m_simple.pi, d.texte, n);
  simple_beta(s, m_simple.ht, m_simple.trans, d.texte, n);
  // Confirms that the text is long enough for the plain sum to underflow; otherwise the test would
  // not exercise the rescaling.
  ASSERT_EQ(simple_p(s, 1, n), 0.0);

  // Log-space forward and backward of the model before the pass.
  auto lb = [&](const std::string &w, int i) { return std::log(b_simple(m.ht, w.c_str(), i, n)); };
  matrice la(t_max, ligne(n)), lbe(t_max, ligne(n));
  for (int i = 0; i < n; i++) la[0][i] = std::log(m.pi[i]);
  for (int t = 1; t < t_max; t++)
    for (int j = 0; j < n; j++) {
      std::vector<double> termes;
      for (int i = 0; i < n; i++) termes.push_back(std::log(m.trans[i][j]) + lb(d.texte[t - 1], i) + la[t - 1][i]);
      la[t][j] = log_somme(termes);
    }
  for (int i = 0; i < n; i++) lbe[t_max - 1][i] = lb(d.texte[t_max - 1], i);
  for (int t = t_max - 2; t >= 0; t--)
    for (int i = 0; i < n; i++) {
      std::vector<double> termes;
      for (int j = 0; j < n; j++) termes.push_back(std::log(m.trans[i][j]) + lb(d.texte[t], i) + lbe[t + 1][j]);
      lbe[t][i] = log_somme(termes);
    }
  std::vector<double> termes;
  // Position 1 is used because the code's likelihood is taken there too. The same total then
  // normalises all the reference posteriors.
  for (int i = 0; i < n; i++) termes.push_back(la[1][i] + lbe[1][i]);
  double log_v = log_somme(termes);
  matrice g(t_max, ligne(n));
  for (int t = 0; t < t_max; t++)
    for (int i = 0; i < n; i++) g[t][i] = std::exp(la[t][i] + lbe[t][i] - log_v);
  // The sums run over all positions and must be complete before the transitions and emissions
  // below divide by them.
  ligne sigma(n, 0);
  for (int t = 0; t < t_max; t++)
    for (int i = 0; i < n; i++) sigma[i] += g[t][i];
  matrice trans(n, ligne(n, 0));
  for (int t = 0; t + 1 < t_max; t++)
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++)
        trans[i][j] +=
            std::exp(la[t][i] + lb(d.texte[t], i) + std::log(m.trans[i][j]) + lbe[t + 1][j] - log_v) / sigma[i];
  std::vector<ligne> emis(m.lignes.size(), ligne(n, 0));
  for (size_t k = 0; k < m.lignes.size(); k++)
    for (int t = 0; t < t_max; t++)
      if (d.texte[t] == m.cles[k])
        for (int i = 0; i < n; i++) emis[k][i] += g[t][i] / sigma[i];

  std::string trace;
  passes_code(l, m, &trace);
  EXPECT_EQ(trace, s.trace_beta) << "the trace prints the true values, 0.000000 where plain values underflow";
  double mant;
  int ex;
  vraisemblance(l.alpha, l.alpha_exp, l.beta, l.beta_exp, 1, n, &mant, &ex);
  EXPECT_GE(mant, 0.5);
  EXPECT_LT(mant, 1.0);
  double log_code = std::log(mant) + ex * std::log(2.0);
  // The smallest positive double is 2^-1074, so a value under 2^-1100 can be held only as a
  // mantissa with a separate exponent.
  EXPECT_LT(log_code, -1100 * std::log(2.0)) << "far below the smallest double";
  EXPECT_NEAR(log_code, log_v, 1e-12 * std::fabs(log_v));
  for (int t = 0; t < t_max; t++) {
    double s_t = 0;
    // The stored values are multiplied as they are, and the two exponents of the position are
    // added back in log space. Applying them first would underflow.
    for (int i = 0; i < n; i++) s_t = s_t + l.alpha[t][i] * l.beta[t][i];
    double log_t = std::log(s_t) + (l.alpha_exp[t] + l.beta_exp[t]) * std::log(2.0);
    ASSERT_NEAR(log_t, log_v, 1e-12 * std::fabs(log_v)) << "position " << t;
  }

  reestime_code(l, m);
  // The relative part does the real work. The tiny absolute term gives some room when the
  // reference is 0 or close to the bottom of the range.
  auto relatif = [](double a, double b) { return std::fabs(a - b) <= 1e-10 * std::fabs(b) + 1e-300; };
  for (int t = 0; t < t_max; t++)
    for (int i = 0; i < n; i++) ASSERT_TRUE(relatif(l.gamma[t][i], g[t][i])) << lieu("gamma", t, i);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      EXPECT_TRUE(relatif(m.trans[i][j], trans[i][j])) << lieu("trans", i, j) << m.trans[i][j] << " " << trans[i][j];
  for (size_t k = 0; k < m.lignes.size(); k++)
    for (int i = 0; i < n; i++)
      EXPECT_TRUE(relatif(m.lignes[k][i], emis[k][i])) << "emission " << m.cles[k] << " " << i;
}

// --- Exact output of the traces. ---

TEST(BaumWelch, TracesByteForByte) {
  description d = {"tiny",
                   3,
                   {{"a", {0.5, 0.25}}, {"b", {0.25, 0.5}}},
                   {{0.5, 0.5}, {0.25, 0.75}},
                   {0.5, 0.5},
                   {"a", "b"}};
  modele m(d);
  treillis l(d.texte, m);
  std::string trace;
  passes_code(l, m, &trace);
  // beta(0,0) = 0.5 x (0.5 x 0.25) + 0.5 x (0.5 x 0.5); beta(1,0) = 0.25 x (0.25 x 0.25) + 0.75 x (0.25 x 0.5).
  EXPECT_EQ(trace, "beta(1,0)=0.250000 beta(1,1)=0.500000 \nbeta(0,0)=0.187500 beta(1,0)=0.109375 ");
  // new_emis reads gamma, so it is filled first; its values do not appear in the trace, which
  // lists only category and position.
  calcule_gamma(l.gamma, l.alpha, l.beta, 2, 2);
  // Captured without a flush from the test: new_emis flushes after each category.
  std::string emis = capture([&] { new_emis(m.ht, l.gamma, l.mots(), 2, 2, l.emis); }, false);
  EXPECT_EQ(emis, "(0,0)|(0,1)|(1,0)|(1,1)|");

  description un = d;
  // With the text cut to "b", only the first trace line remains, and it ends with its newline.
  un.texte = {"b"};
  modele m1(un);
  treillis l1(un.texte, m1);
  passes_code(l1, m1, &trace);
  EXPECT_EQ(trace, "beta(0,0)=0.250000 beta(0,1)=0.500000 \n");
}

// --- One token: no transition to count. ---

TEST(BaumWelch, OneTokenText) {
  description d = {"one", 3, {{"a", {0.5, 0.25, 0}}}, {{0.5, 0.5, 0}, {0.25, 0.75, 0}, {0.1, 0.2, 0.7}},
                   {0.5, 0.25, 0.25}, {"a"}};
  modele m(d);
  treillis l(d.texte, m);
  std::string trace;
  passes_code(l, m, &trace);
  double mant;
  int ex;
  vraisemblance(l.alpha, l.alpha_exp, l.beta, l.beta_exp, 0, 3, &mant, &ex);
  // The sum is 0.25 + 0.0625 = 0.3125, the third category adding nothing. The posteriors are then
  // 0.8, 0.2 and 0, which explains the kept and replaced values below.
  EXPECT_EQ(std::ldexp(mant, ex), 0.5 * 0.5 + 0.25 * 0.25);
  reestime_code(l, m);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_EQ(l.ro[0][i][j], 0.0);
  // Rows 0 and 1 had mass at the only position: 0 / gamma. Row 2 had none: kept.
  EXPECT_EQ(m.trans[0][0], 0.0);
  EXPECT_EQ(m.trans[1][1], 0.0);
  EXPECT_EQ(m.trans[2][0], 0.1);
  EXPECT_EQ(m.trans[2][2], 0.7);
  EXPECT_EQ(m.lignes[0][0], 1.0);
  EXPECT_EQ(m.lignes[0][1], 1.0);
  EXPECT_EQ(m.lignes[0][2], 0.0) << "a category without mass keeps its value";
}

// --- ro keeps every cell right when its non-zero rows move between calls. ---

TEST(BaumWelch, RoCellsFollowChangingEmissions) {
  description d = {"moving",
                   3,
                   {{"le", {0.5, 0.2, 0}}, {"chat", {0, 0.3, 0.4}}, {"vide", {0, 0, 0}}},
                   TRANS3,
                   {0.2, 0.5, 0.3},
                   {"le", "chat", "vide", "le", "chat", "le"}};
  modele m(d), m_ref(d);
  treillis l(d.texte, m);
  int n = m.n, t_max = l.t_max;
  // Three models in turn over the same ro: categories of a word drop to 0, an all-zero
  // entry gains values, then a word loses every value (and so emits 1.0 everywhere).
  std::vector<std::vector<std::pair<int, ligne>>> changements = {
      {},
      {{0, {0, 0.2, 0}}, {2, {0.3, 0, 0.1}}},
      {{1, {0, 0, 0}}, {2, {0, 0, 0}}},
      {{0, {0.5, 0.2, 0.1}}, {1, {0.1, 0, 0.4}}}};
  // The changes add up: each model starts from the values left by the one before, and new_emis is
  // never called here, so the emissions are exactly those the test sets.
  for (size_t etape = 0; etape < changements.size(); etape++) {
    SCOPED_TRACE("model " + std::to_string(etape));
    // Values are written into the existing arrays of both models, so the links of the table see
    // them without a new insertion.
    for (const auto &[k, v] : changements[etape])
      for (int i = 0; i < n; i++) m.lignes[k][i] = m_ref.lignes[k][i] = v[i];
    std::string trace;
    passes_code(l, m, &trace);
    calcule_gamma(l.gamma, l.alpha, l.beta, t_max, n);
    calcule_ro(l.ro, l.reserve, m.ht, m.trans, l.alpha, l.beta, l.beta_exp, l.mots(), t_max, n, l.lignes_emis);
    simple s;
    simple_alpha(s, m_ref.ht, m_ref.trans, m_ref.pi, d.texte, n);
    simple_beta(s, m_ref.ht, m_ref.trans, d.texte, n);
    simple_posteriors(s, m_ref.ht, m_ref.trans, d.texte, n);
    for (int t = 0; t < t_max; t++)
      for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) EXPECT_BITS(l.ro[t][i][j], s.ro[t][i][j], lieu("ro", t, i, j));
    // new_trans writes to a copy so that m.trans stays at TRANS3 and both models enter the next
    // step with the same transitions.
    double **copie = static_cast<double **>(malloc(sizeof(double *) * n));
    for (int i = 0; i < n; i++) {
      copie[i] = static_cast<double *>(malloc(sizeof(double) * n));
      memcpy(copie[i], m.trans[i], sizeof(double) * n);
    }
    new_trans(copie, l.gamma, l.ro, l.reserve, l.mots(), t_max, n);
    for (int i = 0; i < n; i++) {
      double s2 = 0;
      for (int t = 0; t < t_max; t++) s2 = s2 + s.gamma[t][i];
      for (int j = 0; j < n; j++) {
        double s1 = 0;
        for (int t = 0; t < t_max; t++) s1 = s1 + s.ro[t][i][j];
        // No guard against a zero s2 is needed: in each of the four models every category can emit
        // some token of the text and so has mass.
        EXPECT_BITS(copie[i][j], s1 / s2, lieu("trans", i, j));
      }
      free(copie[i]);
    }
    free(copie);
  }
}

}  // namespace

namespace {

// new_emis with its state across calls whose posteriors change which categories have
// mass: rows of words absent from the text are left alone only while they hold what the
// plain rewrite gives; a key repeated in the chain takes the key's positions.
TEST(BaumWelch, EmissionStateFollowsChangingPosteriors) {
  description d = {"state",
                   1,
                   {{"a", {0.5, 0.2, 0.1}}, {"b", {0.1, 0.3, 0.2}}, {"a", {0.2, 0.1, 0.4}}, {"c", {0.2, 0.4, 0.3}}},
                   TRANS3,
                   {0.2, 0.5, 0.3},
                   {"a", "x", "a", "a"}};
  modele m(d), ref(d);
  treillis l(d.texte, m);
  const int n = 3, t_max = 4;
  // Per call, the posteriors of each position: category 1 without mass, then with mass,
  // then a NaN in category 2, then as the first again.
  std::vector<matrice> suite = {
      {{0.5, 0, 0.5}, {0.25, 0, 0.75}, {1, 0, 0}, {0.5, 0, 0.5}},
      {{0.5, 0.25, 0.25}, {0.25, 0.5, 0.25}, {0.125, 0.5, 0.375}, {0.5, 0.5, 0}},
      {{0.5, 0.25, NAN}, {0.25, 0.5, 0.25}, {0.125, 0.5, 0.375}, {0.5, 0.5, 0}},
      {{0.5, 0, 0.5}, {0.25, 0, 0.75}, {1, 0, 0}, {0.5, 0, 0.5}},
  };
  for (size_t k = 0; k < suite.size(); k++) {
    SCOPED_TRACE("call " + std::to_string(k));
    // The posteriors are written by hand, without any forward or backward pass, to choose exactly
    // which categories have mass in each call.
    for (int t = 0; t < t_max; t++)
      for (int i = 0; i < n; i++) l.gamma[t][i] = suite[k][t][i];
    capture([&] { new_emis(m.ht, l.gamma, l.mots(), t_max, n, l.emis); }, false);
    // ref lives through all the calls, so a value kept for lack of mass is the one left by the
    // previous call. In the third call the NaN reaches category 2 of every entry, even of absent
    // words. In the fourth, "b" and "c" must return from NaN to 0 / 1.75 = 0.
    for (size_t e = 0; e < ref.lignes.size(); e++)
      for (int i = 0; i < n; i++) {
        double s1 = 0, s2 = 0;
        for (int t = 0; t < t_max; t++) {
          if (d.texte[t] == ref.cles[e]) s1 = s1 + suite[k][t][i];
          s2 = s2 + suite[k][t][i];
        }
        if (s2 != 0) ref.lignes[e][i] = s1 / s2;
        EXPECT_BITS(m.lignes[e][i], ref.lignes[e][i], std::string("entry ") + std::to_string(e) + " " + ref.cles[e] +
                                                          " category " + std::to_string(i));
      }
  }
}

}  // namespace

namespace {

// ro takes storage only for rows that can hold a non-zero value: a row of the plain
// computation with a non-zero cell has a row of its own; any other row of its own
// belongs to a category that emits the token; every other row is the shared zeros.
TEST(BaumWelch, RoHoldsRowsOnlyWhereTheTokenCanBeEmitted) {
  // "le" occurs 4 times with one possible category, the other words 8 times with two each, so 4 +
  // 16 = 20 of the 36 pairs of token and category can be emitted at the start.
  description d = cas_simples()[0];  // sparse words
  modele m(d), m_ref(d);
  treillis l(d.texte, m);
  int n = m.n, t_max = l.t_max;
  simple s;
  for (int passe = 0; passe < 3; passe++) {
    SCOPED_TRACE("pass " + std::to_string(passe));
    std::string trace;
    passes_code(l, m, &trace);
    simple_alpha(s, m_ref.ht, m_ref.trans, m_ref.pi, d.texte, n);
    simple_beta(s, m_ref.ht, m_ref.trans, d.texte, n);
    simple_posteriors(s, m_ref.ht, m_ref.trans, d.texte, n);
    reestime_code(l, m);
    simple_nouveau_modele(s, m_ref, d.texte);
    size_t propres = 0;
    for (int t = 0; t < t_max; t++)
      for (int i = 0; i < n; i++) {
        // Owning a row is judged by address, not by content: a row of its own may still hold only
        // zeros, as at the last position.
        bool propre = l.ro[t][i] != l.reserve->zeros;
        propres += propre;
        bool non_nulle = false;
        for (int j = 0; j < n; j++) non_nulle = non_nulle || s.ro[t][i][j] != 0;
        if (non_nulle) {
          EXPECT_TRUE(propre) << lieu("ro", t, i);
        }
        if (propre) {
          EXPECT_NE(b_simple(m_ref.ht, d.texte[t].c_str(), i, n), 0.0) << lieu("ro", t, i);
        }
        // The marks are one flat array, row t starting at t x n. The cast makes the product in
        // size_t, so it cannot overflow an int.
        EXPECT_EQ(propre, l.reserve->marques[static_cast<size_t>(t) * n + i] != 0) << lieu("ro", t, i);
      }
    for (int j = 0; j < n; j++) EXPECT_EQ(l.reserve->zeros[j], 0.0) << "the shared row is never written";
    // lignes_tenues may exceed the rows in use in this pass, so only an upper bound is required of
    // it here.
    EXPECT_LE(propres, l.reserve->lignes_tenues);
    EXPECT_LT(l.reserve->lignes_tenues, static_cast<size_t>(t_max) * n) << "fewer rows than T x N";
  }
}

}  // namespace
