// The perceptron model: the update and the averaging against a hand-worked example,
// decoding against exact enumeration, the features' reach, learning deterministic for a
// seed whatever the threads, the model file round trip and the frame's tag.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <utility>
#include <set>

#include "entraine_perceptron.h"
#include "enumeration_perceptron.h"
#include "genre_perceptron.h"
#include "harness.h"
#include "modele_fichier.h"

namespace {

std::vector<std::span<const uint16_t>> vues(const std::vector<std::vector<uint16_t>> &c) {
  return {c.begin(), c.end()};
}

}  // namespace

TEST(Perceptron, ViterbiCommeEnumeration) {
  // Few tags, a third of them left out; more tags, nearly all candidates (every tag
  // computed at once, odd and even counts).
  const struct {
    int tags_max, n_max, sur;  // a tag is left out once in sur
  } cas[] = {{4, 5, 3}, {9, 4, 12}};
  std::mt19937_64 g(7);
  std::uniform_real_distribution<double> poids(-2, 2);
  for (const auto &k : cas)
    for (int essai = 0; essai < 300; essai++) {
      int T = 1 + static_cast<int>(g() % k.tags_max), n = 1 + static_cast<int>(g() % k.n_max);
      std::vector<double> e(static_cast<size_t>(n) * T), tr(static_cast<size_t>(T + 1) * (T + 1));
      for (double &x : e) x = poids(g);
      for (double &x : tr) x = poids(g);
      std::vector<std::vector<uint16_t>> c(n);
      for (int i = 0; i < n; i++) {
        for (int t = 0; t < T; t++)
          if (g() % k.sur != 0) c[i].push_back(static_cast<uint16_t>(t));
        if (c[i].empty()) c[i].push_back(static_cast<uint16_t>(g() % T));
      }
      std::vector<int> attendu, obtenu(n);
      double s = meilleur_par_enumeration(n, T, e, tr, c, attendu);
      EXPECT_EQ(viterbi_candidats(n, T, e.data(), tr.data(), vues(c), obtenu.data()), s) << "essai " << essai;
      EXPECT_EQ(obtenu, attendu) << "essai " << essai;
    }
}

// Two sentences, two tags, three features, one pass in the corpus order, one sentence per
// batch. Worked by hand (L = 3: row 2 the start, column 2 the end):
//  A = (f0 : tag 1). All weights 0: both tags score 0, tag 0 wins. At c = 1:
//      w[f0] = (-1, +1), tr[start->0] = -1, tr[start->1] = +1, tr[0->end] = -1, tr[1->end] = +1,
//      each a = 1 * change.
//  B = (f1 : tag 0) (f0 f2 : tag 1). Scores: token 1 (0, 0), token 2 (-1, +1); paths from the
//      start: 0,0 = -1+0-1-1 = -3; 0,1 = -1+0+1+1 = 1; 1,0 = 1+0-1-1 = -1; 1,1 = 1+0+1+1 = 3:
//      decoded (1, 1), gold (0, 1). At c = 2: w[f1] = (+1, -1), a[f1] = (2, -2);
//      tr[start->0] += 1, tr[start->1] -= 1 (a += 2, -2); the bigram (0, 1) gains, (1, 1) loses
//      (a = 2, -2); the token 2 tag is right, its features do not change; the end bigram is
//      (1, end) in both.
// Averages after N = 2 sentences, (c w - a) / N with c = 3, are those of the two snapshots:
//   w[f0] = (-1, 1), w[f1] = (0.5, -0.5), w[f2] = (0, 0), tr[start->0] = -0.5,
//   tr[start->1] = 0.5, tr[0->1] = 0.5, tr[1->1] = -0.5, tr[0->end] = -1, tr[1->end] = 1.
TEST(Perceptron, MiseAJourEtMoyenneALaMain) {
  static const uint16_t tous[] = {0, 1};
  donnees_perceptron d;
  d.T = 2;
  d.F = 3;
  d.phrases = {0, 1, 3};
  d.debuts = {0, 1, 2, 4};
  d.ids = {0, 1, 0, 2};
  d.gold = {1, 0, 1};
  d.candidats.assign(3, std::span<const uint16_t>(tous));
  for (int fils : {1, 2}) {
    etat_perceptron st;
    st.initialise(2, 3);
    passe_perceptron(d, st, {0, 1}, 1, fils);
    EXPECT_EQ(st.c, 3);
    EXPECT_EQ(st.w, (std::vector<int32_t>{-1, 1, 1, -1, 0, 0}));
    EXPECT_EQ(st.a, (std::vector<int64_t>{-1, 1, 2, -2, 0, 0}));
    const double moyennes[] = {-1, 1, 0.5, -0.5, 0, 0};
    for (size_t x = 0; x < 6; x++) EXPECT_EQ(st.moyenne(st.w[x], st.a[x]), moyennes[x]) << x;
    // rows: from 0, from 1, from the start; columns: to 0, to 1, to the end.
    const double tr[] = {0, 0.5, -1, 0, -0.5, 1, -0.5, 0.5, 0};
    for (size_t x = 0; x < 9; x++) EXPECT_EQ(st.moyenne(st.tw[x], st.ta[x]), tr[x]) << x;
    // The averaged model decodes B right: (0, 1) scores -0.5+0+0.5+1+1 = 2 against 0,0 -2.5,
    // 1,0 -0.5, 1,1 1.5 (token 1 scores (0.5, -0.5), token 2 (-1, 1)).
    std::vector<uint16_t> tags;
    EXPECT_EQ(evalue_perceptron(d, st, true, fils, &tags), 3u);
    EXPECT_EQ(tags, (std::vector<uint16_t>{1, 0, 1}));
  }
}

TEST(Perceptron, MelangeEstUnePermutationFixeeParLaGraine) {
  std::vector<uint32_t> identite(50);
  for (uint32_t k = 0; k < 50; k++) identite[k] = k;
  std::vector<uint32_t> a = identite, b = identite, c = identite;
  uint64_t g1 = 5, g2 = 5, g3 = 6;
  melange_ordre(a, &g1);
  melange_ordre(b, &g2);
  melange_ordre(c, &g3);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, identite);
  EXPECT_NE(a, c);
  std::sort(a.begin(), a.end());
  EXPECT_EQ(a, identite);
}

