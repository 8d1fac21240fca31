#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cat.h"
#include "dico.h"
#include "sdg_ht.h"
#include "viterbi.h"

namespace {

typedef std::vector<double> Ligne;
typedef std::vector<Ligne> Matrice;

// A tiny model in the program's own layout, with a copy of its emission rows kept
// aside for the references.
struct Modele {
  int n;
  Ligne pi;
  Matrice trans;
  std::map<std::string, Ligne> mots;
  sdg_ht *emis;
  double **t_trans;

  Modele(const Ligne &pi_, const Matrice &trans_) : n(static_cast<int>(pi_.size())), pi(pi_), trans(trans_) {
    emis = sdg_ht_cree(7);  // few buckets: chains of several words
    t_trans = static_cast<double **>(malloc(sizeof(double *) * n));
    for (int i = 0; i < n; i++) {
      t_trans[i] = static_cast<double *>(calloc(n, sizeof(double)));
      for (int j = 0; j < n; j++) t_trans[i][j] = trans[i][j];
    }
  }
  Modele(const Modele &) = delete;
  Modele &operator=(const Modele &) = delete;
  ~Modele() {
    libere_table_modele(emis);
    for (int i = 0; i < n; i++) free(t_trans[i]);
    free(t_trans);
  }

  void mot(const std::string &m, const Ligne &b) {
    double *val = static_cast<double *>(calloc(n, sizeof(double)));
    for (int j = 0; j < n; j++) val[j] = b[j];
    sdg_ht_insere(emis, strdup(m.c_str()), val);
    mots[m] = b;
  }

  std::vector<int> decode(const std::vector<std::string> &phrase) {
    std::vector<char *> p;
    for (const std::string &m : phrase) p.push_back(const_cast<char *>(m.c_str()));
    int *c = viterbi(pi.data(), emis, t_trans, p.data(), static_cast<int>(p.size()), n);
    std::vector<int> r(c, c + p.size());
    free(c);
    return r;
  }

  // The same decoding through a workspace kept by the caller, on the table's rows.
  std::vector<int> decode_dans(espace_viterbi *e, const std::vector<std::string> &phrase) {
    std::vector<const double *> lignes;
    for (const std::string &m : phrase) lignes.push_back(proba_mot_all_cat(emis, m.c_str()));
    const int *c = viterbi_dans(e, pi.data(), lignes.data(), t_trans, static_cast<int>(lignes.size()), n);
    return std::vector<int>(c, c + phrase.size());
  }

