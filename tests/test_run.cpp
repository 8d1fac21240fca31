// The program as a user runs it: reports, failures and bad data files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness.h"

namespace {

// Both the tagging header and the lexicon's section title below start from this rule, and they are
// compared byte for byte, so its length of 58 counts.
const std::string SEPARATEUR(58, '-');

// What the tagging stage prints for a test text that gives no cell beyond the first.
std::string entete_etiquetage() {
  // The text ends on the bar's opening "|" with no line end; the caller adds the "\n" that closes
  // the run's output.
  return "\n" + SEPARATEUR + "\n" +
         "Etiquetage du fichier ../data/test (resultat ds ../data/test_etiquete)\n"
         "Calculs de proba de phrase (resultat ds ../data/test_proba_phrases)\n"
         "|0%                                          100%|\n"
         "|";
}


}  // namespace

TEST(Run, ReportsOfTheThreeTablesByteForByte) {
  dossier_run d;
  d.copie_fixture("rapports");
  resultat_run r = d.lance();
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_EQ(r.sortie, lit_fichier(fixture("rapports_attendu.txt")) + entete_etiquetage() + "\n");
  EXPECT_EQ(r.erreurs, "");
  // Existence is checked apart from the content, because a run that tags nothing must still leave
  // a result file, though an empty one.
  EXPECT_TRUE(r.resultat_existe);
  EXPECT_EQ(r.resultat, "");
}

// Any argument, an option or not, prints the usage and ends the run with status 0 before
// a file is read or written: the result of the last run stays as it was.
TEST(Run, AnyArgumentPrintsTheUsageAndLeavesTheResultAlone) {
  dossier_run d;
  d.copie_fixture("rapports");
  d.ecrit("result_etiquetage_plus", "result of an earlier run\n");
  for (const char *arguments : {"--help", "-h", "--data=/ x", "''", "run"}) {
    resultat_run r = d.lance(arguments);
    EXPECT_EQ(r.statut, 0) << arguments;
    // rfind with position 0 can match only at the very start, so a result of 0 means the output
    // begins with the usage line.
    EXPECT_EQ(r.sortie.rfind("usage: etiqueteur", 0), 0u) << arguments << ": " << r.sortie;
    EXPECT_NE(r.sortie.find("any argument"), std::string::npos) << r.sortie;
    EXPECT_EQ(r.erreurs, "") << arguments;
    EXPECT_EQ(r.resultat, "result of an earlier run\n") << arguments;
    // The tagging stage names this file as its output, so its absence shows that the stage never
    // began.
    EXPECT_FALSE(std::filesystem::exists(d.data() + "/test_etiquete")) << arguments;
  }
}

// Tags are numbered from 0 in file order, so NN, the third line, is 2, while CD and ZTRM must be
// reported as absent. No lexicon entry has the word "the" or the tags A and B, and their ratios
// must still print as 0.
TEST(Run, ReportWithoutTheWordTheAndWithoutCdNnZtrm) {
  dossier_run d;
  d.ecrit("brown.tagset", "A\nB\nNN\n");
  d.ecrit("dico", "2 cat NN\n");
  d.ecrit("brown.train.2g", "1 B NN\n");
  // The two texts may be empty but must exist: a missing one ends the run with status 255.
  d.ecrit("app_seul", "");
  d.ecrit("test", "");
  resultat_run r = d.lance();
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_NE(r.sortie.find("CD=absent\nNN=2\nZTRM=absent\n"), std::string::npos);
  EXPECT_NE(r.sortie.find("(nb de 'the' par categorie)\n(cat  0:     0) (cat  1:     0) (cat  2:     0) \n"),
            std::string::npos);
  EXPECT_NE(r.sortie.find("p('the'|cat)=C('the',cat)/C(cat)\n(cat  0:     0) (cat  1:     0) (cat  2:     0) \n"),
            std::string::npos);
  // The single bigram "1 B NN" lands in row 1 (B), column 2 (NN); the other cells of the row stay
  // 0.
  EXPECT_NE(r.sortie.find("(1- 0=   0) (1- 1=   0) (1- 2=   1) \n"), std::string::npos);
}

TEST(Run, FilesThatCannotBeOpened) {
  const std::string rapport_categories = lit_fichier(fixture("rapports_attendu.txt"));
  // This title must be missing when the lexicon cannot be opened: the failure has to come before
  // the emission section is announced.
  const std::string apres_dico = "\n" + SEPARATEUR + "\nCalcul de la table d'emission (dico)";
  struct cas {
    std::string fichier, message;
    bool apres_rapport_categories;
  } table[] = {
      {"brown.tagset", "Imposible d'ouvrir ../data/brown.tagset\n", false},
      {"dico", "Imposible d'ouvrir ../data/dico\n", true},
      {"brown.train.2g", "Imposible d'ouvrir ../data/brown.train.2g\n", true},
      {"app_seul", "Imposible d'ouvrir le fichier test\n", true},
      {"test", "Imposible d'ouvrir le fichier test\n", true},
  };
  for (const cas &c : table) {
    dossier_run d;
    d.copie_fixture("rapports");
    d.ecrit("result_etiquetage_plus", "earlier run\n");
    std::filesystem::remove(d.data() + "/" + c.fichier);
    resultat_run r = d.lance();
    EXPECT_EQ(r.statut, 255) << c.fichier;
    // This is the form perror("fopen") gives to ENOENT; the path itself appears only in the
    // message on standard output.
    EXPECT_EQ(r.erreurs, "fopen: No such file or directory\n") << c.fichier;
    // The sizes are unsigned: with a shorter output the subtraction below would wrap and substr
    // would throw, so the test stops here first.
    ASSERT_GE(r.sortie.size(), c.message.size());
    EXPECT_EQ(r.sortie.substr(r.sortie.size() - c.message.size()), c.message) << c.fichier;
    // The tag set is read before any report is printed, so its message is the whole output; for
    // the other files only the tail is compared.
    if (!c.apres_rapport_categories) {
      EXPECT_EQ(r.sortie, c.message);
    }
    if (c.fichier == "dico") {
      EXPECT_EQ(r.sortie.find(apres_dico), std::string::npos);
    }
    EXPECT_EQ(r.resultat, "earlier run\n") << c.fichier << ": the result of an earlier run stays";
  }
  // The lexicon's message continues the open last row of the tag-set report.
  dossier_run d;
  d.copie_fixture("rapports");
  std::filesystem::remove(d.data() + "/dico");
  // Equal offsets mean that the output before the UH cell has the same length as in the complete
  // report, with the message directly after that cell.
  EXPECT_EQ(d.lance().sortie.find("(13:     UH) Imposible d'ouvrir ../data/dico\n"),
            rapport_categories.find("(13:     UH) "));
}