TEST(Perceptron, PorteeDesTraits) {
  struct cas {
    std::vector<std::string_view> a, b;
    int i;
    bool propres_egaux, contexte_egal;
  } cas_[] = {
      {{"the", "dog", "ran"}, {"a", "dog", "slept"}, 1, true, false},      // same word, other context
      {{"x", "y", "the", "dog", "ran", "far", "away"}, {"q", "y", "the", "dog", "ran", "far", "home"}, 3, true, true},
      {{"Dog", "ran"}, {"dog", "ran"}, 0, false, false},                // the shape opens the context
      {{"the", "dogs"}, {"the", "logs"}, 0, true, false},
  };
  for (const cas &c : cas_) {
    uint64_t ka[NB_TRAITS_MAX], kb[NB_TRAITS_MAX];
    int pa, pb;
    int na = traits_jeton(c.a.data(), static_cast<int>(c.a.size()), c.i, ka, &pa);
    int nb = traits_jeton(c.b.data(), static_cast<int>(c.b.size()), c.i, kb, &pb);
    ASSERT_LE(na, NB_TRAITS_MAX);
    bool propres = pa == pb && std::equal(ka, ka + pa, kb);
    bool contexte = na - pa == nb - pb && std::equal(ka + pa, ka + na, kb + pb);
    EXPECT_EQ(propres, c.propres_egaux) << c.a[c.i];
    EXPECT_EQ(contexte, c.contexte_egal) << c.a[c.i];
    for (int k = 0; k < na; k++) EXPECT_NE(ka[k], 0u);
  }
  // "Walked" and "walked" share the lower-cased form and the suffixes, not the word.
  std::string_view m1[] = {"Walked"}, m2[] = {"walked"};
  uint64_t k1[NB_TRAITS_MAX], k2[NB_TRAITS_MAX];
  int p1, p2;
  traits_jeton(m1, 1, 0, k1, &p1);
  traits_jeton(m2, 1, 0, k2, &p2);
  EXPECT_NE(k1[1], k2[1]);
  EXPECT_EQ(k1[2], k2[2]);
  EXPECT_EQ(k1[3], k2[3]);
}

// A word's own features take its suffixes of 1 to 5 bytes and its prefixes of 1 to 3
// bytes, each shorter than the word: counted for words of every length, and shared by
// words that share them.
TEST(Perceptron, LongueursDesSuffixesEtPrefixes) {
  uint64_t k[NB_TRAITS_MAX];
  for (size_t n = 1; n <= 8; n++) {
    const std::string mot(n, 'q');
    // Bias, word, lower-cased form, shape, last 3 bytes with the capital, then the affixes.
    const size_t attendu = 5 + std::min<size_t>(5, n - 1) + std::min<size_t>(3, n - 1);
    EXPECT_EQ(static_cast<size_t>(traits_propres(mot, k)), attendu) << mot;
  }
  auto communs = [&](std::string_view a, std::string_view b) {
    uint64_t kb[NB_TRAITS_MAX];
    int na = traits_propres(a, k), nb = traits_propres(b, kb);
    int n = 0;
    for (int i = 0; i < na; i++) n += std::count(kb, kb + nb, k[i]) > 0;
    return n;
  };
  // Bias, shape, "ing" with no capital, and the suffixes g, ng, ing, king, lking.
  EXPECT_EQ(communs("walking", "stalking"), 8);
  // Bias, shape and the prefixes w, wa, wal.
  EXPECT_EQ(communs("walking", "walrus"), 5);
}

namespace {

// A lexicon of (word, [(tag, count)]), tags increasing.
lexique_vu lexique_de(const std::vector<std::pair<std::string, std::vector<std::pair<uint16_t, uint32_t>>>> &mots) {
  lexique_vu lx;
  std::vector<uint64_t> cles;
  std::vector<uint32_t> debuts{0};
  for (const auto &[mot, tags] : mots) {
    cles.push_back(cle_mot(mot));
    for (auto [t, n] : tags) lx.entrees.push_back({t, 0, n});
    debuts.push_back(static_cast<uint32_t>(lx.entrees.size()));
  }
  lx.mots = table_plages::construit(cles, debuts);
  return lx;
}

// The keys of token i under the feature set r and the lexicon lx, the own ones first.
int cles_jeton(const reglage_traits &r, const lexique_vu *lx, const std::vector<std::string_view> &p, int i,
               uint64_t *k) {
  std::vector<info_mot> infos;
  for (std::string_view w : p) infos.push_back(infos_mot(r, lx, w));
  int n = traits_propres(r, lx, p[i], k);
  return n + traits_contexte(r, infos.data(), static_cast<int>(p.size()), i, k + n);
}

}  // namespace