  // Emissions of each token as the decoder must use them: the word's row, or 1.0 for
  // every category when no category can emit the word.
  Matrice emissions(const std::vector<std::string> &phrase) const {
    Matrice e;
    for (const std::string &m : phrase) {
      auto it = mots.find(m);
      bool emis_ok = false;
      if (it != mots.end())
        for (double v : it->second) emis_ok = emis_ok || v > 0;
      e.push_back(emis_ok ? it->second : Ligne(n, 1.0));
    }
    return e;
  }
};

// True when path x is preferred to y among equal scores: lower codes, read from the
// last token back (the decoder settles the last token first, then each predecessor).
bool prefere(const std::vector<int> &x, const std::vector<int> &y) {
  for (size_t k = x.size(); k-- > 0;)
    if (x[k] != y[k]) return x[k] < y[k];
  return false;
}

// Best path over tokens s .. s+L-1 by enumeration of every path, scored in the plain
// order (init x emission first, then transition x score, then emission x score).
double enumere(const Matrice &e, const Ligne &init, const Matrice &a, int s, int L, std::vector<int> *meilleur) {
  int n = static_cast<int>(init.size());
  std::vector<int> c(L, 0);
  double best = -1.0;
  for (;;) {
    double score = e[s][c[0]] * init[c[0]];
    for (int t = 1; t < L; t++) {
      score = a[c[t - 1]][c[t]] * score;
      score = e[s + t][c[t]] * score;
    }
    if (score > best || (score == best && prefere(c, *meilleur))) {
      best = score;
      *meilleur = c;
    }
    int k = 0;
    while (k < L && ++c[k] == n) c[k++] = 0;
    if (k == L) break;
  }
  return best;
}

// Reference for exact arithmetic: the longest prefix with a positive best score is
// decoded by enumeration; the sentence then starts again after it with every category
// equally likely. Empty when even the first token scores 0 everywhere.
std::vector<int> reference_exacte(const Matrice &e, const Ligne &pi, const Matrice &a) {
  int T = static_cast<int>(e.size()), n = static_cast<int>(pi.size());
  std::vector<int> r;
  Ligne init = pi;
  for (int s = 0; s < T;) {
    int L = T - s;
    std::vector<int> c;
    while (L >= 1 && !(enumere(e, init, a, s, L, &c) > 0)) L--;
    if (L == 0) return {};
    r.insert(r.end(), c.begin(), c.end());
    s += L;
    init = Ligne(n, 1.0);
  }
  return r;
}

// Three categories; "a" only under 1, "b" under 0 and 2, "d" only under 2, "z" present
// with all values 0. Transition 2 -> 2 never seen.
const Ligne kPi = {0.125, 0.5, 0.375};
const Matrice kTrans = {{0.5, 0.25, 0.25}, {0.25, 0.25, 0.5}, {0.5, 0.5, 0.0}};

void mots_de_base(Modele &m) {
  m.mot("a", {0, 0.5, 0});
  m.mot("b", {0.5, 0, 0.25});
  m.mot("d", {0, 0, 0.5});
  m.mot("z", {0, 0, 0});
}

struct CasMain {
  const char *nom;
  Ligne pi;
  std::vector<std::string> phrase;
  std::vector<int> attendu;
};

// Expected paths worked out by hand on the model above.
TEST(Viterbi, HandWorkedSentences) {
  const std::vector<CasMain> cas = {
      // One token: the best pi_i x b_i(w_0).
      {"one token, one category", kPi, {"a"}, {1}},
      {"one token, 1/16 against 3/32", kPi, {"b"}, {2}},
      {"one token unknown: pi alone", kPi, {"?"}, {1}},
      {"one token all zero: pi alone", kPi, {"z"}, {1}},
      {"one token the start rules out: the emission decides", {0.5, 0.5, 0}, {"d"}, {2}},
      // Unknown or all-zero word: transitions alone place it, the rest is decoded.
      {"unknown in the middle", kPi, {"a", "?", "b"}, {1, 2, 0}},
      {"all-zero word in the middle", kPi, {"a", "z", "b"}, {1, 2, 0}},
      {"unknown at position 0", kPi, {"?", "b"}, {2, 0}},
      {"all-zero word at position 0", kPi, {"z", "b"}, {2, 0}},
      {"unknown last", kPi, {"a", "?"}, {1, 2}},
      // 2 -> 2 unseen: the row restarts from the best score before it.
      {"unseen transition", kPi, {"d", "d"}, {2, 2}},
      {"unseen transition twice, then decoded", kPi, {"b", "d", "d", "b"}, {0, 2, 2, 0}},
  };
  for (const CasMain &c : cas) {
    Modele m(c.pi, kTrans);
    mots_de_base(m);
    EXPECT_EQ(m.decode(c.phrase), c.attendu) << c.nom;
  }
}

// Equal scores everywhere: the lowest code wins at each back-pointer and in the final
// choice, among the categories that can emit.
TEST(Viterbi, TiesGoToLowestCode) {
  Matrice uniforme(4, Ligne(4, 0.25));
  Modele m(Ligne(4, 0.25), uniforme);
  m.mot("u", {0, 0.5, 0, 0.5});
  m.mot("v", {0, 0, 0.5, 0.5});
  m.mot("w", {0.5, 0.5, 0.5, 0.5});
  EXPECT_EQ(m.decode({"u"}), (std::vector<int>{1}));
  EXPECT_EQ(m.decode({"u", "u", "v"}), (std::vector<int>{1, 1, 2}));
  EXPECT_EQ(m.decode({"v", "u", "u", "v", "v"}), (std::vector<int>{2, 1, 1, 2, 2}));
  EXPECT_EQ(m.decode({"w", "w", "?", "w"}), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(m.decode({"v", "?", "u"}), (std::vector<int>{2, 0, 1}));
}

// Dyadic values with few bits: every product is exact, so the decoder must return the
// best path of an enumeration, equal scores going to the lowest codes. Zeros in every
// table, unknown and all-zero words, unseen transitions (the reference restarts there).
// A model of n categories whose values have few bits (products exact), zeros in every
// table; vocab receives its words: "?" unknown, "z" all zero, w0 .. w3.
std::unique_ptr<Modele> modele_dyadique(std::mt19937 &gen, int n, std::vector<std::string> *vocab) {
  auto dyadique = [&gen](double p_zero) {
    std::uniform_real_distribution<double> u(0, 1);
    return u(gen) < p_zero ? 0.0 : static_cast<double>(1 + gen() % 8) / 8;
  };
  Ligne pi(n);
  for (double &v : pi) v = dyadique(0.2);
  Matrice trans(n, Ligne(n));
  for (Ligne &l : trans)
    for (double &v : l) v = dyadique(0.35);
  auto m = std::make_unique<Modele>(pi, trans);
  *vocab = {"?", "z"};
  m->mot("z", Ligne(n, 0.0));
  for (int k = 0; k < 4; k++) {
    Ligne b(n);
    for (double &v : b) v = dyadique(0.5);
    std::string w = "w" + std::to_string(k);
    m->mot(w, b);
    vocab->push_back(w);
  }
  return m;
}

TEST(Viterbi, MatchesEnumerationOnExactRandomModels) {
  std::mt19937 gen(20240611);
  int compares = 0, relances = 0;
  for (int essai = 0; essai < 400; essai++) {
    int n = 2 + static_cast<int>(gen() % 3);
    std::vector<std::string> vocab;
    std::unique_ptr<Modele> mp = modele_dyadique(gen, n, &vocab);
    Modele &m = *mp;
    const Ligne &pi = m.pi;
    const Matrice &trans = m.trans;
    int T = 1 + static_cast<int>(gen() % 6);
    std::vector<std::string> phrase;
    for (int t = 0; t < T; t++) phrase.push_back(vocab[gen() % vocab.size()]);

    Matrice e = m.emissions(phrase);
    std::vector<int> attendu = reference_exacte(e, pi, trans);
    if (attendu.empty()) continue;  // the first token scores 0 under every category
    EXPECT_EQ(m.decode(phrase), attendu) << "trial " << essai;
    compares++;
    std::vector<int> tout;
    if (!(enumere(e, pi, trans, 0, T, &tout) > 0)) relances++;
  }
  // The fixture must exercise both the plain case and the restart.
  EXPECT_GT(compares, 300);
  EXPECT_GT(relances, 30);
}

// One workspace for sentences in turn longer and shorter, of more and fewer categories
// than the one before: each must get the path of the enumeration, as a fresh decoding.
TEST(Viterbi, WorkspaceKeptOverSentencesOfAnySize) {
  struct Taille {
    int n, T;
  };
  const std::vector<Taille> tailles = {{2, 5}, {4, 2}, {3, 9}, {5, 1}, {2, 12}, {5, 7}, {4, 8}, {3, 3}, {3, 3}};
  std::mt19937 gen(31337);
  espace_viterbi espace;
  initialise_espace_viterbi(&espace);
  for (const Taille &t : tailles) {
    std::vector<std::string> vocab;
    std::unique_ptr<Modele> m = modele_dyadique(gen, t.n, &vocab);
    std::vector<int> attendu;
    std::vector<std::string> phrase;
    while (attendu.empty()) {  // a sentence whose first token can score
      phrase.clear();
      for (int k = 0; k < t.T; k++) phrase.push_back(vocab[gen() % vocab.size()]);
      attendu = reference_exacte(m->emissions(phrase), m->pi, m->trans);
    }
    EXPECT_EQ(m->decode_dans(&espace, phrase), attendu) << t.n << " categories, " << t.T << " tokens";
    oublie_emissions_viterbi(&espace);  // the next model is another one
  }
  libere_espace_viterbi(&espace);
}

// One workspace over many sentences of one model, words repeated within and across
// them (so rows are taken from what the workspace remembers), among them a word whose
// row has no positive value and an unknown one: every path is the enumeration's. Then
// rows are rewritten in place and the workspace told to forget: the new values decide.
TEST(Viterbi, WorkspaceRemembersRowsOverManySentences) {
  std::mt19937 gen(4242);
  std::vector<std::string> vocab;
  std::unique_ptr<Modele> m = modele_dyadique(gen, 4, &vocab);
  espace_viterbi espace;
  initialise_espace_viterbi(&espace);
  auto essaie = [&](int phrases, const char *quand) {
    int compares = 0;
    for (int k = 0; k < phrases; k++) {
      std::vector<std::string> phrase;
      int T = 1 + static_cast<int>(gen() % 7);
      for (int t = 0; t < T; t++) phrase.push_back(vocab[gen() % vocab.size()]);
      std::vector<int> attendu = reference_exacte(m->emissions(phrase), m->pi, m->trans);
      if (attendu.empty()) continue;
      EXPECT_EQ(m->decode_dans(&espace, phrase), attendu) << quand << ", sentence " << k;
      compares++;
    }
    EXPECT_GT(compares, phrases / 3) << quand;
  };
  essaie(300, "first model");
  // The rows move their positive cells and w1 loses every one: lists kept from before
  // would name the wrong cells.
  const std::vector<std::pair<std::string, Ligne>> nouvelles = {
      {"w0", {0, 0.25, 0, 0.75}}, {"w1", {0, 0, 0, 0}}, {"w2", {0.5, 0, 0, 0}}, {"z", {0, 0, 0.5, 0}}};
  for (const auto &[mot, b] : nouvelles) {
    double *ligne = proba_mot_all_cat(m->emis, mot.c_str());
    ASSERT_NE(ligne, nullptr);
    for (int j = 0; j < m->n; j++) ligne[j] = b[j];
    m->mots[mot] = b;
  }
  oublie_emissions_viterbi(&espace);
  essaie(300, "rows rewritten");
  libere_espace_viterbi(&espace);
}

// Rows 0 .. T-1 against the plain recursion computed here on a model whose values use
// every bit: each delta row is that row times a power of two that puts its largest
// value in [0.5, 1), bit for bit, and psi is the plain one.
TEST(Viterbi, RowsArePlainScoresTimesAPowerOfTwo) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(0.01, 1.0);
  const int n = 6;
  Ligne pi(n);
  for (double &v : pi) v = u(gen);
  Matrice trans(n, Ligne(n));
  for (Ligne &l : trans)
    for (double &v : l) v = gen() % 4 == 0 ? 0.0 : u(gen);
  Modele m(pi, trans);
  std::vector<std::string> phrase;
  for (int k = 0; k < 8; k++) {
    Ligne b(n, 0.0);
    for (int c = 0; c < 1 + k % 3; c++) b[(k + 2 * c) % n] = u(gen);
    std::string w = "w" + std::to_string(k);
    m.mot(w, b);
    phrase.push_back(w);
  }
  phrase.insert(phrase.begin() + 4, "?");
  const int T = static_cast<int>(phrase.size());
  Matrice e = m.emissions(phrase);

  Matrice plain(T, Ligne(n));
  std::vector<std::vector<int>> psi_plain(T, std::vector<int>(n, 0));
  for (int i = 0; i < n; i++) plain[0][i] = e[0][i] * pi[i];
  for (int t = 1; t < T; t++)
    for (int j = 0; j < n; j++) {
      double max = -1.0;
      for (int i = 0; i < n; i++) {
        double p = plain[t - 1][i];
        p = trans[i][j] * p;
        p = e[t][j] * p;
        if (p > max) {
          max = p;
          psi_plain[t][j] = i;
        }
      }
      plain[t][j] = max;
    }

  std::vector<double> bloc(T * n, -7.0);
  std::vector<int> bloc_psi(T * n, -7);
  std::vector<double *> delta(T);
  std::vector<int *> psi(T);
  for (int t = 0; t < T; t++) {
    delta[t] = &bloc[t * n];
    psi[t] = &bloc_psi[t * n];
  }
  std::vector<char *> p;
  for (const std::string &w : phrase) p.push_back(const_cast<char *>(w.c_str()));
  initialise_delta(pi.data(), m.emis, p.data(), delta.data(), n);
  calcule_delta(delta.data(), m.emis, m.t_trans, psi.data(), p.data(), T, n);

  for (int t = 0; t < T; t++) {
    double max = 0;
    for (double v : plain[t]) max = std::max(max, v);
    ASSERT_GT(max, 0) << "row " << t << " of the fixture must not be all zero";
    int k;
    frexp(max, &k);
    for (int j = 0; j < n; j++) {
      EXPECT_EQ(delta[t][j], ldexp(plain[t][j], -k)) << "t=" << t << " j=" << j;
      if (t > 0) {
        EXPECT_EQ(psi[t][j], psi_plain[t][j]) << "t=" << t << " j=" << j;
      }
    }
  }
}

// 1500 tokens: the plain products fall far below the smallest double, yet the decoder
// must return the best path of a log-space recursion. The fixture's decisions are
// checked to be clear-cut in log space, so rounding cannot decide them.
TEST(Viterbi, LongSentenceMatchesLogSpace) {
  std::mt19937 gen(99);
  std::uniform_real_distribution<double> u(0.02, 0.5);
  const int n = 5, T = 1500;
  Ligne pi(n);
  for (double &v : pi) v = u(gen);
  Matrice trans(n, Ligne(n));
  for (Ligne &l : trans)
    for (double &v : l) v = u(gen);
  Modele m(pi, trans);
  std::vector<std::string> vocab = {"?"};
  for (int k = 0; k < 12; k++) {
    Ligne b(n, 0.0);
    int nb = 1 + static_cast<int>(gen() % 3);
    for (int c = 0; c < nb; c++) b[gen() % n] = u(gen);
    std::string w = "w" + std::to_string(k);
    m.mot(w, b);
    vocab.push_back(w);
  }
  std::vector<std::string> phrase;
  for (int t = 0; t < T; t++) phrase.push_back(t % 97 == 50 ? "?" : vocab[1 + gen() % 12]);
  Matrice e = m.emissions(phrase);

  const double moins_inf = -INFINITY;
  auto lg = [](double x) { return x > 0 ? std::log(x) : -INFINITY; };
  Matrice ld(T, Ligne(n));
  std::vector<std::vector<int>> arg(T, std::vector<int>(n, 0));
  double ecart_min = INFINITY;
  for (int i = 0; i < n; i++) ld[0][i] = lg(e[0][i]) + lg(pi[i]);
  for (int t = 1; t < T; t++)
    for (int j = 0; j < n; j++) {
      double best = moins_inf, second = moins_inf;
      for (int i = 0; i < n; i++) {
        double v = ld[t - 1][i] + lg(trans[i][j]) + lg(e[t][j]);
        if (v > best) {
          second = best;
          best = v;
          arg[t][j] = i;
        } else if (v > second) {
          second = v;
        }
      }
      ld[t][j] = best;
      if (best != moins_inf && second != moins_inf) ecart_min = std::min(ecart_min, best - second);
    }
  std::vector<int> attendu(T);
  Ligne fin = ld[T - 1];
  for (int i = 1; i < n; i++)
    if (fin[i] > fin[attendu[T - 1]]) attendu[T - 1] = i;
  std::sort(fin.begin(), fin.end());
  ecart_min = std::min(ecart_min, fin[n - 1] - fin[n - 2]);
  for (int t = T - 1; t > 0; t--) attendu[t - 1] = arg[t][attendu[t]];
  ASSERT_GT(ecart_min, 1e-9);

  // Unscaled, the best path scores 0: plain products could not have found it.
  double plain = e[0][attendu[0]] * pi[attendu[0]];
  for (int t = 1; t < T; t++) plain = e[t][attendu[t]] * (trans[attendu[t - 1]][attendu[t]] * plain);
  ASSERT_EQ(plain, 0.0);

  EXPECT_EQ(m.decode(phrase), attendu);
}

}  // namespace

