// The hmm2 posteriors over a lattice of candidates, against every path enumerated.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <limits>
#include <random>
#include <vector>

#include "chemins_hmm2.h"
#include "entraine_hmm2.h"
#include "genre_hmm2.h"
#include "marginales_hmm2.h"
#include "modele.h"

namespace {

const double MOINS_INF = -std::numeric_limits<double>::infinity();

// A model of N tags whose only parts read are the transitions (log values, some -inf).
struct petit_modele {
  std::vector<double> transitions;
  modele_hmm2 m;
  petit_modele(uint32_t N, std::mt19937 &g, double part_interdite) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    size_t s = N + 1;
    transitions.resize(s * s * s);
    for (double &t : transitions) t = u(g) < part_interdite ? MOINS_INF : std::log(0.05 + u(g));
    m.nb_tags = N;
    m.transitions = transitions;
  }
};

// The marginals of every path enumerated (chemins_hmm2.h).
std::vector<std::vector<double>> par_enumeration(const modele_hmm2 &m, const std::vector<candidats> &c) {
  std::vector<std::vector<double>> marg(c.size(), std::vector<double>(m.nb_tags, 0.0));
  for (const auto &[t, p] : chemins_hmm2(m, c))
    for (size_t i = 0; i < c.size(); i++) marg[i][t[i]] += p;
  return marg;
}

}  // namespace

TEST(MarginalesHmm2, EqualTheEnumerationOfEveryPath) {
  std::mt19937 g(42);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  espace_marginales_hmm2 e;  // one workspace for every case, of every size
  int cas = 0;
  for (uint32_t N : {1u, 2u, 3u, 4u})
    for (size_t n : {size_t{1}, size_t{2}, size_t{3}, size_t{5}})
      for (int essai = 0; essai < 12; essai++) {
        petit_modele pm(N, g, essai % 3 == 0 ? 0.3 : 0.0);
        std::vector<candidats> c(n);
        for (candidats &x : c) {
          for (uint32_t t = 0; t < N; t++)
            if (u(g) < 0.7) {
              x.tags_propres.push_back(t);
              x.scores_propres.push_back(std::log(0.01 + u(g)) * 3);
            }
          if (x.tags_propres.empty()) {
            x.tags_propres.push_back(N - 1);
            x.scores_propres.push_back(-1.0);
          }
          x.propres();
        }
        std::vector<std::vector<double>> ref = par_enumeration(pm.m, c);
        double z = 0;
        for (double x : ref[0]) z += x;
        if (!(z > 0.5)) continue;  // no path of finite score: the uniform rule, below
        e.hmm.cand = c;
        const double *const *vu = marginales_candidats(pm.m, n, e);
        for (size_t i = 0; i < n; i++)
          for (uint32_t t = 0; t < N; t++) EXPECT_NEAR(vu[i][t], ref[i][t], 1e-13) << N << " " << n << " " << essai;
        cas++;
      }
  EXPECT_GT(cas, 150);
}

// No path of finite score: each row uniform over its candidates.
TEST(MarginalesHmm2, NoPathGivesUniformRows) {
  std::mt19937 g(1);
  petit_modele pm(3, g, 0.0);
  for (double &t : pm.transitions) t = MOINS_INF;
  espace_marginales_hmm2 e;
  e.hmm.cand.resize(2);
  e.hmm.cand[0].tags_propres = {0, 2};
  e.hmm.cand[0].scores_propres = {-1.0, -2.0};
  e.hmm.cand[1].tags_propres = {1};
  e.hmm.cand[1].scores_propres = {-0.5};
  for (candidats &c : e.hmm.cand) c.propres();
  const double *const *vu = marginales_candidats(pm.m, 2, e);
  EXPECT_EQ(std::vector<double>(vu[0], vu[0] + 3), (std::vector<double>{0.5, 0.0, 0.5}));
  EXPECT_EQ(std::vector<double>(vu[1], vu[1] + 3), (std::vector<double>{0.0, 1.0, 0.0}));
}

// A model learnt from a few sentences, read back from its file: through the decoding
// entry, the rows of the words are the enumeration over their candidates (a known word's
// lexicon tags, an unknown word's guessed ones), the frame's rows 1 at code 0.
TEST(MarginalesHmm2, ThroughTheModelTypeFromAModelFile) {
  const char *corpus[][2] = {{"The", "AT"}, {"dog", "NN"},   {"barks", "VBZ"}, {".", "."},     {nullptr, nullptr},
                             {"A", "AT"},   {"cat", "NN"},   {"sleeps", "VBZ"}, {".", "."},    {nullptr, nullptr},
                             {"The", "AT"}, {"old", "JJ"},   {"dog", "NN"},    {"sleeps", "VBZ"}, {"quietly", "RB"},
                             {".", "."},    {nullptr, nullptr}, {"Dogs", "NNS"}, {"bark", "VB"}, {"loudly", "RB"},
                             {".", "."},    {nullptr, nullptr}};
  std::vector<phrase_apprise> phrases(1);
  for (const auto &j : corpus) {
    if (j[0] == nullptr) {
      phrases.emplace_back();
      continue;
    }
    phrases.back().push_back({j[0], j[1]});
  }
  phrases.pop_back();
  resume_hmm2 r;
  parametres_hmm2 p;
  p.coupe_inconnus = 0.0;  // every guessed tag kept, so the enumeration has them all
  const std::string chemin = std::string(testing::TempDir()) + "/marginales_hmm2.model";
  ASSERT_EQ(ecrit_fichier_modele(chemin, "hmm2", entraine_hmm2(phrases, p, r)), "");
  modele *m = nullptr;
  ASSERT_FALSE(cree_modele_hmm2(chemin, &m));
  modele_en_memoire mm;
  ASSERT_EQ(charge_en_memoire(entraine_hmm2(phrases, p, r), mm), "");
  espace_decodage e;
  initialise_espace_decodage(&e);
  const std::vector<std::vector<std::string>> textes = {
      {"<s>", "The", "dog", "sleeps", "loudly", ".", "</s>"}, {"<s>", "A", "zebra", "glimmered", "</s>"}, {"<s>", "</s>"}};
  for (const auto &t : textes) {
    std::vector<const char *> mots;
    for (const std::string &x : t) mots.push_back(x.c_str());
    decode_phrase(m, &e, mots.data(), static_cast<int>(mots.size()));
    const double *const *vu = marginales_phrase(m, &e, mots.data(), static_cast<int>(mots.size()));
    ASSERT_NE(vu, nullptr);
    const size_t n = t.size() - 2, N = mm.modele.nb_tags;
    for (size_t i : {size_t{0}, t.size() - 1})
      for (size_t c = 0; c < N; c++) EXPECT_EQ(vu[i][c], c == 0 ? 1.0 : 0.0);
    if (n == 0) continue;
    espace_hmm2 h;
    std::vector<candidats> c(n);
    for (size_t i = 0; i < n; i++) candidats_de(mm.modele, t[i + 1], i == 0, 0.0, h, c[i]);
    std::vector<std::vector<double>> ref = par_enumeration(mm.modele, c);
    for (size_t i = 0; i < n; i++)
      for (size_t k = 0; k < N; k++) EXPECT_NEAR(vu[i + 1][k], ref[i][k], 1e-13) << t[i + 1] << " " << k;
  }
  libere_espace_decodage(&e);
  libere_modele(m);
}