TEST(Perceptron, TraitsDuLexique) {
  const lexique_vu lx = lexique_de({{"dog", {{0, 5}, {1, 1}}},
                                    {"cat", {{0, 7}, {1, 1}}},
                                    {"known", {{2, 3}}},
                                    {"done", {{2, 7}}},
                                    {"once", {{3, 1}}},
                                    {"run", {{0, 2}, {1, 30}}}});
  const reglage_traits v2 = {VERSION_TRAITS, TRAIT_LEXIQUE | TRAIT_CLASSE | TRAIT_MINUSCULE | TRAIT_TIRET |
                                                 TRAIT_CHIFFRES | TRAIT_VOISINS | TRAIT_PAIRES | TRAIT_PAIRE_AVANT};
  // The keys version 2 adds to version 1's, for two words alone.
  auto ajoutees = [&](const reglage_traits &r, std::string_view w) {
    uint64_t k1[NB_TRAITS_MAX], k2[NB_TRAITS_MAX];
    int n1 = cles_jeton(reglage_traits{}, &lx, {w}, 0, k1), n2 = cles_jeton(r, &lx, {w}, 0, k2);
    std::vector<uint64_t> v(k2, k2 + n2);
    for (int j = 0; j < n2; j++) EXPECT_NE(k2[j], 0u);
    EXPECT_LE(n2, NB_TRAITS_MAX);
    for (int j = 0; j < n1; j++) v.erase(std::find(v.begin(), v.end(), k1[j]));
    std::sort(v.begin(), v.end());
    return v;
  };
  struct cas {
    std::string_view a, b;
    bool egaux;
  } cas_[] = {
      {"dog", "cat", true},                // same band (5-19), same tags with the same shares
      {"dog", "run", false},               // same tags, other shares and band
      {"once", "zzz", false},              // seen once against unseen
      {"qqq", "zzz", true},                // both unseen
      {"Dog", "DOG", true},                // the same lower-cased form's tags
      {"Dog", "Cat", true},
      {"Dog", "Run", false},
      {"Dog", "Qqq", false},
      {"2:36", "4:15", true},              // digits by shape
      {"2:36", "2.36", false},
      {"1990s", "1880s", true},
      {"well-known", "well-done", true},   // first part, the last part's tags
      {"well-known", "ill-known", false},
      {"well-known", "well-cat", false},
  };
  const reglage_traits propres = {VERSION_TRAITS, v2.familles & ~(TRAIT_VOISINS | TRAIT_PAIRES | TRAIT_PAIRE_AVANT)};
  for (const cas &c : cas_) EXPECT_EQ(ajoutees(propres, c.a) == ajoutees(propres, c.b), c.egaux) << c.a << " " << c.b;
  // Version 1 adds nothing, whatever the lexicon; each family adds keys of its own.
  EXPECT_TRUE(ajoutees(reglage_traits{}, "dog").empty());
  EXPECT_TRUE(ajoutees(reglage_traits{VERSION_TRAITS, 0}, "Well-known").empty());
  const std::pair<uint32_t, std::string_view> familles[] = {
      {TRAIT_LEXIQUE, "dog"}, {TRAIT_CLASSE, "dog"}, {TRAIT_MINUSCULE, "Dog"}, {TRAIT_TIRET, "well-known"}, {TRAIT_CHIFFRES, "2:36"}};
  for (auto [f, w] : familles) {
    EXPECT_FALSE(ajoutees(reglage_traits{VERSION_TRAITS, f}, w).empty()) << f;
    EXPECT_NE(ajoutees(reglage_traits{VERSION_TRAITS, propres.familles & ~f}, w), ajoutees(propres, w)) << f;
  }
  // The neighbours' classes, alone or with the word: "dog" and "cat" share theirs, not
  // "known". Each family's keys come last.
  const std::vector<std::string_view> phrases[3] = {{"the", "dog", "ran"}, {"the", "cat", "ran"}, {"the", "known", "ran"}};
  // The key `recul` from the end of token i's.
  auto derniere = [&](uint32_t f, int p, int i, int recul = 1) {
    uint64_t k[NB_TRAITS_MAX];
    return k[cles_jeton(reglage_traits{VERSION_TRAITS, f}, &lx, phrases[p], i, k) - recul];
  };
  const struct {
    uint32_t f;
    int i, recul;
  } voisins[] = {{TRAIT_VOISINS, 2, 2}, {TRAIT_VOISINS, 0, 1}, {TRAIT_PAIRES, 0, 1}, {TRAIT_PAIRE_AVANT, 2, 1}};
  for (auto [f, i, recul] : voisins) {
    EXPECT_EQ(derniere(f, 0, i, recul), derniere(f, 1, i, recul)) << f << " " << i;
    EXPECT_NE(derniere(f, 0, i, recul), derniere(f, 2, i, recul)) << f << " " << i;
  }
  EXPECT_NE(derniere(TRAIT_PAIRES, 0, 0), derniere(TRAIT_VOISINS, 0, 0));  // the word counts
}

namespace {

// A small model on the keys of the words of phrases under the feature set r and the
// lexicon lx, random weights; word "dog" limited to tags 0 and 2 by the dictionary.
modele_perceptron modele_aleatoire(const std::vector<std::vector<std::string_view>> &phrases, int T, uint64_t graine,
                                   std::map<uint64_t, std::vector<std::pair<uint16_t, float>>> &poids,
                                   const reglage_traits &r = {}, const lexique_vu &lx = {}) {
  std::mt19937_64 g(graine);
  std::uniform_real_distribution<float> u(-1, 1);
  modele_perceptron m;
  m.reglage = r;
  m.lexique = lx;
  for (int t = 0; t < T; t++) m.tags.push_back("T" + std::to_string(t));
  m.tag_cadre = "ZTRM";
  m.debut = "<s>";
  m.fin = "</s>";
  for (const auto &p : phrases)
    for (size_t i = 0; i < p.size(); i++) {
      uint64_t k[NB_TRAITS_MAX];
      int n = cles_jeton(r, &lx, p, static_cast<int>(i), k);
      for (int j = 0; j < n; j++)
        if (!poids.count(k[j]) && g() % 4 != 0) {
          auto &v = poids[k[j]];
          for (int t = 0; t < T; t++)
            if (g() % 2) v.emplace_back(static_cast<uint16_t>(t), u(g));
          if (v.empty()) v.emplace_back(0, u(g));
          if (g() % 3 == 0) {  // a dense row: every tag, zeros included
            std::vector<std::pair<uint16_t, float>> d;
            for (int t = 0; t < T; t++) d.emplace_back(static_cast<uint16_t>(t), 0.0f);
            for (auto &[t, w] : v) d[t].second = w;
            v = d;
          }
        }
    }
  std::vector<uint64_t> cles;
  std::vector<case_table> plages;
  for (auto &[k, v] : poids) {
    cles.push_back(k);
    if (v.size() == static_cast<size_t>(T) && g() % 2 == 0) {
      plages.push_back({0, static_cast<uint32_t>(m.denses.size() / T), NOMBRE_DENSE});
      for (auto &[t, w] : v) m.denses.push_back(w);
    } else {
      plages.push_back({0, static_cast<uint32_t>(m.poids.size()), static_cast<uint32_t>(v.size())});
      for (auto &[t, w] : v) m.poids.push_back({t, w});
    }
  }
  m.traits = table_plages::construit(cles, plages);
  for (int x = 0; x < (T + 1) * (T + 1); x++) m.transitions.push_back(u(g));
  m.mots = table_plages::construit({cle_mot("dog")}, {0, 2});
  m.tags_mots = {0, 2};
  for (int t = 0; t < T; t++) m.libres.push_back(static_cast<uint16_t>(t));
  return m;
}

}  // namespace