// One workspace decodes a 3-category model, then a 5-category one whose rows lie at the
// same addresses, without being told to forget: the change of category count alone must
// make it scan the rows again (the lists of positive codes it kept name 3 categories).
TEST(Viterbi, ChangeOfCategoryCountForgetsRememberedRows) {
  double ligne[5];  // every token's row, in both models
  espace_viterbi espace;
  initialise_espace_viterbi(&espace);
  struct Cas {
    Ligne pi;
    Matrice trans;
    Ligne b;
  };
  const std::vector<Cas> cas = {
      {{0.5, 0.25, 0.25}, {{0.5, 0.25, 0.25}, {0.25, 0.5, 0.25}, {0.25, 0.25, 0.5}}, {0.5, 0, 0.25}},
      // 1 and 3 emit now, and 3 -> 3 is the strong transition.
      {{0.25, 0.125, 0.25, 0.25, 0.125},
       {{0.5, 0, 0.25, 0.25, 0},
        {0.125, 0.125, 0.125, 0.5, 0.125},
        {0.5, 0, 0.25, 0.25, 0},
        {0, 0.125, 0, 0.875, 0},
        {0.25, 0.25, 0.25, 0.25, 0}},
       {0.25, 0.5, 0.25, 0.5, 0}},
  };
  for (const Cas &c : cas) {
    int n = static_cast<int>(c.pi.size());
    for (int j = 0; j < n; j++) ligne[j] = c.b[j];
    std::vector<const double *> rangs_trans;
    for (const Ligne &l : c.trans) rangs_trans.push_back(l.data());
    const int T = 6;
    std::vector<const double *> lignes(T, ligne);
    std::vector<int> attendu = reference_exacte(Matrice(T, c.b), c.pi, c.trans);
    ASSERT_FALSE(attendu.empty());
    // Twice: the second sentence is decoded from what the first one left remembered.
    for (int fois = 0; fois < 2; fois++) {
      const int *chemin = viterbi_dans(&espace, c.pi.data(), lignes.data(), rangs_trans.data(), T, n);
      EXPECT_EQ(std::vector<int>(chemin, chemin + T), attendu) << n << " categories, sentence " << fois;
    }
  }
  libere_espace_viterbi(&espace);
}
