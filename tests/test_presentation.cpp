// What score shows a person at a terminal: reports side by side in bands that fit a
// width, and a row per result with the most accurate marked (score --width, --summary).
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "harness.h"

namespace {

std::string q(const std::string &chemin) { return "'" + chemin + "'"; }

std::vector<std::string> lignes_de(const std::string &texte) {
  std::vector<std::string> l;
  for (size_t p = 0; p < texte.size();) {
    size_t f = texte.find('\n', p);
    if (f == std::string::npos) f = texte.size();
    l.push_back(texte.substr(p, f - p));
    p = f + 1;
  }
  return l;
}

// Gold A A A B over the words k k k u (k known, u not); result i is right on the tokens
// marked in JUSTES[i]: 3/4 (known 3/3, unknown 0/1), 2/4, 4/4, 3/4 again.
struct quatre_resultats {
  dossier_run d;
  std::string gold = d.racine + "/gold", dico = d.racine + "/dico";
  std::vector<std::string> resultats;
  quatre_resultats() {
    const char *justes[] = {"1110", "1100", "1111", "1110"};
    const char *mots[] = {"k", "k", "k", "u"}, *tags[] = {"A", "A", "A", "B"};
    std::ofstream(gold) << "k A\nk A\nk A\nu B\n";
    std::ofstream(dico) << "3 k A\n";
    for (int i = 0; i < 4; i++) {
      std::string chemin = d.racine + "/r" + std::to_string(i), texte;
      for (int t = 0; t < 4; t++) texte += std::string(mots[t]) + " " + (justes[i][t] == '1' ? tags[t] : "C") + "\n";
      std::ofstream(chemin) << texte;
      resultats.push_back(chemin);
    }
  }
  std::string arguments(const std::string &options) const {
    std::string a = options + " --label first --label second --label 'the third' --label fourth " + q(gold) + " " +
                    q(resultats[0]) + " " + q(dico);
    for (size_t i = 1; i < resultats.size(); i++) a += " " + q(resultats[i]);
    return a;
  }
};

// The labels heading each band, in order: the lines followed by a rule of '='.
std::vector<std::string> bandes(const std::string &sortie) {
  std::vector<std::string> l = lignes_de(sortie), entetes;
  for (size_t i = 0; i + 1 < l.size(); i++)
    if (!l[i + 1].empty() && l[i + 1].find_first_not_of("= ") == std::string::npos) entetes.push_back(l[i]);
  return entetes;
}

std::string sans_blancs_multiples(const std::string &s) { return std::regex_replace(s, std::regex(" {2,}"), "|"); }

}  // namespace

TEST(ScoreWidth, ReportsInBandsThatFitTheWidth) {
  quatre_resultats c;
  sortie_outil seul = lance_outil(c.d, SCORE_BIN, q(c.gold) + " " + q(c.resultats[0]) + " " + q(c.dico));
  ASSERT_EQ(seul.statut, 0) << seul.erreurs;
  size_t colonne = 0;  // the widest line of one report, the labels being shorter
  for (const std::string &l : lignes_de(seul.sortie)) colonne = std::max(colonne, l.size());

  sortie_outil une = lance_outil(c.d, SCORE_BIN, c.arguments(""));
  ASSERT_EQ(une.statut, 0) << une.erreurs;
  EXPECT_EQ(sans_blancs_multiples(bandes(une.sortie).at(0)), "first|second|the third|fourth");
  const struct {
    size_t largeur;
    std::vector<std::string> attendu;
  } cas[] = {
      {4 * colonne + 12, {"first|second|the third|fourth"}},  // exactly four columns and their gaps
      {4 * colonne + 11, {"first|second|the third", "fourth"}},
      {2 * colonne + 4, {"first|second", "the third|fourth"}},
      {2 * colonne + 3, {"first", "second", "the third", "fourth"}},
      {1, {"first", "second", "the third", "fourth"}},  // a column wider than the width stands alone
  };
  for (const auto &k : cas) {
    sortie_outil r = lance_outil(c.d, SCORE_BIN, c.arguments("--width " + std::to_string(k.largeur)));
    ASSERT_EQ(r.statut, 0) << r.erreurs;
    std::vector<std::string> vues;
    for (const std::string &b : bandes(r.sortie)) vues.push_back(sans_blancs_multiples(b));
    EXPECT_EQ(vues, k.attendu) << k.largeur << "\n" << r.sortie;
    if (k.largeur >= colonne) {
      for (const std::string &l : lignes_de(r.sortie)) EXPECT_LE(l.size(), k.largeur) << l;
    }
  }
  // The widest band is the whole page: the same bytes as without --width.
  EXPECT_EQ(lance_outil(c.d, SCORE_BIN, c.arguments("--width 100000")).sortie, une.sortie);
  for (const char *mauvaise : {"0", "-3", "x", "12x", "", "100001"}) {
    sortie_outil r = lance_outil(c.d, SCORE_BIN, c.arguments("--width '" + std::string(mauvaise) + "'"));
    EXPECT_EQ(r.statut, 1) << mauvaise;
    EXPECT_NE(r.erreurs.find("--width needs a whole number"), std::string::npos) << r.erreurs;
  }
}

TEST(ScoreSummary, ARowPerResultTheMostAccurateMarked) {
  quatre_resultats c;
  sortie_outil r = lance_outil(c.d, SCORE_BIN, c.arguments("--summary --width 80"));
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  size_t debut = r.sortie.find("\nresult ");
  ASSERT_NE(debut, std::string::npos) << r.sortie;
  // By hand: 3/4, 2/4, 4/4, 3/4 over all; known words 3/3, 2/3, 3/3, 3/3; the unknown one
  // right only in the third.
  EXPECT_EQ(r.sortie.substr(debut + 1),
            "result      accuracy      known    unknown\n"
            "first        75.00 %   100.00 %     0.00 %\n"
            "second       50.00 %    66.67 %     0.00 %\n"
            "the third   100.00 %   100.00 %   100.00 %  <- the most accurate\n"
            "fourth       75.00 %   100.00 %     0.00 %\n");
  // Equal accuracies: the first of them is marked; a single result gets its row too.
  sortie_outil deux = lance_outil(c.d, SCORE_BIN,
                                  "--summary " + q(c.gold) + " " + q(c.resultats[0]) + " " + q(c.dico) + " " + q(c.resultats[3]));
  ASSERT_EQ(deux.statut, 0) << deux.erreurs;
  std::vector<std::string> l = lignes_de(deux.sortie);
  ASSERT_GE(l.size(), 2u);
  EXPECT_NE(l[l.size() - 2].find("<- the most accurate"), std::string::npos) << deux.sortie;
  EXPECT_EQ(l.back().find("<- the most accurate"), std::string::npos) << deux.sortie;
  sortie_outil un = lance_outil(c.d, SCORE_BIN, "--summary " + q(c.gold) + " " + q(c.resultats[1]) + " " + q(c.dico));
  EXPECT_TRUE(std::regex_search(un.sortie, std::regex("\nresult +accuracy +known +unknown\n\\S+ +50\\.00 % .*<- the most accurate\n$")))
      << un.sortie;
}