TEST(Perceptron, DecodageCommeEnumeration) {
  std::vector<std::vector<std::string_view>> phrases = {
      {"the", "dog", "barked"}, {"Dogs", "bark", "loudly", "at", "night"}, {"dog"}, {"a", "well-known", "dog", "."},
      {"The", "Dog", "at", "2:36", "."}};
  const int T = 3;
  // Version 1, and version 2 with every family and a lexicon.
  const lexique_vu lx = lexique_de({{"dog", {{0, 3}, {2, 1}}}, {"the", {{1, 40}}}, {"known", {{0, 1}}}, {"bark", {{2, 2}}}});
  const reglage_traits v2 = {VERSION_TRAITS, TRAIT_LEXIQUE | TRAIT_CLASSE | TRAIT_MINUSCULE | TRAIT_TIRET |
                                                 TRAIT_CHIFFRES | TRAIT_VOISINS | TRAIT_PAIRES | TRAIT_PAIRE_AVANT};
  for (uint64_t graine : {1, 2, 3, 4, 5, 6}) {
    std::map<uint64_t, std::vector<std::pair<uint16_t, float>>> poids;
    const reglage_traits r = graine > 3 ? v2 : reglage_traits{};
    modele_perceptron m = modele_aleatoire(phrases, T, graine, poids, r, graine > 3 ? lx : lexique_vu{});
    espace_perceptron w;
    for (const auto &p : phrases) {
      const int n = static_cast<int>(p.size());
      // Scores summed over the token's features in their order, from the map of weights.
      std::vector<double> e(static_cast<size_t>(n) * T, 0.0);
      std::vector<std::vector<uint16_t>> c(n);
      for (int i = 0; i < n; i++) {
        uint64_t k[NB_TRAITS_MAX];
        int nk = cles_jeton(r, &m.lexique, p, i, k);
        for (int j = 0; j < nk; j++) {
          auto it = poids.find(k[j]);
          if (it != poids.end())
            for (auto &[t, v] : it->second) e[i * T + t] += v;
        }
        c[i] = p[i] == "dog" ? std::vector<uint16_t>{0, 2} : std::vector<uint16_t>{0, 1, 2};
      }
      std::vector<double> tr(m.transitions.begin(), m.transitions.end());
      std::vector<int> attendu;
      meilleur_par_enumeration(n, T, e, tr, c, attendu);
      std::vector<double> e_modele(e.size());
      scores_perceptron(m, p.data(), n, e_modele.data());
      EXPECT_EQ(e_modele, e);
      const int *t = decode_perceptron(m, w, p.data(), n);
      EXPECT_EQ(std::vector<int>(t, t + n), attendu) << p[0] << " graine " << graine;
    }
  }
}

// A workspace that decoded a model, then a model made at the same address (the old one
// freed, or assigned over): what it retained of the old one (the words' sums and
// candidates, the transitions) is not used for the new one.
TEST(Perceptron, EspaceOublieLeModelePrecedentALaMemeAdresse) {
  const std::vector<std::vector<std::string_view>> phrases = {
      {"the", "dog", "barked"}, {"Dogs", "bark", "loudly", "at", "night"}, {"dog"}, {"a", "well-known", "dog", "."}};
  const int T = 3;
  std::map<uint64_t, std::vector<std::pair<uint16_t, float>>> pa, pb;
  const modele_perceptron a = modele_aleatoire(phrases, T, 7, pa), b = modele_aleatoire(phrases, T, 8, pb);
  // Each model's tags, each from a workspace of its own.
  auto tags_de = [&](const modele_perceptron &m) {
    std::vector<std::vector<int>> r;
    espace_perceptron w;
    for (const auto &p : phrases) {
      const int *t = decode_perceptron(m, w, p.data(), static_cast<int>(p.size()));
      r.emplace_back(t, t + p.size());
    }
    return r;
  };
  const std::vector<std::vector<int>> attendu_a = tags_de(a), attendu_b = tags_de(b);
  ASSERT_NE(attendu_a, attendu_b);  // the two models tell apart
  for (bool assigne : {false, true}) {
    std::optional<modele_perceptron> m(a);
    const modele_perceptron *adresse = &*m;
    espace_perceptron w;
    for (size_t k = 0; k < phrases.size(); k++) {
      const int *t = decode_perceptron(*m, w, phrases[k].data(), static_cast<int>(phrases[k].size()));
      EXPECT_EQ(std::vector<int>(t, t + phrases[k].size()), attendu_a[k]);
    }
    if (assigne) {
      *m = b;
    } else {
      m.reset();
      m.emplace(b);
    }
    ASSERT_EQ(&*m, adresse);
    for (size_t k = 0; k < phrases.size(); k++) {
      const int *t = decode_perceptron(*m, w, phrases[k].data(), static_cast<int>(phrases[k].size()));
      EXPECT_EQ(std::vector<int>(t, t + phrases[k].size()), attendu_b[k]) << "phrase " << k << (assigne ? ", assigned" : ", made anew");
    }
  }
}

// The step bounded by the largest transitions against the plain steps: many tags, most
// or all of them candidates, scores on a coarse grid so that equal sums are frequent
// (the lowest previous tag must still win), and transitions that are not all finite
// (no bound then).
TEST(Perceptron, ViterbiBorneCommeViterbiComplet) {
  std::mt19937_64 g(11);
  for (int essai = 0; essai < 400; essai++) {
    const int T = 16 + static_cast<int>(g() % 80), n = 1 + static_cast<int>(g() % 12);
    const bool grille = essai % 2 == 0;
    auto valeur = [&] {
      return grille ? static_cast<double>(static_cast<int>(g() % 9) - 4) * 0.5
                    : std::uniform_real_distribution<double>(-3, 3)(g);
    };
    std::vector<double> e(static_cast<size_t>(n) * T), tr(static_cast<size_t>(T + 1) * (T + 1));
    for (double &x : e) x = valeur();
    for (double &x : tr) x = valeur();
    if (essai % 50 == 7) tr[g() % (static_cast<size_t>(T) * (T + 1))] = INFINITY;
    std::vector<std::vector<uint16_t>> c(n);
    for (int i = 0; i < n; i++) {
      const unsigned sur = 1 + static_cast<unsigned>(g() % 8);  // a tag left out once in sur (1: several)
      for (int t = 0; t < T; t++)
        if (sur == 1 ? g() % 3 == 0 : g() % sur != 0) c[i].push_back(static_cast<uint16_t>(t));
      if (c[i].empty()) c[i].push_back(static_cast<uint16_t>(g() % T));
    }
    std::vector<int> attendu(n), obtenu(n, -1);
    std::vector<double> delta, delta2;
    std::vector<int64_t> retour, retour2;
    std::vector<uint16_t> ordre;
    const double s = viterbi_candidats(n, T, e.data(), tr.data(), vues(c), attendu.data(), delta, retour);
    const std::vector<double> bornes = max_colonnes_transitions(T, tr.data());
    EXPECT_EQ(bornes.empty(), essai % 50 == 7) << "essai " << essai;
    for (int t = 0; t < T && !bornes.empty(); t++) {
      double m = tr[t];
      for (int x = 1; x < T; x++) m = std::max(m, tr[static_cast<size_t>(x) * (T + 1) + t]);
      ASSERT_EQ(bornes[t], m);
    }
    const double s2 = viterbi_candidats(n, T, e.data(), tr.data(), vues(c), obtenu.data(), delta2, retour2,
                                        bornes.empty() ? nullptr : bornes.data(), ordre);
    EXPECT_EQ(std::memcmp(&s, &s2, sizeof s), 0) << "essai " << essai;
    EXPECT_EQ(obtenu, attendu) << "essai " << essai;
  }
}

