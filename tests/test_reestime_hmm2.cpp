// The re-estimation of hmm2 on untagged text: the expected counts and the new model of
// one EM step on a three-sentence text against every path enumerated and the formulas
// applied by hand; the rule that keeps the best pass; the reading of the text; a result
// that does not depend on the number of threads or the size of the pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "decoupe.h"
#include "chemins_hmm2.h"
#include "reestime_hmm2.h"

namespace {

// Four tagged sentences; "quietly", "zebra" and "purrs" are not among their words.
std::vector<phrase_apprise> apprises() {
  const std::vector<std::vector<std::pair<const char *, const char *>>> p = {
      {{"the", "AT"}, {"dog", "NN"}, {"barks", "VBZ"}, {".", "."}},
      {{"a", "AT"}, {"cat", "NN"}, {"sleeps", "VBZ"}, {".", "."}},
      {{"the", "AT"}, {"old", "JJ"}, {"dog", "NN"}, {"sleeps", "VBZ"}, {".", "."}},
      {{"dogs", "NNS"}, {"bark", "VB"}, {"loudly", "RB"}, {".", "."}}};
  std::vector<phrase_apprise> r;
  for (const auto &ph : p) {
    r.emplace_back();
    for (const auto &[m, t] : ph) r.back().push_back({m, t});
  }
  return r;
}

const std::vector<std::vector<std::string>> TEXTE = {
    {"the", "zebra", "sleeps", "."}, {"a", "dog", "purrs", "quietly", "."}, {"the", "zebra", "barks"}};

struct modele_appris {
  std::vector<section_modele> sections;
  modele_en_memoire mm;
  explicit modele_appris(const std::vector<phrase_apprise> &phrases) {
    parametres_hmm2 p;
    p.coupe_inconnus = 0.0;  // every guessed tag kept: the enumeration sees them all
    resume_hmm2 r;
    sections = entraine_hmm2(phrases, p, r);
    EXPECT_EQ(charge_en_memoire(sections, mm), "");
  }
};

std::string ecrit_texte(const std::string &contenu) {
  std::string chemin = std::string(testing::TempDir()) + "/texte_reestime_" + std::to_string(contenu.size());
  std::ofstream(chemin, std::ios::binary) << contenu;
  return chemin;
}

}  // namespace

// The sums and the interpolated transitions of the counts of the framed sentences "A B"
// and "A" over the tags A, B, C (never seen) and the frame F, worked by hand with the
// weights 1/4, 1/4, 1/2: f(F F A) = 2, f(F A B) = f(A B F) = f(F A F) = 1, 5 places.
TEST(ReestimeHmm2, TransitionsInterpoleesALaMain) {
  const size_t s = 4, A = 0, B = 1, C = 2, F = 3;
  auto k = [&](size_t a, size_t b, size_t c) { return (a * s + b) * s + c; };
  std::vector<double> tri(s * s * s, 0.0);
  tri[k(F, F, A)] = 2;
  tri[k(F, A, B)] = tri[k(A, B, F)] = tri[k(F, A, F)] = 1;
  const comptes_tags c = sommes_tags(s, tri);
  EXPECT_EQ(c.uni, (std::vector<double>{2, 1, 0, 2}));
  EXPECT_EQ(c.places, 5);
  EXPECT_EQ(c.ctx1, (std::vector<double>{2, 1, 0, 2}));
  EXPECT_EQ(c.bi[F * s + A], 2);
  EXPECT_EQ(c.bi[A * s + F], 1);
  EXPECT_EQ(c.ctx2[F * s + F], 2);
  EXPECT_EQ(c.ctx2[F * s + A], 2);
  EXPECT_EQ(c.ctx2[A * s + B], 1);
  const double l[3] = {0.25, 0.25, 0.5};
  const std::vector<double> t = transitions_interpolees(c, l);
  ASSERT_EQ(t.size(), s * s * s);
  const struct {
    size_t a, b, c;
    double p;  // l1 P(c) + l2 P(c | b) + l3 P(c | a, b)
  } cas[] = {
      {F, F, A, 0.25 * 2 / 5 + 0.25 * 1 + 0.5 * 1},        // 0.85
      {F, A, B, 0.25 * 1 / 5 + 0.25 * 0.5 + 0.5 * 0.5},    // 0.425
      {F, A, F, 0.25 * 2 / 5 + 0.25 * 0.5 + 0.5 * 0.5},    // 0.475
      {A, B, F, 0.25 * 2 / 5 + 0.25 * 1 + 0.5 * 1},        // 0.85
      {A, A, B, 0.25 * 1 / 5 + 0.25 * 0.5},                // (A A) never seen: 0.175
      {B, A, A, 0.25 * 2 / 5},                             // nor A after A: 0.1
      {F, C, A, 0.25 * 2 / 5},                             // C never a context: 0.1
      {A, B, B, 0.25 * 1 / 5},                             // 0.05
  };
  const double a_la_main[] = {0.85, 0.425, 0.475, 0.85, 0.175, 0.1, 0.1, 0.05};
  for (size_t i = 0; i < std::size(cas); i++) {
    EXPECT_NEAR(cas[i].p, a_la_main[i], 1e-15);
    EXPECT_NEAR(t[k(cas[i].a, cas[i].b, cas[i].c)], std::log(a_la_main[i]), 1e-14) << i;
  }
  // A tag never seen after any context: probability 0.
  EXPECT_EQ(t[k(F, F, C)], -INFINITY);
  EXPECT_EQ(t[k(A, B, C)], -INFINITY);
}

