// The training stage as a user sees it: its output between the transition report and the
// tagging stage, the model it leaves, and the length of the training text.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace {

const std::string SEPARATEUR = "\n" + std::string(58, '-') + "\n";
const std::string FIN_RAPPORT = "*Ap calcul proba : p(c|1)=C(1,c)/C(1)\n(1- 0=";

// What the run prints after the last row of the transition report and before the
// tagging stage's separator.
std::string sortie_apprentissage(const std::string &sortie) {
  size_t rapport = sortie.find(FIN_RAPPORT);
  if (rapport == std::string::npos) return "?";
  size_t debut = sortie.find(") (1- 2=", rapport);
  debut = sortie.find(") ", debut + 2);  // the third and last item of the 3-category row
  size_t fin = sortie.find(SEPARATEUR, debut);
  if (debut == std::string::npos || fin == std::string::npos) return "?";
  return sortie.substr(debut + 2, fin - debut - 2);
}

resultat_run entraine(const std::string &texte, dossier_run &d) {
  d.copie_fixture("apprentissage");
  d.ecrit("app_seul", texte);
  return d.lance();
}

}  // namespace

// The expected files come from an independent computation of the same run
// (tests/fixtures/reference_run.py).
TEST(Apprentissage, OutputAndTagsOfTheReestimatedModel) {
  dossier_run d;
  d.copie_fixture("apprentissage");
  resultat_run r = d.lance();
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_EQ(sortie_apprentissage(r.sortie), lit_fichier(fixture("apprentissage_trace.txt")));
  EXPECT_EQ(r.resultat, lit_fichier(fixture("apprentissage_result.txt")));
}

TEST(Apprentissage, OneTokenTextIsTrainedAtPositionZeroAndStopsOnAnEqualLikelihood) {
  dossier_run d;
  resultat_run r = entraine("x\n", d);
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_EQ(sortie_apprentissage(r.sortie), lit_fichier(fixture("apprentissage_trace_un_token.txt")));
}

TEST(Apprentissage, EmptyTextLeavesTheCountedModel) {
  dossier_run vide, sans_passe;
  resultat_run r = entraine(" \n\n", vide);
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_EQ(sortie_apprentissage(r.sortie), "");
  // A text the counted model cannot explain (B never follows B): the first backward
  // trace is printed, no pass is made, and the tags are those of the counted model.
  resultat_run inexplicable = entraine("z z\n", sans_passe);
  ASSERT_EQ(inexplicable.statut, 0) << inexplicable.erreurs;
  EXPECT_EQ(sortie_apprentissage(inexplicable.sortie),
            "beta(1,0)=0.000000 beta(1,1)=0.000000 beta(1,2)=0.333333 \n"
            "beta(0,0)=0.000000 beta(1,0)=0.000000 beta(2,0)=0.000000 ");
  EXPECT_EQ(inexplicable.resultat, r.resultat);
}

TEST(Apprentissage, OnlyTheFirst5018TokensAreRead) {
  std::string texte;
  for (int i = 0; i < 5018 / 4; i++) texte += "<s> x y </s>\n";
  texte += "<s> y\n";  // 5018 tokens
  dossier_run exact, plus_long;
  resultat_run r = entraine(texte, exact);
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  resultat_run r2 = entraine(texte + "z z z " + std::string(100000, 'q') + "\n", plus_long);
  EXPECT_TRUE(r.sortie == r2.sortie) << "tokens past the 5018th changed the run";
  EXPECT_NE(r.sortie.find("beta(5017,0)="), std::string::npos);
  EXPECT_EQ(r.sortie.find("beta(5018,"), std::string::npos);
}

TEST(Apprentissage, PassesAreBoundedWhenTheLikelihoodKeepsCreepingUp) {
  // "</s>", "z" and "??" are words no category emits: with them the likelihood goes on
  // rising by rounding-size steps far beyond any useful number of passes.
  dossier_run d;
  d.copie_fixture("apprentissage");
  d.ecrit("dico", "3 <s> ZTRM\n3 </*s> ZTRM\n2 x0 A\n1 x B\n1 y B\n2 y A\n0 z B\n");
  d.ecrit("app_seul", "<s> x y </s>\n<s> y z ?? <s> x\n");
  resultat_run r = d.lance();
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  size_t passes = 0;
  for (size_t p = r.sortie.find("amelioration\n"); p != std::string::npos; p = r.sortie.find("amelioration\n", p + 1))
    passes++;
  EXPECT_EQ(passes, 10000u);
  EXPECT_NE(r.resultat, "");
}

TEST(Apprentissage, APassThatLowersTheLikelihoodIsTheLast) {
  // "x" and "q" are words no category emits: the first pass lowers the likelihood of
  // this text (0.01356 before, 0.00457 after), and the run tags with the lowered model.
  dossier_run d;
  d.copie_fixture("baisse");
  resultat_run r = d.lance();
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_EQ(sortie_apprentissage(r.sortie), lit_fichier(fixture("baisse_trace.txt")));
}