// Decoding with many tags: words of the dictionary with one or two tags among long
// lists of weights (found by halving), words of every tag (rows summed whole, steps
// bounded), and more words than a workspace retains, against the scores summed from the
// map of weights and the plain Viterbi over them.
TEST(Perceptron, DecodageAvecBeaucoupDeTags) {
  const int T = 40;
  std::vector<std::string> stock;
  for (int k = 0; k < 700; k++) stock.push_back((k % 5 == 0 ? "Mot" : "mot") + std::to_string(k * 37 % 1009));
  std::vector<std::vector<std::string_view>> phrases;
  std::mt19937_64 g(5);
  for (int k = 0; k < 120; k++) {
    std::vector<std::string_view> p;
    for (int l = 1 + static_cast<int>(g() % 14); l > 0; l--) p.push_back(stock[g() % stock.size()]);
    phrases.push_back(p);
  }
  std::map<uint64_t, std::vector<std::pair<uint16_t, float>>> poids;
  modele_perceptron m = modele_aleatoire(phrases, T, 9, poids);
  // Two thirds of the words in the dictionary, with one or two tags.
  std::vector<uint64_t> cles;
  std::vector<uint32_t> debuts = {0};
  std::map<std::string_view, std::vector<uint16_t>> dico;
  m.tags_mots.clear();
  for (size_t k = 0; k < stock.size(); k++) {
    if (k % 3 == 2 || dico.count(stock[k])) continue;
    const uint16_t a = static_cast<uint16_t>(g() % T), b = static_cast<uint16_t>(g() % T);
    std::vector<uint16_t> t = {std::min(a, b)};
    if (a != b && g() % 2) t.push_back(std::max(a, b));
    dico[stock[k]] = t;
    cles.push_back(cle_mot(stock[k]));
    m.tags_mots.insert(m.tags_mots.end(), t.begin(), t.end());
    debuts.push_back(static_cast<uint32_t>(m.tags_mots.size()));
  }
  m.mots = table_plages::construit(cles, debuts);
  const std::vector<double> tr(m.transitions.begin(), m.transitions.end());
  for (bool retenir : {true, false}) {
    espace_perceptron w;
    if (!retenir) {  // a workspace already full: no word of these sentences is retained
      std::vector<std::string> autres;
      for (uint32_t k = 0; k < MOTS_RETENUS; k++) autres.push_back("autre" + std::to_string(k));
      std::vector<std::string_view> v(autres.begin(), autres.end());
      decode_perceptron(m, w, v.data(), static_cast<int>(v.size()));
    }
    for (const auto &p : phrases) {
      const int n = static_cast<int>(p.size());
      std::vector<double> e(static_cast<size_t>(n) * T, 0.0);
      std::vector<std::vector<uint16_t>> c(n);
      for (int i = 0; i < n; i++) {
        uint64_t k[NB_TRAITS_MAX];
        int nk = cles_jeton({}, nullptr, p, i, k);
        for (int j = 0; j < nk; j++) {
          auto it = poids.find(k[j]);
          if (it != poids.end())
            for (auto &[t, v] : it->second) e[i * T + t] += v;
        }
        auto d = dico.find(p[i]);
        c[i] = d != dico.end() ? d->second : m.libres;
      }
      std::vector<int> attendu(n);
      viterbi_candidats(n, T, e.data(), tr.data(), vues(c), attendu.data());
      const int *t = decode_perceptron(m, w, p.data(), n);
      ASSERT_EQ(std::vector<int>(t, t + n), attendu) << p[0] << (retenir ? " retained" : " not retained");
      for (int i = 0; i < n; i++)
        for (uint16_t x : c[i]) ASSERT_EQ(w.e[static_cast<size_t>(i) * T + x], e[static_cast<size_t>(i) * T + x]);
    }
  }
}

namespace {

// Sentences whose tags follow the words and their neighbours: a word list per tag, and
// tag 2's words taken as tag 3 after a tag-1 word.
std::vector<phrase_perceptron> corpus_synthetique(int n, uint64_t graine) {
  static const std::vector<std::vector<std::string>> mots = {
      {"the", "a", "every"}, {"big", "red", "old", "fast"}, {"dog", "cat", "car", "run"}, {"."}};
  std::mt19937_64 g(graine);
  std::vector<phrase_perceptron> ph(n);
  for (phrase_perceptron &p : ph) {
    int l = 1 + static_cast<int>(g() % 7);
    for (int i = 0; i < l; i++) {
      int t = static_cast<int>(g() % 3);
      p.mots.push_back(mots[t][g() % mots[t].size()]);
      p.tags.push_back(t == 2 && !p.tags.empty() && p.tags.back() == "B" ? "D" : std::string(1, static_cast<char>('A' + t)));
    }
  }
  return ph;
}

// The learning settings of these tests: the small WordNet folder of the fixtures, so
// that nothing depends on what the machine has installed.
parametres_perceptron parametres_essai() {
  parametres_perceptron p;
  p.wordnet = std::string(FIXTURES_DIR) + "/wordnet";
  return p;
}

std::string octets_du_modele(const modele_perceptron &m) {
  std::string o;
  for (const section_modele &s : sections_perceptron(m)) o += s.nom + '\0' + s.octets;
  return o;
}

}  // namespace

TEST(Perceptron, ApprentissageDeterministeQuelsQueSoientLesFils) {
  std::vector<phrase_perceptron> ph = corpus_synthetique(300, 11);
  std::vector<bool> reservee(ph.size());
  for (size_t s = 0; s < ph.size(); s++) reservee[s] = s % 10 == 8;
  parametres_perceptron p = parametres_essai();
  p.passes = 0;
  p.passes_max = 4;
  p.lot = 8;
  p.seuil_traits = 1;
  p.seuil_dico = 5;
  std::string reference;
  for (int fils : {1, 2, 5}) {
    p.fils = fils;
    resume_perceptron r;
    modele_perceptron m = entraine_perceptron(ph, reservee, p, r);
    // The passes are the first best of the held-out accuracies.
    ASSERT_FALSE(r.precisions.empty());
    auto meilleure = std::max_element(r.precisions.begin(), r.precisions.end());
    EXPECT_EQ(r.passes, 1 + (meilleure - r.precisions.begin()));
    if (fils == 1)
      reference = octets_du_modele(m);
    else
      EXPECT_EQ(octets_du_modele(m), reference) << fils << " threads";
  }
  p.graine = 12;
  resume_perceptron r;
  EXPECT_NE(octets_du_modele(entraine_perceptron(ph, reservee, p, r)), reference);
}