// One EM step by hand: the expected counts of each sentence from its paths, then the
// transitions log(l1 P1 + l2 P2 + l3 P3) and the emissions log(f(w,t) / f(t)) from
// poids x the tagged sentences' counts + the expected ones; a known word keeps its
// lexicon's tags, an unknown one joins the lexicon with the tags that hold 1 % of
// its expected count.
TEST(ReestimeHmm2, OneStepOnAThreeSentenceTextByHand) {
  modele_appris a(apprises());
  const modele_hmm2 &m = a.mm.modele;
  const size_t N = m.nb_tags, s = N + 1;
  std::map<std::string, uint32_t> num;
  for (uint32_t t = 0; t < N; t++) num[m.tags[t]] = t;

  // Counts by hand: the tagged sentences, then every path of each text sentence.
  std::vector<double> tri_sup(s * s * s, 0.0), tri_att(s * s * s, 0.0), tag_sup(N, 0.0), tag_att(N, 0.0);
  std::map<std::pair<std::string, uint32_t>, double> mot_sup, mot_att;
  auto ajoute = [&](const std::vector<std::string> &mots, const std::vector<uint32_t> &t, double p,
                    std::vector<double> &tri, std::vector<double> &par_tag, std::map<std::pair<std::string, uint32_t>, double> &mt) {
    uint32_t x = N, y = N;
    for (size_t i = 0; i < t.size(); i++) {
      tri[(x * s + y) * s + t[i]] += p;
      par_tag[t[i]] += p;
      mt[{mots[i], t[i]}] += p;
      x = y;
      y = t[i];
    }
    tri[(x * s + y) * s + N] += p;
  };
  comptes_hmm2 sup, att;
  sup.vide(m);
  att.vide(m);
  for (const phrase_apprise &ph : apprises()) {
    std::vector<std::string> mots;
    std::vector<uint32_t> t;
    for (const jeton_appris &j : ph) {
      mots.push_back(j.mot);
      t.push_back(num.at(j.tag));
    }
    ajoute(mots, t, 1.0, tri_sup, tag_sup, mot_sup);
    std::vector<std::string_view> vues(mots.begin(), mots.end());
    compte_phrase_etiquetee(m, vues.data(), t.data(), vues.size(), sup);
  }
  espace_hmm2 h;
  for (const auto &ph : TEXTE) {
    std::vector<candidats> c(ph.size());
    for (size_t i = 0; i < ph.size(); i++) candidats_de(m, ph[i], i == 0, 0.0, h, c[i]);
    for (const auto &[t, p] : chemins_hmm2(m, c)) ajoute(ph, t, p, tri_att, tag_att, mot_att);
  }

  // The code's counts.
  espace_marginales_hmm2 e;
  for (const auto &ph : TEXTE) {
    std::vector<std::string_view> mots(ph.begin(), ph.end());
    compte_phrase_attendue(m, mots.data(), mots.size(), e, att);
  }
  for (size_t k = 0; k < s * s * s; k++) {
    EXPECT_EQ(sup.tri[k], tri_sup[k]) << k;
    EXPECT_NEAR(att.tri[k], tri_att[k], 1e-12) << k;
  }
  for (uint32_t t = 0; t < N; t++) EXPECT_NEAR(att.par_tag[t], tag_att[t], 1e-12) << t;
  EXPECT_EQ(att.phrases, 3);
  EXPECT_EQ(att.jetons, 12);
  // Known words: the counts of their lexicon entries; unknown ones: their guessed tags.
  for (const auto &[clef, x] : mot_att) {
    int64_t w = m.mots.cherche(clef.first);
    if (w < 0) {
      double vu = 0;
      for (const auto &[t, y] : att.nouveaux.at(clef.first))
        if (t == clef.second) vu = y;
      EXPECT_NEAR(vu, x, 1e-12) << clef.first;
      continue;
    }
    bool trouve = false;
    for (uint32_t k = m.emis_debuts[w]; k < m.emis_debuts[w + 1]; k++)
      if (m.emis_tags[k] == clef.second) {
        EXPECT_NEAR(att.entrees[k], x, 1e-12) << clef.first;
        trouve = true;
      }
    EXPECT_TRUE(trouve || x == 0.0) << clef.first << " got a tag outside its lexicon entries";
  }
  EXPECT_EQ(att.nouveaux.size(), 3u);  // zebra, purrs, quietly

  // The new model.
  const double poids = 0.5;
  modele_en_memoire nouveau;
  ASSERT_EQ(charge_en_memoire(sections_reestimees(a.sections, m, m, sup, poids, att), nouveau), "");
  const modele_hmm2 &n = nouveau.modele;
  // The transitions: the interpolation (its values by hand in TransitionsInterpoleesALaMain)
  // of the counts enumerated above.
  std::vector<double> tri(s * s * s);
  for (size_t k = 0; k < tri.size(); k++) tri[k] = poids * tri_sup[k] + tri_att[k];
  const std::vector<double> attendues = transitions_interpolees(sommes_tags(s, tri), m.lambdas);
  for (size_t k = 0; k < tri.size(); k++) EXPECT_NEAR(n.transitions[k], attendues[k], 1e-12) << k;
  EXPECT_EQ(n.mots.taille(), m.mots.taille() + 3);
  for (uint32_t w = 0; w < n.mots.taille(); w++) {
    std::string mot(n.mots.mot(w));
    int64_t ancien = m.mots.cherche(mot);
    std::vector<uint32_t> attendus;
    double total = 0;
    for (uint32_t t = 0; t < N; t++) total += mot_att.count({mot, t}) ? mot_att[{mot, t}] : 0.0;
    for (uint32_t t = 0; t < N; t++) {
      double f = (ancien >= 0 ? poids * (mot_sup.count({mot, t}) ? mot_sup[{mot, t}] : 0.0) : 0.0) +
                 (mot_att.count({mot, t}) ? mot_att[{mot, t}] : 0.0);
      bool garde = ancien >= 0 ? mot_sup.count({mot, t}) > 0 : f > 0 && f >= 0.01 * total;
      if (!garde) continue;
      attendus.push_back(t);
      uint32_t k = n.emis_debuts[w] + static_cast<uint32_t>(attendus.size() - 1);
      ASSERT_LT(k, n.emis_debuts[w + 1]) << mot;
      EXPECT_EQ(n.emis_tags[k], t) << mot;
      EXPECT_NEAR(n.emis_logp[k], std::log(f / (poids * tag_sup[t] + tag_att[t])), 1e-12) << mot;
    }
    EXPECT_EQ(n.emis_debuts[w + 1] - n.emis_debuts[w], attendus.size()) << mot;
  }
}

