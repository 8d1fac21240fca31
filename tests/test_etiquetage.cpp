// The tagging stage as a user sees it: the result file, the progress bar, write failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "harness.h"

namespace {

// Runs the "rapports" model (no training) on the given test text.
resultat_run etiquette(const std::string &texte, dossier_run &d) {
  d.copie_fixture("rapports");
  d.ecrit("test", texte);
  return d.lance();
}

// The progress bar: what follows the scale line up to the end of the output.
std::string barre(const std::string &sortie) {
  const std::string echelle = "100%|\n";
  size_t p = sortie.rfind(echelle);
  return p == std::string::npos ? "?" : sortie.substr(p + echelle.size());
}

}  // namespace

TEST(Tagging, SentencesAreDecodedAndWrittenWithTheirClosingToken) {
  dossier_run d;
  resultat_run r = etiquette("the dog runs fast .\n</s>\n\n</s> </s>\tthe dog", d);
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  // Two "</s>" in a row make a sentence of one token; the unfinished last one is dropped.
  EXPECT_EQ(r.resultat,
            "the AT\ndog NN\nruns VB\nfast RB\n. .\n</s> ZTRM\n"
            "</s> ZTRM\n"
            "</s> ZTRM\n");
}

TEST(Tagging, EmptyOrBlankTextGivesAnEmptyResultAndTheFirstCellOnly) {
  for (const char *texte : {"", " \n\t\n", "the dog"}) {
    dossier_run d;
    resultat_run r = etiquette(texte, d);
    EXPECT_EQ(r.statut, 0);
    EXPECT_TRUE(r.resultat_existe);
    EXPECT_EQ(r.resultat, "");
    EXPECT_EQ(barre(r.sortie), "|\n");
  }
}

TEST(Tagging, ProgressBarGainsACellPerTwoPercentStrictlyBelow) {
  // total 1000 bytes; the first sentence brings the count to 130 (13 %: cells 2..12),
  // the second to 250 (25 %: cells 14..24).
  std::string texte = std::string(124, 'a') + " </s>\n" + std::string(114, 'b') + " </s>\n";
  texte += std::string(1000 - texte.size(), '\n');
  dossier_run d;
  resultat_run r = etiquette(texte, d);
  EXPECT_EQ(barre(r.sortie), "|" + std::string(12, '|') + "\n");
  // A sentence that stays at 2 % or below prints nothing.
  dossier_run d2;
  std::string court = "a </s>\n" + std::string(400, ' ');
  EXPECT_EQ(barre(etiquette(court, d2).sortie), "|\n");
}

TEST(Tagging, ProgressBarIsExactlyFiftyCellsWhenEachTokenHasOneLineEnd) {
  std::string texte;
  for (int i = 0; i < 300; i++) texte += (i % 7 == 6 ? "</s>\n" : "the\n");
  texte += "</s>\n";
  dossier_run d;
  resultat_run r = etiquette(texte, d);
  EXPECT_EQ(barre(r.sortie), std::string(50, '|') + "\n");
}

TEST(Tagging, TokensAndSentencesOfAnyLength) {
  std::string long_mot(1000000, 'x');
  std::string texte = long_mot + " </s>\n";
  std::string attendu = long_mot + " ";
  dossier_run d;
  resultat_run r = etiquette(texte, d);
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_TRUE(r.resultat.compare(0, attendu.size(), attendu) == 0) << "a long token is written whole";
  std::string phrase, lignes;
  for (int i = 0; i < 5000; i++) phrase += "dog ";
  dossier_run d2;
  r = etiquette(phrase + "</s>\n", d2);
  for (int i = 0; i < 5000; i++) lignes += "dog NN\n";
  EXPECT_TRUE(r.resultat == lignes + "</s> ZTRM\n") << "5001 tokens in one sentence, " << r.resultat.size() << " bytes";
}

TEST(Tagging, ResultThatCannotBeOpenedOrWritten) {
  dossier_run d;
  std::filesystem::create_directory(d.data() + "/result_etiquetage_plus");
  resultat_run r = etiquette("the </s>\n", d);
  EXPECT_EQ(r.statut, 255);
  EXPECT_NE(r.sortie.find("\nImposible d'ouvrir le fichier resultat\n"), std::string::npos);
  EXPECT_EQ(r.erreurs, "fopen: Is a directory\n");

  // A disk that fills up: files may not grow past 3072 bytes, which the console (about
  // 2.4 kB) does not reach and the result of 150 sentences (3.6 kB, written at the close)
  // or of 20000 (while writing) does. The earlier result stays, and nothing is left
  // beside it.
  for (int phrases : {150, 20000}) {
    dossier_run plein;
    std::string texte;
    for (int i = 0; i < phrases; i++) texte += "the dog </s>\n";
    plein.copie_fixture("rapports");
    plein.ecrit("test", texte);
    plein.ecrit("result_etiquetage_plus", "earlier run\n");
    resultat_run echec = plein.lance("", "ulimit -f 6; trap '' XFSZ;");
    EXPECT_EQ(echec.statut, 255) << phrases;
    EXPECT_NE(echec.sortie.find("Imposible d'ecrire le fichier resultat\n"), std::string::npos);
    EXPECT_EQ(echec.erreurs, phrases < 170 ? "fclose: File too large\n" : "fwrite: File too large\n");
    EXPECT_EQ(echec.resultat, "earlier run\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(plein.data()), {}), 6) << "a file was left behind";
  }
}