TEST(Perceptron, ApprendLaRegleEtNeDonneJamaisLeTagDuCadre) {
  std::vector<phrase_perceptron> ph = corpus_synthetique(400, 3), test = corpus_synthetique(50, 4);
  parametres_perceptron p = parametres_essai();
  p.passes = 10;
  p.lot = 1;
  p.seuil_traits = 1;
  resume_perceptron r;
  modele *m = cree_modele_perceptron(entraine_perceptron(ph, {}, p, r));
  ASSERT_EQ(m->nb_cat, 5);  // A B C D and the frame's
  EXPECT_STREQ(m->tab_cat[4], "ZTRM");
  espace_decodage e;
  initialise_espace_decodage(&e);
  size_t justes = 0, n = 0;
  for (const phrase_perceptron &x : test) {
    for (bool cadre : {false, true}) {
      std::vector<const char *> mots;
      if (cadre) mots.push_back("<s>");
      for (const std::string &w : x.mots) mots.push_back(w.c_str());
      if (cadre) mots.push_back("</s>");
      const int *c = decode_phrase(m, &e, mots.data(), static_cast<int>(mots.size()));
      for (size_t i = 0; i < mots.size(); i++) {
        bool borne = cadre && (i == 0 || i + 1 == mots.size());
        EXPECT_EQ(c[i] == 4, borne) << i;
        if (!borne) {
          size_t k = i - cadre;
          justes += x.tags[k] == m->tab_cat[c[i]];
          n++;
        }
      }
    }
  }
  EXPECT_EQ(justes, n);
  libere_espace_decodage(&e);
  libere_modele(m);
}

// A model read from its file uses the file's bytes where they lie: its tables view them
// (nothing copied), it tags as the model learnt, a copy of it views the same bytes, and a
// change to a copy makes that copy's table its own and leaves the bytes and the model read
// as they were. Through the decoding entry the model keeps the file's bytes alive.
TEST(Perceptron, ModeleLuSurLesOctetsDuFichier) {
  std::vector<phrase_perceptron> ph = corpus_synthetique(100, 8);
  parametres_perceptron p = parametres_essai();
  p.passes = 2;
  p.seuil_dico = 3;
  resume_perceptron r;
  modele_perceptron m = entraine_perceptron(ph, {}, p, r);
  EXPECT_FALSE(m.poids.est_vue());
  dossier_run d;
  const std::string chemin = d.racine + "/p.model";
  ASSERT_EQ(ecrit_fichier_modele(chemin, TYPE_PERCEPTRON, sections_perceptron(m)), "");
  fichier_modele f;
  ASSERT_EQ(charge_fichier_modele(chemin, f), "");
  modele_perceptron lu_;
  ASSERT_EQ(lit_perceptron(f, lu_), "");
  const modele_perceptron &lu = lu_;  // read only: a change would copy the tables
  ASSERT_FALSE(m.denses.empty());
  const char *debut = f.trouve("denses")->octets.data(), *fin = debut + f.trouve("denses")->octets.size();
  ASSERT_TRUE(lu.denses.est_vue());
  EXPECT_TRUE(lu.poids.est_vue());
  EXPECT_TRUE(lu.traits.cases.est_vue());
  EXPECT_TRUE(lu.mots.cases.est_vue());
  EXPECT_TRUE(lu.tags_mots.est_vue());
  const char *p_denses = reinterpret_cast<const char *>(lu.denses.data());
  EXPECT_TRUE(p_denses >= debut && p_denses < fin);
  EXPECT_EQ(octets_du_modele(lu), octets_du_modele(m));
  espace_perceptron wa, wb;
  for (const phrase_perceptron &x : ph) {
    std::vector<std::string_view> mots(x.mots.begin(), x.mots.end());
    const int n = static_cast<int>(mots.size());
    const int *a = decode_perceptron(m, wa, mots.data(), n), *b = decode_perceptron(lu, wb, mots.data(), n);
    ASSERT_EQ(std::vector<int>(a, a + n), std::vector<int>(b, b + n));
  }
  modele_perceptron copie = lu;
  EXPECT_TRUE(std::as_const(copie).denses.est_vue());
  EXPECT_EQ(std::as_const(copie).denses.data(), lu.denses.data());
  const std::string avant(debut, fin);
  copie.denses[0] += 1.0f;
  EXPECT_FALSE(copie.denses.est_vue());
  EXPECT_NE(std::as_const(copie).denses.data(), lu.denses.data());
  EXPECT_EQ(std::string(debut, fin), avant);
  EXPECT_TRUE(lu.denses.est_vue());
  EXPECT_EQ(copie.denses[0], lu.denses[0] + 1.0f);
  copie.denses.push_back(2.0f);
  EXPECT_EQ(copie.denses.size(), lu.denses.size() + 1);

  // Loaded through the decoding entry, the file object gone: the model tags as learnt.
  modele *mf = nullptr;
  ASSERT_FALSE(cree_modele_fichier(chemin, &mf));
  std::remove(chemin.c_str());
  modele *ml = cree_modele_perceptron(m);
  espace_decodage ea, eb;
  initialise_espace_decodage(&ea);
  initialise_espace_decodage(&eb);
  for (const phrase_perceptron &x : ph) {
    std::vector<const char *> mots;
    for (const std::string &w : x.mots) mots.push_back(w.c_str());
    const int n = static_cast<int>(mots.size());
    const int *a = decode_phrase(ml, &ea, mots.data(), n), *b = decode_phrase(mf, &eb, mots.data(), n);
    ASSERT_EQ(std::vector<int>(a, a + n), std::vector<int>(b, b + n));
  }
  libere_espace_decodage(&ea);
  libere_espace_decodage(&eb);
  libere_modele(ml);
  libere_modele(mf);
}