// The passes stop after the first one that lowers the held-out accuracy; the best one
// (the earliest among equals, pass 0 when none beats it) is kept.
TEST(ReestimeHmm2, HeldOutStoppingKeepsTheBestPass) {
  struct cas {
    double depart;
    std::vector<double> passes;  // the accuracy each pass would give
    int max;
    int gardee, jouees;
    std::vector<int> retenues;
  } const cas_[] = {
      {0.90, {0.92, 0.93, 0.91, 0.99}, 10, 2, 3, {1, 2}},
      {0.90, {0.89, 0.95}, 10, 0, 1, {}},
      {0.90, {0.90, 0.90, 0.89}, 10, 0, 3, {}},
      {0.90, {0.91, 0.91, 0.92, 0.90}, 10, 3, 4, {1, 3}},
      {0.90, {0.91, 0.92, 0.93}, 2, 2, 2, {1, 2}},
      {0.90, {0.95, 0.94, 0.96}, 10, 1, 2, {1}},
  };
  for (const cas &c : cas_) {
    int jouees = 0;
    std::vector<int> retenues;
    int k = meilleure_passe(
        c.depart, c.max,
        [&](int passe) {
          jouees++;
          EXPECT_EQ(passe, jouees);
          return c.passes[static_cast<size_t>(passe - 1)];
        },
        [&](int passe) { retenues.push_back(passe); });
    EXPECT_EQ(k, c.gardee);
    EXPECT_EQ(jouees, c.jouees);
    EXPECT_EQ(retenues, c.retenues);
  }
}

