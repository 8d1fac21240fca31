/*
 * Exercises three functions on small hand-made models: affiche_tables, checked against its exact
 * printed text, and proba_alpha and proba_beta, checked against sums worked out independently. A
 * local model owns the emission hash table and the transition rows and hands both over as raw
 * pointers, so it has to outlive every call that uses them. The grid tests redirect standard
 * output around the call and compare whole strings, so padding and line order count. The
 * probability tests run both functions on the same sentence and move from exact equality on dyadic
 * values to a relative tolerance on random ones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "cat.h"
#include "divers.h"
#include "sdg_ht.h"

namespace {

// A hand-made model: emission rows keyed by word, transition rows as row pointers.
struct modele {
  int nb_cat;
  sdg_ht *emis;
  std::vector<std::vector<double>> lignes;
  // Points into the rows of lignes, so it is valid only until lignes is next assigned.
  std::vector<double *> trans;

  explicit modele(int n) : nb_cat(n), emis(sdg_ht_cree(1000)) {}
  ~modele() {
    libere_table_modele(emis);
  }
  // A copy would keep trans pointing into the source's rows, and both destructors would release
  // the same emission table.
  modele(const modele &) = delete;
  modele &operator=(const modele &) = delete;

  // The word and its row are allocated on the heap for the table, so callers may pass literals and
  // temporaries. probas must hold at least nb_cat values, since nothing checks its size.
  void mot(const char *m, const std::vector<double> &probas) {
    double *val = static_cast<double *>(malloc(sizeof(double) * nb_cat));
    for (int c = 0; c < nb_cat; c++) val[c] = probas[c];
    sdg_ht_insere(emis, strdup(m), val);
  }
  // The rows are copied first and the pointers taken from that copy, so a temporary argument is
  // fine. A second call replaces the table, and pointers obtained earlier from t() must not be
  // used after it.
  void transitions(const std::vector<std::vector<double>> &t) {
    lignes = t;
    trans.clear();
    for (auto &l : lignes) trans.push_back(l.data());
  }
  // Null when no row was given: data() of an empty vector need not be null, and the grids take
  // null as a table to leave out.
  double **t() { return trans.empty() ? nullptr : trans.data(); }
  // An absent word counts as probability 0 in every category, which the expected sums rely on.
  double b(const char *m, int c) const {
    const double *v = static_cast<const double *>(sdg_ht_recherche(emis, m));
    return v == nullptr ? 0.0 : v[c];
  }
};

std::string grilles(sdg_ht *emis, double **trans, int col, int nb_cat) {
  // Text still buffered from before would otherwise be written after the redirection and end up in
  // the captured string.
  fflush(stdout);
  testing::internal::CaptureStdout();
  affiche_tables(emis, trans, col, nb_cat);
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// The three-category model shown in the documentation of the grids.
void modele_exemple(modele *m) {
  m->transitions({{0.5, 0.25, 0.25}, {0, 1, 0}, {0.001, 0.099, 0.9}});
  m->mot("<s>", {0, 0, 1});
  m->mot("the", {0.06, 0, 0});
  m->mot("Fulton", {0, 0.0004, 0});
  m->mot("County", {0, 0.25, 0});
}

// Cells are percentages: 0 prints bare, exactly 1 prints 100, values below 10 take two decimals
// (0.001 gives 0.10) and larger ones a single decimal (0.25 gives 25.0).
const char *const lignes_transition =
    "Table transition (*100):\n"
    "  | 0  | 1  | 2  |\n"
    " 0|50.0|25.0|25.0|\n"
    " 1|   0| 100|   0|\n"
    " 2|0.10|9.90|90.0|\n"
    "  | 0  | 1  | 2  |\n";
// The five words are the same whatever the model holds, and labels are cut to three characters.
// "</s>" has no entry in the example model, hence its row of zeros. Unlike in the transition grid,
// exactly 1 prints here as 100.0.
const char *const lignes_emission =
    "Table d'emission partielle (*100): <s>,the,Fulton,County,</s>,\n"
    "<s>   0|   0|100.0|\n"
    "the6.00|   0|   0|\n"
    "Ful   0|0.04|   0|\n"
    "Cou   0|25.0|   0|\n"
    "</s   0|   0|   0|\n";

TEST(AfficheTables, ExampleAndEitherTableLeftOut) {
  modele m(3);
  modele_exemple(&m);
  struct {
    bool emis, trans;
    std::string attendu;
  } cas[] = {
      {true, true, std::string("de 0 a 3\n") + lignes_transition + lignes_emission},
      {false, true, std::string("de 0 a 3\n") + lignes_transition},
      {true, false, std::string("de 0 a 3\n") + lignes_emission},
  };
  for (const auto &c : cas) {
    SCOPED_TRACE(testing::Message() << "emis " << c.emis << " trans " << c.trans);
    EXPECT_EQ(grilles(c.emis ? m.emis : nullptr, c.trans ? m.t() : nullptr, 1, 3), c.attendu);
  }
}

TEST(AfficheTables, BlockBounds) {
  // The block width is nb_cat / col rounded up, so col is an upper limit on the number of blocks:
  // 10 categories with col 6 give a width of 2 and five blocks, and with col 3 a width of 4 and a
  // last block of only 2.
  struct {
    int nb_cat, col;
    const char *attendu;
  } cas[] = {
      {10, 1, "de 0 a 10\n"},
      {10, 2, "de 0 a 5\nde 5 a 10\n"},
      {10, 3, "de 0 a 4\nde 4 a 8\nde 8 a 10\n"},
      {10, 6, "de 0 a 2\nde 2 a 4\nde 4 a 6\nde 6 a 8\nde 8 a 10\n"},
      {10, 20,
       "de 0 a 1\nde 1 a 2\nde 2 a 3\nde 3 a 4\nde 4 a 5\nde 5 a 6\nde 6 a 7\nde 7 a 8\n"
       "de 8 a 9\nde 9 a 10\n"},
      {0, 1, "de 0 a 0\n"},
      {0, 7, "de 0 a 0\n"},
      // No block can be formed.
      {10, 0, ""},
      {10, -2, ""},
      {0, 0, ""},
  };
  for (const auto &c : cas) {
    SCOPED_TRACE(testing::Message() << "nb_cat " << c.nb_cat << " col " << c.col);
    EXPECT_EQ(grilles(nullptr, nullptr, c.col, c.nb_cat), c.attendu);
  }
}

TEST(AfficheTables, NoCategoryGivesEmptyGrids) {
  modele m(0);
  // The table pointer itself is not null, so the transition grid is still printed; its single row
  // pointer is null and must not be read when there are no categories. m.t() would be null here
  // and drop the grid.
  double *aucune_ligne = nullptr;
  EXPECT_EQ(grilles(m.emis, &aucune_ligne, 3, 0),
            "de 0 a 0\n"
            "Table transition (*100):\n"
            "  |\n"
            "  |\n"
            "Table d'emission partielle (*100): <s>,the,Fulton,County,</s>,\n"
            "<s>\nthe\nFul\nCou\n</s\n");
}

// Exactly 1, NaN, a tiny non-zero value and values whose rounding widens the cell, in
// two blocks; every row is shown in each block.
TEST(AfficheTables, NanAndWideCellsInTwoBlocks) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  modele m(3);
  m.transitions({{1.0, nan, 1e-9}, {0.099999, 0.99999, 0}, {0.5, 0, 0.25}});
  m.mot("<s>", {1.0, nan, 1e-9});
  m.mot("the", {0.099999, 0.5, 0.25});
  m.mot("The", {0.75, 0.75, 0.75});  // another key: not the row of "the"
  // The number of decimals follows the value before rounding: 0.099999 is 9.9999 %, below 10, so
  // it keeps two decimals and becomes 10.00, five characters wide. 1e-9 prints 0.00, distinct from
  // a true 0. Three categories in two blocks give widths 2 and 1.
  EXPECT_EQ(grilles(m.emis, m.t(), 2, 3),
            "de 0 a 2\n"
            "Table transition (*100):\n"
            "  | 0  | 1  |\n"
            " 0| 100| nan|\n"
            " 1|10.00|100.0|\n"
            " 2|50.0|   0|\n"
            "  | 0  | 1  |\n"
            "Table d'emission partielle (*100): <s>,the,Fulton,County,</s>,\n"
            "<s>100.0|nan|\n"
            "the10.00|50.0|\n"
            "Ful   0|   0|\n"
            "Cou   0|   0|\n"
            "</s   0|   0|\n"
            "de 2 a 3\n"
            "Table transition (*100):\n"
            "  | 2  |\n"
            " 0|0.00|\n"
            " 1|   0|\n"
            " 2|25.0|\n"
            "  | 2  |\n"
            "Table d'emission partielle (*100): <s>,the,Fulton,County,</s>,\n"
            "<s>0.00|\n"
            "the25.0|\n"
            "Ful   0|\n"
            "Cou   0|\n"
            "</s   0|\n");
}

// Dyadic values: every product and sum below is exact, so any order gives the same bits.
void modele_dyadique(modele *m) {
  m->transitions({{0.5, 0.25, 0.125, 0.125},
                  {0, 0.75, 0.25, 0},
                  {0.375, 0.125, 0.25, 0.25},
                  {0.0625, 0.4375, 0, 0.5}});
  m->mot("le", {0.5, 0.25, 0, 0.125});
  m->mot("chat", {0.25, 0.0625, 0.5, 0.75});
  m->mot("dort", {0, 0.375, 0.125, 0.25});
}

TEST(ProbaPhrase, OneTokenIsTheUniformStart) {
  modele m(4);
  modele_dyadique(&m);
  char le[] = "le";
  char *phrase[] = {le};
  // (0.5 + 0.25 + 0 + 0.125) / 4
  EXPECT_EQ(proba_alpha(m.emis, m.t(), phrase, 1, 4), 0.21875);
  EXPECT_EQ(proba_beta(m.emis, m.t(), phrase, 1, 4), 0.21875);
  // One token takes no transition: a table that rules every one out gives the same.
  m.transitions(std::vector<std::vector<double>>(4, std::vector<double>(4, 0.0)));
  EXPECT_EQ(proba_alpha(m.emis, m.t(), phrase, 1, 4), 0.21875);
  EXPECT_EQ(proba_beta(m.emis, m.t(), phrase, 1, 4), 0.21875);
}

TEST(ProbaPhrase, TwoTokensMatchTheClosedForm) {
  modele m(4);
  modele_dyadique(&m);
  const char *paires[][2] = {{"le", "chat"}, {"chat", "dort"}, {"dort", "le"}, {"chat", "chat"}};
  for (const auto &p : paires) {
    SCOPED_TRACE(testing::Message() << p[0] << " " << p[1]);
    // Sums over the 16 category pairs, with 0.25 as the uniform start. For "le chat" the four
    // first categories contribute 0.1484375, 0.04296875, 0 and 0.05224609375, which times 0.25
    // make 0.0609130859375.
    double attendu = 0.0;
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) attendu += 0.25 * m.b(p[0], i) * m.lignes[i][j] * m.b(p[1], j);
    // Keeps the equalities below from holding merely because everything is zero.
    ASSERT_GT(attendu, 0.0);
    char *phrase[] = {const_cast<char *>(p[0]), const_cast<char *>(p[1])};
    EXPECT_EQ(proba_alpha(m.emis, m.t(), phrase, 2, 4), attendu);
    EXPECT_EQ(proba_beta(m.emis, m.t(), phrase, 2, 4), attendu);
  }
}

TEST(ProbaPhrase, AbsentWordAnywhereGivesZero) {
  modele m(4);
  modele_dyadique(&m);
  for (int position = 0; position < 3; position++) {
    SCOPED_TRACE(position);
    // Rebuilt on each turn, so exactly one word is unknown: the first, the middle or the last.
    char *phrase[] = {const_cast<char *>("le"), const_cast<char *>("chat"), const_cast<char *>("dort")};
    phrase[position] = const_cast<char *>("inconnu");
    EXPECT_EQ(proba_alpha(m.emis, m.t(), phrase, 3, 4), 0.0);
    EXPECT_EQ(proba_beta(m.emis, m.t(), phrase, 3, 4), 0.0);
  }
}

TEST(ProbaPhrase, LongSentenceUnderflowsToZero) {
  modele m(2);
  m.transitions({{0.5, 0.5}, {0.5, 0.5}});
  m.mot("x", {1e-3, 1e-3});
  std::vector<char *> phrase(200, const_cast<char *>("x"));
  // Each term is 0.5 * 1e-600 * 0.5^199: far below the smallest double.
  EXPECT_EQ(proba_alpha(m.emis, m.t(), phrase.data(), 200, 2), 0.0);
  EXPECT_EQ(proba_beta(m.emis, m.t(), phrase.data(), 200, 2), 0.0);
}

// Random model: forward and backward sums agree with each other and with the sum over
// every category sequence, taken in long double.
TEST(ProbaPhrase, ForwardAndBackwardAgreeWithEnumeration) {
  // Enumeration visits n^len sequences, at most 4^6 = 4096.
  const int n = 4, t_max = 6;
  const char *vocabulaire[] = {"a", "b", "c"};
  std::mt19937 gen(20240611);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  modele m(n);
  // The rows are not normalised to 1; the equality of the three sums does not depend on it.
  std::vector<std::vector<double>> t(n, std::vector<double>(n));
  for (auto &l : t)
    for (auto &x : l) x = u(gen);
  m.transitions(t);
  for (const char *v : vocabulaire) m.mot(v, {u(gen), u(gen), u(gen), u(gen)});
  std::vector<char *> phrase;
  for (int k = 0; k < t_max; k++) phrase.push_back(const_cast<char *>(vocabulaire[gen() % 3]));

  for (int len = 1; len <= t_max; len++) {
    SCOPED_TRACE(len);
    long double somme = 0.0L;
    std::vector<int> c(len, 0);
    for (;;) {
      long double terme = 1.0L / n * m.b(phrase[0], c[0]);
      // The cast makes this product long double too; without it, each factor would first be
      // rounded to double.
      for (int k = 1; k < len; k++) terme *= m.lignes[c[k - 1]][c[k]] * static_cast<long double>(m.b(phrase[k], c[k]));
      somme += terme;
      // Steps c like an odometer, lowest index first: with len 2, {3, 0} wraps to {0, 1}. After
      // {3, 3} every digit wraps, k reaches len and the enumeration ends.
      int k = 0;
      while (k < len && ++c[k] == n) c[k++] = 0;
      if (k == len) break;
    }
    double alpha = proba_alpha(m.emis, m.t(), phrase.data(), len, n);
    double beta = proba_beta(m.emis, m.t(), phrase.data(), len, n);
    double ref = static_cast<double>(somme);
    // The bound is relative because the three sums round in different orders. All terms are
    // non-negative, so no cancellation magnifies those errors.
    EXPECT_LE(std::fabs(alpha - beta), 1e-12 * std::fabs(ref));
    EXPECT_LE(std::fabs(alpha - ref), 1e-12 * std::fabs(ref));
    EXPECT_LE(std::fabs(beta - ref), 1e-12 * std::fabs(ref));
  }
}

}  // namespace