TEST(Perceptron, FichierAllerRetourEtFichiersAbimes) {
  std::vector<phrase_perceptron> ph = corpus_synthetique(100, 5);
  parametres_perceptron p = parametres_essai();
  p.passes = 2;
  p.seuil_dico = 3;
  resume_perceptron r;
  modele_perceptron m = entraine_perceptron(ph, {}, p, r);
  dossier_run d;
  const std::string chemin = d.racine + "/p.model";
  std::vector<section_modele> sections = sections_perceptron(m);
  ASSERT_EQ(ecrit_fichier_modele(chemin, TYPE_PERCEPTRON, sections), "");
  fichier_modele f;
  ASSERT_EQ(charge_fichier_modele(chemin, f), "");
  modele_perceptron lu;
  ASSERT_EQ(lit_perceptron(f, lu), "");
  EXPECT_EQ(octets_du_modele(lu), octets_du_modele(m));

  // A file without the dense rows' section (as written before they existed) reads as the
  // same model with each dense row held as entries; its dense rows named, it is refused.
  {
    ASSERT_FALSE(m.denses.empty());
    modele_perceptron clairseme = m;
    clairseme.denses.clear();
    for (case_table &c : clairseme.traits.cases)
      if (c.cle != 0 && c.nombre == NOMBRE_DENSE) {
        const uint32_t debut = static_cast<uint32_t>(clairseme.poids.size()), T = static_cast<uint32_t>(m.tags.size());
        for (uint32_t t = 0; t < T; t++) clairseme.poids.push_back({t, m.denses[static_cast<size_t>(c.debut) * T + t]});
        c = {c.cle, debut, T};
      }
    for (const modele_perceptron *modele : {&clairseme, &m}) {
      std::vector<section_modele> sans;
      for (const section_modele &x : sections_perceptron(*modele))
        if (x.nom != "denses") sans.push_back(x);
      const std::string c = d.racine + "/ancien.model";
      ASSERT_EQ(ecrit_fichier_modele(c, TYPE_PERCEPTRON, sans), "");
      fichier_modele g;
      ASSERT_EQ(charge_fichier_modele(c, g), "");
      modele_perceptron x;
      std::string erreur = lit_perceptron(g, x);
      if (modele == &clairseme) {
        ASSERT_EQ(erreur, "");
        EXPECT_EQ(octets_du_modele(x), octets_du_modele(clairseme));
      } else {
        EXPECT_EQ(erreur, c + ": malformed feature weights");
      }
    }
  }

  // Its feature set and lexicon: version 2, every word of the sentences with its counts.
  ASSERT_EQ(lu.reglage.version, VERSION_TRAITS);
  EXPECT_EQ(lu.reglage.familles, p.reglage.familles);
  {
    std::map<std::string, std::map<uint16_t, uint32_t>> attendu;
    std::map<std::string, uint16_t> code;
    for (size_t t = 0; t < lu.tags.size(); t++) code[lu.tags[t]] = static_cast<uint16_t>(t);
    for (const phrase_perceptron &x : ph)
      for (size_t i = 0; i < x.mots.size(); i++) attendu[x.mots[i]][code.at(x.tags[i])]++;
    size_t entrees = 0;
    for (const auto &[mot, tags] : attendu) {
      std::span<const tag_vu> v = cherche_vu(&lu.lexique, mot);
      std::map<uint16_t, uint32_t> vus;
      for (const tag_vu &t : v) vus[t.tag] = t.nombre;
      EXPECT_EQ(vus, tags) << mot;
      entrees += tags.size();
    }
    EXPECT_EQ(lu.lexique.entrees.size(), entrees);
    EXPECT_TRUE(cherche_vu(&lu.lexique, "unseen").empty());
  }
  // Without the feature set's sections (a file written before version 2), the model is
  // of version 1 and holds no lexicon; a version 1 model writes none of them.
  {
    std::vector<section_modele> sans;
    for (const section_modele &x : sections)
      if (x.nom != "reglage_traits" && x.nom != "lexique" && x.nom != "lexique_entrees" && x.nom != "lemmes" &&
          x.nom != "lemmes_parties")
        sans.push_back(x);
    ASSERT_EQ(sans.size() + 5, sections.size());
    const std::string c = d.racine + "/v1.model";
    ASSERT_EQ(ecrit_fichier_modele(c, TYPE_PERCEPTRON, sans), "");
    fichier_modele g;
    ASSERT_EQ(charge_fichier_modele(c, g), "");
    modele_perceptron x;
    ASSERT_EQ(lit_perceptron(g, x), "");
    EXPECT_EQ(x.reglage.version, 1u);
    EXPECT_EQ(x.reglage.familles, 0u);
    EXPECT_TRUE(x.lexique.entrees.empty());
    EXPECT_EQ(sections_perceptron(x).size(), sans.size());
  }

  // Each damage refused with a message naming the file.
  auto abime = [&](const char *nom, auto &&change) {
    std::vector<section_modele> s = sections;
    for (section_modele &x : s)
      if (x.nom == nom) change(x.octets);
    fichier_modele g;
    std::string c = d.racine + "/abime.model";
    EXPECT_EQ(ecrit_fichier_modele(c, TYPE_PERCEPTRON, s), "");
    EXPECT_EQ(charge_fichier_modele(c, g), "");
    modele_perceptron x;
    std::string erreur = lit_perceptron(g, x);
    EXPECT_EQ(erreur.rfind(c + ": ", 0), 0u) << nom << ": " << erreur;
  };
  abime("tags", [](std::string &o) { o.resize(o.size() - 1); });
  abime("tags", [&](std::string &o) {  // the first tag renamed as the frame's tag
    tampon_modele t;
    t.u32(static_cast<uint32_t>(m.tags.size()));
    t.texte("ZTRM");
    for (size_t k = 1; k < m.tags.size(); k++) t.texte(m.tags[k]);
    t.texte("ZTRM");
    t.texte("<s>");
    t.texte("</s>");
    o = t.contenu();
  });
  abime("traits", [](std::string &o) {  // a range out of the weights
    for (size_t k = 8; k + 16 <= o.size(); k += 16) {
      case_table c;
      std::memcpy(&c, &o[k], 16);
      if (c.cle != 0) {
        c.nombre = 1u << 30;
        std::memcpy(&o[k], &c, 16);
        return;
      }
    }
  });
  abime("mots", [](std::string &o) {  // a key in two slots
    size_t premiere = 0;
    for (size_t k = 8; k + 16 <= o.size(); k += 16) {
      uint64_t cle;
      std::memcpy(&cle, &o[k], 8);
      if (cle == 0) continue;
      if (premiere == 0) {
        premiere = k;
      } else {
        std::memcpy(&o[k], &o[premiere], 8);
        return;
      }
    }
  });
  abime("poids", [](std::string &o) { o[o.size() - 1] ^= 1, o.resize(o.size() - 2); });
  abime("tags_mots", [](std::string &o) { o.clear(); });
  abime("denses", [](std::string &o) { o.resize(8), o[0] = 0; });  // rows named but none held
  abime("libres", [](std::string &o) { o.resize(8), o[0] = 0; });  // none
  abime("transitions", [](std::string &o) { o.resize(o.size() - 4); });
  abime("reglage_traits", [](std::string &o) { o[0] = 3; });  // a newer feature set
  abime("reglage_traits", [](std::string &o) { o[0] = 1; });  // version 1 holds no such section
  abime("reglage_traits", [](std::string &o) { o[6] = 1; });  // unknown families
  abime("reglage_traits", [](std::string &o) { o.resize(4); });
  abime("lexique_entrees", [](std::string &o) { o[8] = static_cast<char>(0xff), o[9] = static_cast<char>(0xff); });  // tag
  abime("lexique_entrees", [](std::string &o) { std::memset(&o[12], 0, 4); });  // a count of 0
  abime("lexique", [](std::string &o) { o.resize(8), o[0] = 0; });  // no slot
  abime("lemmes", [](std::string &o) { o.resize(8), o[0] = 0; });
  abime("lemmes_parties", [](std::string &o) { o.resize(8), o[0] = 0; });  // slots pointing past the parts
  {
    std::vector<section_modele> s = sections;
    for (section_modele &x : s)
      if (x.nom == "reglage_traits") x.octets[0] = 3;
    const std::string c = d.racine + "/nouveau.model";
    ASSERT_EQ(ecrit_fichier_modele(c, TYPE_PERCEPTRON, s), "");
    fichier_modele g;
    ASSERT_EQ(charge_fichier_modele(c, g), "");
    modele_perceptron x;
    EXPECT_EQ(lit_perceptron(g, x), c + ": feature set version 3, newer than this program's 2");
  }
}