// Sentences end at a line end and at "</s>"; "<s>" is ignored; no empty sentence; a
// line cut by the limit goes on at the next call.
TEST(ReestimeHmm2, TheTextsSentences) {
  const std::string chemin = ecrit_texte("<s> a b </s> c\n\n  d\te </s></s>\nf g h i j\r\nk");
  lecteur_texte l;
  l.nom = chemin;
  l.f = fopen(chemin.c_str(), "rb");
  ASSERT_NE(l.f, nullptr);
  std::vector<std::vector<std::string>> tout, bloc;
  while (lit_phrases_texte(l, 2, bloc)) {
    EXPECT_LE(bloc.size(), 2u);
    tout.insert(tout.end(), bloc.begin(), bloc.end());
  }
  fclose(l.f);
  EXPECT_EQ(l.erreur, "");
  EXPECT_EQ(tout, (std::vector<std::vector<std::string>>{
                      {"a", "b"}, {"c"}, {"d", "e", "</s></s>"}, {"f", "g", "h", "i", "j"}, {"k"}}));
}

// Memory stays bounded whatever the text's shape: a sentence is cut at MAX_JETONS_PHRASE
// tokens or MAX_OCTETS_PHRASE bytes, a token at MAX_MORCEAU bytes (the cuts counted); a
// call stops at a whole group of sentences once it holds octets_max bytes.
TEST(ReestimeHmm2, TheTextIsReadInBoundedPieces) {
  std::string texte;
  for (size_t k = 0; k < 2 * MAX_JETONS_PHRASE + 500; k++) texte += "a ";
  texte += "\n" + std::string(MAX_MORCEAU + 5, 'x') + "\nb c\nd\ne\n";
  const std::string chemin = ecrit_texte(texte);
  lecteur_texte l;
  l.nom = chemin;
  l.f = fopen(chemin.c_str(), "rb");
  ASSERT_NE(l.f, nullptr);
  std::vector<size_t> tailles, par_appel;
  std::vector<std::vector<std::string>> bloc;
  while (lit_phrases_texte(l, 100, bloc, 1, 2)) {
    par_appel.push_back(bloc.size());
    for (const auto &p : bloc) tailles.push_back(p.size());
  }
  fclose(l.f);
  EXPECT_EQ(l.erreur, "");
  EXPECT_EQ(tailles, (std::vector<size_t>{MAX_JETONS_PHRASE, MAX_JETONS_PHRASE, 500, 1, 1, 2, 1, 1}));
  EXPECT_EQ(par_appel, (std::vector<size_t>{2, 2, 2, 2}));
  EXPECT_EQ(l.coupures, 3u);  // two in the line of a, one after the long token's first part
}