TEST(Run, EmptyTagSetEndsTheRunBeforeAnythingElse) {
  // "NN" without a line end counts as no category, just like an empty file or blank lines.
  for (const char *contenu : {"", "\n\n\n", "NN"}) {
    dossier_run d;
    d.ecrit("brown.tagset", contenu);
    resultat_run r = d.lance();  // no other file: nothing else may be read
    EXPECT_EQ(r.statut, 255);
    EXPECT_EQ(r.sortie, "");
    EXPECT_EQ(r.erreurs, "../data/brown.tagset: the tag set holds no category\n");
  }
}

// Blank lines count in the line number, and an entry may run over several lines: the number is
// that of the offending token or, when the file ends too soon, of the last token read. "08" fails
// because a leading 0 announces octal. In the last case each count fits in an int, but 2147483647
// + 1 for AT does not.
TEST(Run, BadEntriesNameTheFileTheLineAndTheText) {
  struct cas {
    std::string fichier, contenu, erreur;
  } table[] = {
      {"dico", "1 a AT\n\n2 b NN\nx c NN\n", "../data/dico:4: count is not a whole number: \"x\"\n"},
      {"dico", "1.5 a AT\n", "../data/dico:1: count is not a whole number: \"1.5\"\n"},
      {"dico", "12abc a AT\n", "../data/dico:1: count is not a whole number: \"12abc\"\n"},
      {"dico", "08 a AT\n", "../data/dico:1: count is not a whole number: \"08\"\n"},
      {"dico", "0x a AT\n", "../data/dico:1: count is not a whole number: \"0x\"\n"},
      {"dico", "+ a AT\n", "../data/dico:1: count is not a whole number: \"+\"\n"},
      {"dico", "1 a AT\n-3 b NN\n", "../data/dico:2: count is negative: \"-3\"\n"},
      {"dico", "2147483648 a AT\n", "../data/dico:1: count does not fit in an int: \"2147483648\"\n"},
      {"dico", "0x1ffffffff a AT\n", "../data/dico:1: count does not fit in an int: \"0x1ffffffff\"\n"},
      {"dico", "1 a AT\n2 b\nXX\n", "../data/dico:3: tag is not in the tag set: \"XX\"\n"},
      {"dico", "1 a AT\n2 b", "../data/dico:2: file ends inside an entry, after \"b\"\n"},
      {"dico", "1 a AT\n2\n\n", "../data/dico:2: file ends inside an entry, after \"2\"\n"},
      {"brown.train.2g", "1 AT NN\n1 NN QQ\n", "../data/brown.train.2g:2: tag is not in the tag set: \"QQ\"\n"},
      {"brown.train.2g", "1 QQ NN\n", "../data/brown.train.2g:1: tag is not in the tag set: \"QQ\"\n"},
      {"brown.train.2g", "1 AT\n\n", "../data/brown.train.2g:1: file ends inside an entry, after \"AT\"\n"},
      {"brown.train.2g", "-1 AT NN\n", "../data/brown.train.2g:1: count is negative: \"-1\"\n"},
      {"brown.train.2g", "2147483647 AT NN\n1 AT AT\n",
       "../data/brown.train.2g:2: counts of this first tag add up to more than an int: \"AT\"\n"},
  };
  for (const cas &c : table) {
    dossier_run d;
    d.copie_fixture("rapports");
    // One file of a valid fixture is replaced, so the error can come only from that content.
    d.ecrit(c.fichier, c.contenu);
    d.ecrit("result_etiquetage_plus", "earlier run\n");
    resultat_run r = d.lance();
    EXPECT_EQ(r.statut, 255) << c.contenu;
    EXPECT_EQ(r.erreurs, c.erreur);
    EXPECT_EQ(r.resultat, "earlier run\n");
  }
  // Counts that are whole, in every form "%i" takes, are accepted.
  dossier_run d;
  d.copie_fixture("rapports");
  // "-0" is zero, not a negative count, "0X1f" is 31, and three entries share a line. The counts
  // of AT add up to 38 and NN has its own sum, so 2147483640 stays within an int.
  d.ecrit("brown.train.2g", "+7 AT NN\n-0 AT AT 0X1f AT JJ 2147483640 NN NN\n");
  resultat_run r = d.lance();
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_NE(r.sortie.find("(1- 0=   0) (1- 1=   0) (1- 2=   7) "), std::string::npos);
  // Row 1 is AT and column 6 is JJ: the hexadecimal count must print as 31.
  EXPECT_NE(r.sortie.find("(1- 6=  31) "), std::string::npos);
}