// Adapting to an untagged text: the way kept is the best held-out accuracy, only when it
// beats the model without the text; without a gain the model is the one learnt without
// the text, byte for byte; with the text's words in the lexicon, they are there.
TEST(Perceptron, AdaptationChoisieSurLesPhrasesTenuesSansJamaisPerdre) {
  std::vector<phrase_perceptron> ph = corpus_synthetique(200, 21);
  std::vector<bool> reservee(ph.size());
  for (size_t s = 0; s < ph.size(); s++) reservee[s] = s % 10 == 8;
  std::vector<std::vector<std::string>> texte;
  for (const phrase_perceptron &x : corpus_synthetique(60, 22)) {
    texte.push_back(x.mots);
    texte.back().push_back("zebra");  // a word the tagged sentences lack
  }
  texte.emplace_back();  // an empty sentence is passed over
  parametres_perceptron p = parametres_essai();
  p.passes_max = 3;
  p.seuil_traits = 1;
  std::set<adaptation> vues;
  for (uint64_t graine : {1, 2, 3, 4, 5, 6}) {
    p.graine = graine;
    resume_perceptron r, r0;
    resume_adaptation a;
    modele_perceptron m = adapte_perceptron(ph, reservee, texte, p, r, a);
    EXPECT_EQ(a.phrases_texte, 60u);
    const double meilleure = std::max({a.sans, a.lexique, a.phrases});
    const adaptation attendue = meilleure == a.sans      ? adaptation::rien
                                : meilleure == a.lexique ? adaptation::lexique
                                                         : adaptation::phrases;
    EXPECT_EQ(a.choisie, attendue) << graine;
    vues.insert(a.choisie);
    if (a.choisie == adaptation::rien)
      EXPECT_EQ(octets_du_modele(m), octets_du_modele(entraine_perceptron(ph, reservee, p, r0))) << graine;
    else
      EXPECT_EQ(r.passes, (entraine_perceptron(ph, reservee, p, r0), r0.passes));
    EXPECT_EQ(cherche_vu(&m.lexique, "zebra").empty(), a.choisie == adaptation::rien) << graine;
  }
  EXPECT_EQ(vues.size(), 2u);  // the seeds reach a text kept and a text left out
  // Without held-out sentences nothing is adapted.
  resume_perceptron r, r0;
  resume_adaptation a;
  p.passes = 2;
  EXPECT_EQ(octets_du_modele(adapte_perceptron(ph, {}, texte, p, r, a)),
            octets_du_modele(entraine_perceptron(ph, {}, p, r0)));
  EXPECT_EQ(a.choisie, adaptation::rien);
}

// The dictionary of lemmas read from a hand-made WordNet folder: each word's parts, the
// irregular forms apart, several words left out; the features it gives by ending rules.
TEST(Perceptron, LemmesDeWordNetEtLeursTraits) {
  const std::string dossier = std::string(FIXTURES_DIR) + "/wordnet";
  lexique_vu lx;
  ASSERT_EQ(lit_lemmes(dossier, lx), "");
  const struct {
    const char *mot;
    uint8_t parts;
  } attendus[] = {
      {"dog", PARTIE_NOM | PARTIE_VERBE},
      {"sharp", PARTIE_ADJECTIF | PARTIE_ADVERBE},
      {"debug", PARTIE_VERBE},
      {"went", PARTIE_VERBE << 4},
      {"teeth", PARTIE_NOM << 4},
      {"tooth_fairy", 0},  // several words
      {"This", 0},         // the licence's lines
      {"debugged", 0},
  };
  for (const auto &a : attendus) EXPECT_EQ(parties_lemme(&lx, a.mot), a.parts) << a.mot;
  EXPECT_EQ(lx.parts.size(), 13u);
  std::string e = lit_lemmes(dossier + "/absent", lx);
  EXPECT_EQ(e, "cannot open " + dossier + "/absent/index.noun: No such file or directory");

  const reglage_traits r = {VERSION_TRAITS, TRAIT_WORDNET};
  auto cles = [&](std::string_view w) {
    uint64_t k1[NB_TRAITS_MAX], k2[NB_TRAITS_MAX];
    int n1 = traits_propres(w, k1), n2 = traits_propres(r, &lx, w, k2);
    EXPECT_LE(n2, NB_TRAITS_PROPRES_MAX);
    return std::vector<uint64_t>(k2 + n1, k2 + n2);
  };
  struct cas {
    std::string_view a, b;
    bool egaux;
  } cas_[] = {
      {"debugged", "hugged", true},      // -ed after a doubled consonant, a verb
      {"debugged", "dogged", true},
      {"debugged", "zzzged", false},
      {"sharper", "darker", true},       // -er, an adjective
      {"sharper", "dogger", false},
      {"carries", "carried", false},     // -ies (a verb) against -ied
      {"Dogs", "dogs", true},            // the lower-cased form
      {"dogs", "hugs", false},           // -s of a noun and a verb, of a verb only
      {"went", "gone", true},            // irregular forms of a verb
      {"went", "go", false},
      {"sharpness", "darkness", false},  // a lemma itself against -ness only
  };
  for (const cas &c : cas_) EXPECT_EQ(cles(c.a) == cles(c.b), c.egaux) << c.a << " " << c.b;
  EXPECT_EQ(cles("qqq").size(), 1u);  // the parts' key alone: none
}