// A read that fails is an error, never the end of the text.
TEST(ReestimeHmm2, AReadErrorIsNotTheEndOfTheText) {
  lecteur_texte l;
  l.nom = "a folder";
  l.f = fopen(testing::TempDir().c_str(), "rb");
  ASSERT_NE(l.f, nullptr);
  std::vector<std::vector<std::string>> bloc;
  EXPECT_FALSE(lit_phrases_texte(l, 10, bloc));
  fclose(l.f);
  EXPECT_EQ(l.erreur, "cannot read a folder: Is a directory");
}

// The whole re-estimation gives the same sums and model bytes on one thread as on
// three, and with other blocks; it never returns a model worse on the held-out
// sentences than the supervised one.
TEST(ReestimeHmm2, ResultDoesNotDependOnThreadsOrBlocks) {
  std::vector<phrase_apprise> p = apprises(), tenues = {p[3]};
  p.pop_back();
  modele_appris a(p);
  std::string texte;
  for (int k = 0; k < 30; k++)
    for (const auto &ph : TEXTE) {
      for (const std::string &m : ph) texte += m + " ";
      texte += k % 2 ? "</s> " : "\n";
    }
  const std::string chemin = ecrit_texte(texte);
  std::vector<std::string> octets;
  std::vector<std::vector<double>> vraisemblances;
  for (auto [fils, morceau, bloc] : {std::tuple{1, 4, 16384}, std::tuple{3, 4, 9}, std::tuple{2, 4, 4}}) {
    reglage_reestimation r;
    r.fils = fils;
    r.phrases_par_morceau = static_cast<size_t>(morceau);
    r.phrases_par_bloc = static_cast<size_t>(bloc);
    r.passes_max = 3;
    std::string erreur;
    std::vector<double> precisions, lv;
    std::vector<section_modele> s = reestime_hmm2(
        a.sections, a.mm.modele, p, tenues, chemin, r,
        [&](const passe_reestimation &x) {
          precisions.push_back(x.precision);
          lv.push_back(x.log_vraisemblance);
        },
        &erreur);
    vraisemblances.push_back(lv);
    ASSERT_GE(lv.size(), 4u);  // pass 0, then pass 1 with each weight
    EXPECT_LT(lv[1], 0.0);
    ASSERT_EQ(erreur, "");
    ASSERT_FALSE(s.empty());
    std::string b;
    ASSERT_EQ(octets_fichier_modele("hmm2", s, b), "");
    octets.push_back(b);
    modele_en_memoire m;
    ASSERT_EQ(charge_en_memoire(s, m), "");
    EXPECT_GE(precision_tenue(m.modele, tenues), precisions[0]);
  }
  // The sums over the pieces, bit for bit, and the model kept.
  EXPECT_EQ(vraisemblances[0], vraisemblances[1]);
  EXPECT_EQ(vraisemblances[0], vraisemblances[2]);
  EXPECT_EQ(octets[0], octets[1]);
  EXPECT_EQ(octets[0], octets[2]);
  // A text that cannot be opened is an error, not a model.
  reglage_reestimation r;
  std::string erreur;
  EXPECT_TRUE(reestime_hmm2(a.sections, a.mm.modele, p, tenues, chemin + ".absent", r, [](const passe_reestimation &) {},
                            &erreur)
                  .empty());
  EXPECT_NE(erreur.find("cannot open"), std::string::npos) << erreur;
}
