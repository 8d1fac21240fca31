// The data tools, run as built: prepare_corpus on small corpus folders, score on small
// gold and result files, filtre_console on a made-up console stream.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

void ecrit(const std::string &chemin, const std::string &contenu) {
  fs::create_directories(fs::path(chemin).parent_path());
  std::ofstream f(chemin, std::ios::binary);
  f << contenu;
}

std::string q(const std::string &chemin) { return "'" + chemin + "'"; }

// The five data files and the gold file, in the order of the checks below.
const char *const FICHIERS_DATA[] = {"brown.tagset", "dico", "brown.train.2g", "app_seul", "test", "test.gold"};

// --- prepare_corpus -------------------------------------------------------------------

// tests/fixtures/corpus_mini holds 11 sentences (k = 0 ... 10) over ca01, ca02, cb01,
// with blank and whitespace-only lines, leading tabs, a last line without a line end and
// files that are not corpus files (README, cats.txt, ca1). Sentence 9 is the test set,
// sentence 8 the training text; sentence 10 comes after the test sentence and is counted.
// The expected files are worked out by hand from the corpus text.
TEST(PrepareCorpus, MiniCorpusGivesTheHandWorkedFiles) {
  dossier_run d;
  std::string sortie = d.racine + "/nouveau";  // created by the tool
  sortie_outil r = lance_outil(d, PREPARE_CORPUS_BIN, q(fixture("corpus_mini")) + " " + q(sortie));
  ASSERT_EQ(r.statut, 0) << r.erreurs;

  // First appearance in the counted corpus: ZTRM from the first "<s>"; JJ occurs only
  // in the test sentence and so is not a category.
  EXPECT_EQ(lit_fichier(sortie + "/brown.tagset"), "ZTRM\nAT\nNN\nVBZ\n.\nIN\nPPSS\nRP\nNP\nCD\n--\nNNS\nVB\n");
  // "The/AT" and "The/at" are one entry; "Dog" and "dog" are two words; the word
  // "1/2" keeps its inner '/'; the boundary tokens are counted once per counted sentence.
  EXPECT_EQ(lit_fichier(sortie + "/dico"),
            "10 <s> ZTRM\n3 The AT\n3 dog NN\n2 barks VBZ\n10 </s> ZTRM\n1 Dog NN\n1 . .\n1 de IN\n"
            "1 I'm PPSS\n1 off RP\n1 HEADLINE NP\n1 1/2 CD\n1 -- --\n1 Dogs NNS\n1 bark VB\n1 Off RP\n");
  // Ten counted sentences read as one sequence: nine "</s> <s>" junctions give ZTRM ZTRM 9,
  // and the junction over the test sentence (8 -> 10) counts as one of them.
  EXPECT_EQ(lit_fichier(sortie + "/brown.train.2g"),
            "3 ZTRM AT\n3 AT NN\n2 NN VBZ\n2 VBZ ZTRM\n9 ZTRM ZTRM\n1 NN .\n1 . ZTRM\n1 ZTRM IN\n1 IN ZTRM\n"
            "1 ZTRM PPSS\n1 PPSS RP\n2 RP ZTRM\n1 ZTRM NP\n1 NP CD\n1 CD ZTRM\n1 ZTRM --\n1 -- ZTRM\n"
            "1 ZTRM NN\n1 NN ZTRM\n1 ZTRM NNS\n1 NNS VB\n1 VB ZTRM\n1 ZTRM RP\n");
  EXPECT_EQ(lit_fichier(sortie + "/app_seul"), "<s> The dog barks </s>\n");
  EXPECT_EQ(lit_fichier(sortie + "/test"), "<s> A old cat sleeps . </s>\n");
  EXPECT_EQ(lit_fichier(sortie + "/test.gold"), "<s> ZTRM\nA AT\nold JJ\ncat NN\nsleeps VBZ\n. .\n</s> ZTRM\n");
  for (const char *f : FICHIERS_DATA) EXPECT_FALSE(fs::exists(sortie + "/" + f + ".tmp")) << f;

  // A second run into an existing folder writes the same bytes.
  std::string autre = d.racine + "/autre";
  ASSERT_EQ(lance_outil(d, PREPARE_CORPUS_BIN, q(fixture("corpus_mini")) + " " + q(autre)).statut, 0);
  for (const char *f : FICHIERS_DATA) EXPECT_EQ(lit_fichier(autre + "/" + f), lit_fichier(sortie + "/" + f)) << f;
}

// Tag normalisation, one corpus tag per case, each in a sentence of its own, all counted.
TEST(PrepareCorpus, TagNormalisation) {
  struct cas {
    const char *brut, *attendu;
  } const cas_[] = {
      {"nn", "NN"},           {"NN", "NN"},           {"ppss+md", "PPSS"},  {"fw-in+nn-tl", "IN"},
      {"nn-tl", "NN"},        {"np-tl-hl", "NP"},     {"nn-hl-tl", "NN"},   {"jj-nc", "JJ"},
      {"fw-nn", "NN"},        {"fw-fw-nn", "FW-NN"},  {"---hl", "--"},      {"--", "--"},
      {"nn$", "NN$"},         {"bez*", "BEZ*"},
      {"abcdefghijkl", "ABCDEFGHIJKL"},  // longer than 9 bytes: kept whole
  };
  for (const cas &c : cas_) {
    dossier_run d;
    ecrit(d.racine + "/corpus/ca01", std::string("w/") + c.brut + "\n");
    sortie_outil r = lance_outil(d, PREPARE_CORPUS_BIN, q(d.racine + "/corpus") + " " + q(d.data()));
    ASSERT_EQ(r.statut, 0) << c.brut << ": " << r.erreurs;
    EXPECT_EQ(lit_fichier(d.data() + "/dico"), std::string("1 <s> ZTRM\n1 w ") + c.attendu + "\n1 </s> ZTRM\n")
        << c.brut;
  }
}

// Sentence k % 10: 9 is test, 8 is training text, the others counted only; the split
// runs on over file boundaries (sentence k is the k-th non-blank line of all files).
TEST(PrepareCorpus, SplitBySentenceNumberOverAllFiles) {
  dossier_run d;
  // 25 one-word sentences s0 ... s24, 7 per file, CR LF line ends in the second file.
  std::string fichiers[4];
  for (int k = 0; k < 25; k++) {
    fichiers[k / 7] += "s" + std::to_string(k) + "/nn" + (k / 7 == 1 ? "\r\n" : "\n");
    if (k % 3 == 0) fichiers[k / 7] += "\n \t\n";
  }
  const char *noms[4] = {"ca01", "ca02", "cb11", "cr09"};
  for (int f = 0; f < 4; f++) ecrit(d.racine + "/corpus/" + noms[f], fichiers[f]);
  sortie_outil r = lance_outil(d, PREPARE_CORPUS_BIN, q(d.racine + "/corpus") + " " + q(d.data()));
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_EQ(lit_fichier(d.data() + "/test"), "<s> s9 </s>\n<s> s19 </s>\n");
  EXPECT_EQ(lit_fichier(d.data() + "/app_seul"), "<s> s8 </s>\n<s> s18 </s>\n");
  std::string dico;
  for (int k = 0; k < 25; k++) {
    if (k % 10 == 9) continue;
    if (k == 0) dico += "23 <s> ZTRM\n";
    dico += "1 s" + std::to_string(k) + " NN\n";
    if (k == 0) dico += "23 </s> ZTRM\n";
  }
  EXPECT_EQ(lit_fichier(d.data() + "/dico"), dico);
  EXPECT_EQ(lit_fichier(d.data() + "/brown.train.2g"), "23 ZTRM NN\n23 NN ZTRM\n22 ZTRM ZTRM\n");
}

// The training text takes the first whole sentences of k % 10 == 8 that fit in 5018
// tokens, boundary tokens included, and stops at the first that does not fit.
TEST(PrepareCorpus, TrainingTextCap) {
  struct cas {
    int mots[3];  // words of sentences 8, 18, 28
    int phrases;  // how many of them the training text holds
  } const cas_[] = {
      {{3000, 2014, 10}, 2},  // 3002 + 2016 = 5018 exactly: both, then the third is over
      {{3000, 2015, 10}, 1},  // 5019: the second is left out, and so is the third
      {{5016, 1, 1}, 1},      // 5018 with one sentence
      {{5017, 1, 1}, 0},      // the first sentence alone is over the cap
      {{10, 20, 30}, 3},
  };
  for (const cas &c : cas_) {
    dossier_run d;
    std::string corpus, attendu;
    long jetons = 0;
    for (int k = 0; k < 30; k++) {
      if (k % 10 != 8) {
        corpus += "x/nn\n";
        continue;
      }
      std::string phrase = "<s>";
      for (int i = 0; i < c.mots[k / 10]; i++) {
        corpus += (i > 0 ? " w" : "w") + std::to_string(k) + "/nn";
        phrase += " w" + std::to_string(k);
      }
      corpus += "\n";
      phrase += " </s>\n";
      if (k / 10 < c.phrases) {
        attendu += phrase;
        jetons += c.mots[k / 10] + 2;
      }
    }
    ecrit(d.racine + "/corpus/ca01", corpus);
    sortie_outil r = lance_outil(d, PREPARE_CORPUS_BIN, q(d.racine + "/corpus") + " " + q(d.data()));
    ASSERT_EQ(r.statut, 0) << r.erreurs;
    EXPECT_EQ(lit_fichier(d.data() + "/app_seul"), attendu) << c.mots[0] << " " << c.mots[1];
    EXPECT_LE(jetons, 5018);
  }
}

TEST(PrepareCorpus, BadCorpusIsAnErrorNamingFileAndLine) {
  struct cas {
    const char *ca02;        // the second file; ca01 is fine
    int statut;
    const char *message;
  } const cas_[] = {
      {"a/at\nb/nn c\n", 1, "ca02:2: token \"c\" has no /tag"},
      {"\n\n/nn\n", 1, "ca02:3: token \"/nn\" has no word"},
      {"a/\n", 1, "ca02:1: token \"a/\" has an empty tag"},
      {"a/+nn\n", 1, "ca02:1: token \"a/+nn\" has an empty tag"},
      {"a/at </s>/nn\n", 1, "ca02:1: token \"</s>/nn\" uses a word reserved"},
      {"<s>/nn\n", 1, "ca02:1: token \"<s>/nn\" uses a word reserved"},
  };
  for (const cas &c : cas_) {
    dossier_run d;
    ecrit(d.racine + "/corpus/ca01", "a/at\n");
    ecrit(d.racine + "/corpus/ca02", c.ca02);
    sortie_outil r = lance_outil(d, PREPARE_CORPUS_BIN, q(d.racine + "/corpus") + " " + q(d.data()));
    EXPECT_EQ(r.statut, c.statut) << c.ca02;
    EXPECT_NE(r.erreurs.find(c.message), std::string::npos) << r.erreurs;
    // Nothing is written when the corpus cannot be read.
    EXPECT_TRUE(fs::is_empty(d.data())) << c.ca02;
  }
}

TEST(PrepareCorpus, MissingCorpusAndUsage) {
  dossier_run d;
  fs::create_directories(d.racine + "/vide");
  ecrit(d.racine + "/vide/README", "a/at\n");
  sortie_outil r = lance_outil(d, PREPARE_CORPUS_BIN, q(d.racine + "/vide") + " " + q(d.data()));
  EXPECT_EQ(r.statut, 1);
  EXPECT_NE(r.erreurs.find("no corpus file"), std::string::npos) << r.erreurs;
  r = lance_outil(d, PREPARE_CORPUS_BIN, q(d.racine + "/absent") + " " + q(d.data()));
  EXPECT_EQ(r.statut, 1);
  EXPECT_NE(r.erreurs.find("cannot open the corpus folder"), std::string::npos) << r.erreurs;
  r = lance_outil(d, PREPARE_CORPUS_BIN, q(d.racine));
  EXPECT_EQ(r.statut, 2);
  EXPECT_NE(r.erreurs.find("usage"), std::string::npos) << r.erreurs;

  // Corpus files without a single sentence leave the data folder as it was.
  struct cas_vide {
    const char *format, *fichier, *contenu;
  } const vides[] = {
      {"brown", "brown/ca01", "\n  \n"},
      {"slash", "vide.slash", ""},
      {"tab", "vide.tab", "\n \t\n\n"},
      {"conllu", "vide.conllu", "# sent_id = 1\n# text = nothing\n\n"},
  };
  for (const cas_vide &c : vides) {
    ecrit(d.racine + "/" + c.fichier, c.contenu);
    ecrit(d.data() + "/dico", "3 a AT\n");
    std::string corpus = c.fichier == std::string("brown/ca01") ? d.racine + "/brown" : d.racine + "/" + c.fichier;
    r = lance_outil(d, PREPARE_CORPUS_BIN, std::string("--format ") + c.format + " " + q(corpus) + " " + q(d.data()));
    EXPECT_EQ(r.statut, 1) << c.format;
    EXPECT_EQ(r.erreurs, "prepare_corpus: no sentence in " + corpus + "\n");
    EXPECT_EQ(lit_fichier(d.data() + "/dico"), "3 a AT\n") << c.format;
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(d.data()), fs::directory_iterator()),
              std::vector<fs::path>{d.data() + "/dico"})
        << c.format;
  }
}

TEST(Tools, OutputThatCannotBeWrittenIsAFailure) {
  // Every tool's output on a full disk: the run fails instead of losing it silently.
  dossier_run d;
  ecrit(d.racine + "/corpus/ca01", "The/at dog/nn ./.\n");
  ecrit(d.racine + "/gold", "a X\n");
  ecrit(d.racine + "/dico", "1 a X\n");
  const std::string gold = q(d.racine + "/gold");
  const std::pair<std::string, std::string> cas[] = {
      {PREPARE_CORPUS_BIN, q(d.racine + "/corpus") + " " + q(d.data())},
      {SCORE_BIN, gold + " " + gold + " " + q(d.racine + "/dico")},
      {SCORE_BIN, gold + " " + gold + " " + q(d.racine + "/dico") + " " + gold},
  };
  for (const auto &[outil, arguments] : cas) {
    std::string se = d.racine + "/erreurs";
    int s = std::system(("'" + outil + "' " + arguments + " >/dev/full 2>'" + se + "'").c_str());
    ASSERT_TRUE(WIFEXITED(s)) << outil;
    EXPECT_EQ(WEXITSTATUS(s), 1) << outil << " " << arguments;
    std::string erreurs = lit_fichier(se);
    EXPECT_NE(erreurs.find(": cannot write the output: No space left on device\n"), std::string::npos) << erreurs;
  }
}

// The tools share one table of exit statuses (tools/statuts.h, docs/conventions.md): a
// usage error is 2, a file that cannot be opened is 1, and so is data that cannot be used,
// whichever tool reads it.
TEST(Tools, OneExitStatusPerKindOfFailure) {
  dossier_run d;
  d.copie_fixture("rapports");
  const std::string r = d.racine;
  ecrit(r + "/mauvais/ca01", "The/at dog\n");
  ecrit(r + "/mauvais.txt", "The/AT dog\n");
  ecrit(r + "/gold", "a X\nb Y\n");
  ecrit(r + "/court", "a X\n");
  ecrit(r + "/mauvais.model", "not a model\n");
  ecrit(r + "/dico", "1 a X\n");
  ecrit(r + "/texte", "the dog\n");
  const std::string mauvaises_donnees = r + "/mauvaises_donnees";
  fs::copy(d.data(), mauvaises_donnees);
  ecrit(mauvaises_donnees + "/dico", "3 the XYZ\n");
  const struct {
    const char *outil;
    std::string arguments;
    int statut;
  } cas[] = {
      {PREPARE_CORPUS_BIN, "--frobnicate x " + q(r + "/c") + " " + q(r + "/d"), 2},
      {PREPARE_CORPUS_BIN, q(r + "/c"), 2},
      {PREPARE_CORPUS_BIN, q(r + "/absent") + " " + q(r + "/d"), 1},
      {PREPARE_CORPUS_BIN, q(r + "/mauvais") + " " + q(r + "/d"), 1},
      {ENTRAINE_BIN, "--frobnicate " + q(r + "/mauvais.txt") + " " + q(r + "/m"), 2},
      {ENTRAINE_BIN, "--type crf " + q(r + "/mauvais.txt") + " " + q(r + "/m"), 2},
      {ENTRAINE_BIN, q(r + "/absent") + " " + q(r + "/m"), 1},
      {ENTRAINE_BIN, "--format slash " + q(r + "/mauvais.txt") + " " + q(r + "/m"), 1},
      {SCORE_BIN, "--frobnicate " + q(r + "/gold") + " " + q(r + "/gold") + " " + q(r + "/dico"), 2},
      {SCORE_BIN, q(r + "/gold") + " " + q(r + "/gold"), 2},
      {SCORE_BIN, q(r + "/absent") + " " + q(r + "/gold") + " " + q(r + "/dico"), 1},
      {SCORE_BIN, q(r + "/gold") + " " + q(r + "/court") + " " + q(r + "/dico"), 1},
      {ETIQUETTE_BIN, "--frobnicate " + q(r + "/texte"), 2},
      {ETIQUETTE_BIN, "--model " + q(r + "/absent") + " " + q(r + "/texte"), 1},
      {ETIQUETTE_BIN, "--model " + q(r + "/mauvais.model") + " " + q(r + "/texte"), 1},
      {ETIQUETTE_BIN, "--data " + q(mauvaises_donnees) + " " + q(r + "/texte"), 1},
  };
  for (const auto &c : cas) {
    sortie_outil s = lance_outil(d, c.outil, c.arguments);
    EXPECT_EQ(s.statut, c.statut) << c.outil << " " << c.arguments << "\n" << s.erreurs;
    EXPECT_NE(s.erreurs, "") << c.outil << " " << c.arguments;
  }
}

// --- prepare_corpus: other corpus formats ---------------------------------------------

// tests/fixtures/corpus_formats holds the sentences of corpus_mini, tags already
// normalised, in the other formats: mini.slash (blank and whitespace-only lines, no line
// end at the end), mini.tab (blank and whitespace-only separators, CR LF in its second
// half, no empty line after the last sentence) and conllu/ (a.conllu and b.conllu with
// comments, a multiword range, an empty node, CR LF in b.conllu, and two files that are
// not read: README.md and b.conllu.txt). Each must give the files of corpus_mini.
TEST(PrepareCorpus, EveryFormatGivesTheFilesOfTheSameCorpus) {
  dossier_run attendu;
  ASSERT_EQ(lance_outil(attendu, PREPARE_CORPUS_BIN, q(fixture("corpus_mini")) + " " + q(attendu.data())).statut, 0);
  struct appel {
    const char *options, *corpus;
  } const appels[] = {
      {"--format brown", "corpus_mini"},
      {"--format slash", "corpus_formats/mini.slash"},
      {"--format tab", "corpus_formats/mini.tab"},
      {"--format conllu --column xpos", "corpus_formats/conllu"},
      {"--column xpos --format conllu", "corpus_formats/conllu"},
  };
  for (const appel &a : appels) {
    dossier_run d;
    sortie_outil r = lance_outil(d, PREPARE_CORPUS_BIN, a.options + (" " + q(fixture(a.corpus))) + " " + q(d.data()));
    ASSERT_EQ(r.statut, 0) << a.options << ": " << r.erreurs;
    EXPECT_NE(r.sortie.find("11 sentences"), std::string::npos) << a.options << ": " << r.sortie;
    for (const char *f : FICHIERS_DATA)
      EXPECT_EQ(lit_fichier(d.data() + "/" + f), lit_fichier(attendu.data() + "/" + f)) << a.options << " " << f;
  }
}

// UPOS is the default column; its tag set, by hand from the UPOS field of the fixture.
TEST(PrepareCorpus, ConlluUposColumn) {
  dossier_run d;
  sortie_outil r =
      lance_outil(d, PREPARE_CORPUS_BIN, "--format conllu " + q(fixture("corpus_formats/conllu")) + " " + q(d.data()));
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_EQ(lit_fichier(d.data() + "/brown.tagset"), "ZTRM\nDET\nNOUN\nVERB\nPUNCT\nADP\nPRON\nPROPN\nNUM\n");
  EXPECT_EQ(lit_fichier(d.data() + "/test.gold"),
            "<s> ZTRM\nA DET\nold ADJ\ncat NOUN\nsleeps VERB\n. PUNCT\n</s> ZTRM\n");
  EXPECT_EQ(lit_fichier(d.data() + "/dico").find("ghost"), std::string::npos);  // the empty node
  EXPECT_NE(lit_fichier(d.data() + "/dico").find("\n1 I'm PRON\n1 off ADP\n"), std::string::npos);
}

// Outside the Brown format a tag is kept as spelt, whatever its length or bytes.
TEST(PrepareCorpus, TagsKeepTheirSpellingOutsideBrown) {
  const std::string long_tag(1000, 'T');
  struct cas {
    const char *format;
    std::string corpus;
    std::string tag;
  } const cas_[] = {
      {"slash", "w/nn-tl\n", "nn-tl"},
      {"slash", "w/fw-in+nn\n", "fw-in+nn"},
      {"slash", "a/b/c\n", ""},  // split on the last '/': word "a/b", tag "c"
      {"tab", "w\tNOUN\n", "NOUN"},
      {"tab", "w\t``\n", "``"},
      {"tab", "w\t" + long_tag + "\n", long_tag},
      {"conllu", "1\tw\tw\tX\tnn$\t_\t0\troot\t_\t_\n", "nn$"},
      {"conllu", "1\tw\tw\tX\t" + long_tag + "\t_\t0\troot\t_\t_\n", long_tag},
  };
  for (const cas &c : cas_) {
    dossier_run d;
    ecrit(d.racine + "/corpus", c.corpus);
    std::string options = std::string("--format ") + c.format;
    if (std::string(c.format) == "conllu") options += " --column xpos";
    sortie_outil r = lance_outil(d, PREPARE_CORPUS_BIN, options + " " + q(d.racine + "/corpus") + " " + q(d.data()));
    ASSERT_EQ(r.statut, 0) << c.corpus << ": " << r.erreurs;
    std::string entree = c.tag.empty() ? "1 a/b c\n" : "1 w " + c.tag + "\n";
    EXPECT_EQ(lit_fichier(d.data() + "/dico"), "1 <s> ZTRM\n" + entree + "1 </s> ZTRM\n") << c.corpus;
  }
}

// A tag set of 1000 tags: every tag a line of brown.tagset, in order of first appearance.
TEST(PrepareCorpus, ThousandTags) {
  dossier_run d;
  std::string corpus, tagset = "ZTRM\n";
  for (int t = 0; t < 1000; t++) {
    corpus += "w" + std::to_string(t % 7) + "\tTAG" + std::to_string(t) + "\n\n";
    tagset += "TAG" + std::to_string(t) + "\n";
  }
  // Sentence k % 10 == 9 is the test text: its tag is not counted and is no category.
  ecrit(d.racine + "/corpus.tab", corpus);
  sortie_outil r = lance_outil(d, PREPARE_CORPUS_BIN, "--format tab " + q(d.racine + "/corpus.tab") + " " + q(d.data()));
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  std::string vu = lit_fichier(d.data() + "/brown.tagset"), sans_test;
  for (int t = 0; t < 1000; t++)
    if (t % 10 != 9) sans_test += "TAG" + std::to_string(t) + "\n";
  EXPECT_EQ(vu, "ZTRM\n" + sans_test);
  EXPECT_NE(r.sortie.find("1000 sentences from 1 files; 901 tags"), std::string::npos) << r.sortie;
}

// Each malformed line names its file and line; nothing of the previous run's data changes.
TEST(PrepareCorpus, MalformedLineOfEachFormat) {
  const std::string u = "\ta\tX\tY\t_\t0\troot\t_\t_\n";  // the fields after FORM of a good line
  struct cas {
    const char *format;
    std::string corpus;  // the second of two files; the first is fine
    const char *message;  // after "FILE:"
  } const cas_[] = {
      {"slash", "a/b\nb/nn c\n", "2: token \"c\" has no /tag"},
      {"slash", "/nn\n", "1: token \"/nn\" has no word"},
      {"slash", "a/\n", "1: token \"a/\" has an empty tag"},
      {"slash", "a/ZTRM\n", "1: token \"a/ZTRM\" uses the tag reserved for sentence boundaries"},
      {"slash", "</s>/X\n", "1: token \"</s>/X\" uses a word reserved for sentence boundaries"},
      {"slash", std::string("a/b c/d\0/e\n", 11), "1: line holds a NUL byte: \"a/b c/d\\0\""},
      {"tab", "a\tNN\r\r\n", "1: tag \"NN\\r\" holds white space"},
      {"conllu", std::string("# a\0b\n", 6), "1: line holds a NUL byte: \"# a\\0\""},
      {"tab", "a\tX\n\nb X\n", "3: line \"b X\" has no tab between word and tag"},
      {"tab", "a\tX\tY\n", "1: line \"a\tX\tY\" has more than one tab"},
      {"tab", "\tX\n", "1: line \"\tX\" has no word"},
      {"tab", "a\t\r\n", "1: line \"a\t\" has an empty tag"},
      {"tab", "a b\tX\n", "1: word \"a b\" holds white space"},
      {"tab", "a\tX Y\n", "1: tag \"X Y\" holds white space"},
      {"tab", "<s>\tX\n", "1: line \"<s>\tX\" uses a word reserved"},
      {"conllu", "# c\n1\ta\ta\tX\tY\t_\t0\troot\t_\n", "2: line \"1\ta\ta\tX\tY\t_\t0\troot\t_\" has 9 fields"},
      {"conllu", "1\ta" + u.substr(0, u.size() - 1) + "\t_\n", "1: line \"1\ta\ta\tX\tY\t_\t0\troot\t_\t_\t_\" has 11 fields"},
      {"conllu", "x\ta" + u, "1: ID \"x\" is not a word index, a range or an empty node"},
      {"conllu", "1-\ta" + u, "1: ID \"1-\" is not a word index"},
      {"conllu", "1\ta" + u + "1\tb" + u, "2: word index 1 where 2 was expected (sentences are separated by an empty line)"},
      {"conllu", "2\ta" + u, "1: word index 2 where 1 was expected"},
      {"conllu", "1\ta\ta\t_\tY\t_\t0\troot\t_\t_\n", "1: token \"a\" has no UPOS tag (\"_\")"},
      {"conllu", "1\t" + u, "1: token \"\" has no word"},
      {"conllu", "1\t10 000" + u, "1: word \"10 000\" holds white space"},
  };
  for (const cas &c : cas_) {
    dossier_run d;
    bool conllu = std::string(c.format) == "conllu";
    std::string suffixe = conllu ? ".conllu" : "";
    const std::string bon = conllu ? "1\tok" + u : std::string(c.format) == "tab" ? "ok\tX\n" : "ok/X\n";
    ecrit(d.racine + "/corpus/1" + suffixe, bon);
    ecrit(d.racine + "/corpus/2" + suffixe, c.corpus);
    ecrit(d.data() + "/brown.tagset", "old\n");  // a previous run's file
    sortie_outil r = lance_outil(d, PREPARE_CORPUS_BIN,
                                 std::string("--format ") + c.format + " " + q(d.racine + "/corpus") + " " + q(d.data()));
    EXPECT_EQ(r.statut, 1) << c.corpus;
    EXPECT_NE(r.erreurs.find("/corpus/2" + suffixe + ":" + c.message), std::string::npos) << r.erreurs;
    EXPECT_EQ(lit_fichier(d.data() + "/brown.tagset"), "old\n") << c.corpus;
    EXPECT_EQ(std::distance(fs::directory_iterator(d.data()), fs::directory_iterator()), 1) << c.corpus;
  }
}

// The files move into place only once all are written, the tag set last: a run that
// fails while moving leaves no tag set, so the folder cannot pass for a complete one.
TEST(PrepareCorpus, DataFolderIsNeverLeftHalfWritten) {
  dossier_run d;
  const std::string corpus = q(fixture("corpus_formats/mini.slash"));
  for (const char *f : FICHIERS_DATA) ecrit(d.data() + "/" + f, "old\n");
  ecrit(d.data() + "/result_etiquetage_plus", "kept\n");
  ASSERT_EQ(lance_outil(d, PREPARE_CORPUS_BIN, "--format slash " + corpus + " " + q(d.data())).statut, 0);
  EXPECT_EQ(lit_fichier(d.data() + "/test"), "<s> A old cat sleeps . </s>\n");
  EXPECT_EQ(lit_fichier(d.data() + "/result_etiquetage_plus"), "kept\n");

  // brown.train.2g cannot be replaced (a folder of that name): the run fails.
  fs::remove(d.data() + "/brown.train.2g");
  fs::create_directories(d.data() + "/brown.train.2g/x");
  sortie_outil r = lance_outil(d, PREPARE_CORPUS_BIN, "--format slash " + corpus + " " + q(d.data()));
  EXPECT_EQ(r.statut, 1);
  EXPECT_NE(r.erreurs.find("cannot move"), std::string::npos) << r.erreurs;
  EXPECT_FALSE(fs::exists(d.data() + "/brown.tagset"));
  for (const auto &e : fs::directory_iterator(d.data()))
    EXPECT_NE(e.path().filename().string().substr(0, 1), ".") << e.path();  // no provisional folder left

  // DATA_FOLDER is a file: nothing can be written.
  ecrit(d.racine + "/fichier", "");
  r = lance_outil(d, PREPARE_CORPUS_BIN, "--format slash " + corpus + " " + q(d.racine + "/fichier"));
  EXPECT_EQ(r.statut, 1);
  EXPECT_EQ(lit_fichier(d.racine + "/fichier"), "");
}

// The entries of a folder, sorted.
std::vector<std::string> entrees(const std::string &dossier) {
  std::vector<std::string> v;
  for (const auto &e : fs::directory_iterator(dossier)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

// A run that finds the data folder locked waits, says so and writes nothing until the
// lock is released; it then removes the provisional folders of dead runs, and only those.
TEST(PrepareCorpus, ASecondWriterWaitsAndLeftoversOfDeadRunsGo) {
  dossier_run d;
  const std::string corpus = q(fixture("corpus_formats/mini.slash"));
  ecrit(d.data() + "/.prepare_corpus-Ab3dEf/dico", "a dead run's\n");
  ecrit(d.data() + "/.prepare_corpus-notes", "not a run's folder\n");
  ecrit(d.data() + "/.prepare_corpus-Xy12Zw", "nor is a file\n");
  int verrou = open(d.data().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // not the run's
  ASSERT_GE(verrou, 0);
  ASSERT_EQ(flock(verrou, LOCK_EX), 0);
  const std::string erreurs = d.racine + "/erreurs", statut = d.racine + "/statut";
  std::string ligne = "( '" + std::string(PREPARE_CORPUS_BIN) + "' --format slash " + corpus + " " + q(d.data()) +
                      " >/dev/null 2>" + q(erreurs) + "; echo $? >" + q(statut + ".tmp") + "; mv " + q(statut + ".tmp") +
                      " " + q(statut) + " ) &";
  ASSERT_EQ(std::system(ligne.c_str()), 0);
  // Waits for the run to say it waits (20 s at most: it is no measure of time).
  const std::string attente = "prepare_corpus: waiting for another run writing into " + d.data() + "\n";
  for (int i = 0; i < 2000 && lit_fichier(erreurs) != attente; i++) usleep(10000);
  EXPECT_EQ(lit_fichier(erreurs), attente);
  EXPECT_FALSE(fs::exists(d.data() + "/brown.tagset"));
  EXPECT_FALSE(fs::exists(statut));
  close(verrou);
  for (int i = 0; i < 2000 && !fs::exists(statut); i++) usleep(10000);
  EXPECT_EQ(lit_fichier(statut), "0\n");
  EXPECT_EQ(lit_fichier(d.data() + "/test"), "<s> A old cat sleeps . </s>\n");
  std::vector<std::string> attendus = {".prepare_corpus-Xy12Zw", ".prepare_corpus-notes"};
  for (const char *f : FICHIERS_DATA) attendus.push_back(f);
  std::sort(attendus.begin(), attendus.end());
  EXPECT_EQ(entrees(d.data()), attendus);
}

// A run ended by a signal while it writes removes its provisional folder; the data
// folder then holds the earlier files whole or no tag set. The signal is sent as soon as
// the folder appears (inotify), into a run whose files take a while to write.
TEST(PrepareCorpus, ARunEndedByASignalLeavesNoProvisionalFolder) {
  dossier_run d;
  std::string corpus;
  for (int k = 0; k < 40000; k++) corpus += "w" + std::to_string(k) + "\tT" + std::to_string(k % 300) + "\n\n";
  ecrit(d.racine + "/corpus.tab", corpus);
  // The files of a whole run, for a signal that comes once they are in place.
  ASSERT_EQ(lance_outil(d, PREPARE_CORPUS_BIN, "--format tab " + q(d.racine + "/corpus.tab") + " " + q(d.racine + "/entier")).statut, 0);
  int tues = 0;
  for (int essai = 0; essai < 6 && tues < 2; essai++) {
    SCOPED_TRACE(essai);
    for (const char *f : FICHIERS_DATA) ecrit(d.data() + "/" + f, "old\n");
    int in = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(in, 0);
    ASSERT_GE(inotify_add_watch(in, d.data().c_str(), IN_CREATE), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (freopen("/dev/null", "w", stdout) == nullptr || freopen("/dev/null", "w", stderr) == nullptr) _exit(99);
      execl(PREPARE_CORPUS_BIN, PREPARE_CORPUS_BIN, "--format", "tab", (d.racine + "/corpus.tab").c_str(),
            d.data().c_str(), static_cast<char *>(nullptr));
      _exit(98);
    }
    // The first entry created in the data folder is the provisional folder.
    alignas(inotify_event) char tampon[4096];
    ASSERT_GT(read(in, tampon, sizeof tampon), 0);
    kill(pid, essai % 2 ? SIGINT : SIGTERM);
    close(in);
    int s = 0;
    ASSERT_EQ(waitpid(pid, &s, 0), pid);
    std::vector<std::string> vus = entrees(d.data());
    for (const std::string &e : vus) EXPECT_NE(e.substr(0, 1), ".") << e;
    if (WIFSIGNALED(s)) {
      tues++;
      EXPECT_EQ(WTERMSIG(s), essai % 2 ? SIGINT : SIGTERM);
      if (fs::exists(d.data() + "/brown.tagset")) {
        bool ancien = lit_fichier(d.data() + "/brown.tagset") == "old\n";
        for (const char *f : FICHIERS_DATA)
          EXPECT_TRUE(lit_fichier(d.data() + "/" + f) == (ancien ? "old\n" : lit_fichier(d.racine + "/entier/" + f))) << f;
      }
    } else {
      EXPECT_TRUE(WIFEXITED(s) && WEXITSTATUS(s) == 0);
    }
  }
  EXPECT_GE(tues, 1) << "no run was caught writing";
}

// A file-size limit is a write error that names the file and the reason; nothing of the
// run is left behind.
TEST(PrepareCorpus, AWriteErrorGivesItsReason) {
  dossier_run d;
  std::string corpus;
  for (int k = 0; k < 400; k++) corpus += "word" + std::to_string(k) + "\tT\n\n";
  ecrit(d.racine + "/corpus.tab", corpus);
  for (const char *f : FICHIERS_DATA) ecrit(d.data() + "/" + f, "old\n");
  sortie_outil r = lance_outil(d, "bash", "-c " + q("ulimit -f 4; exec '" + std::string(PREPARE_CORPUS_BIN) +
                                                   "' --format tab " + q(d.racine + "/corpus.tab") + " " + q(d.data())));
  EXPECT_EQ(r.statut, 1);
  EXPECT_TRUE(std::regex_match(r.erreurs, std::regex("prepare_corpus: cannot write " + d.data() +
                                                     "/\\.prepare_corpus-\\w{6}/dico: File too large\n")))
      << r.erreurs;
  for (const char *f : FICHIERS_DATA) EXPECT_EQ(lit_fichier(d.data() + "/" + f), "old\n") << f;
  EXPECT_EQ(entrees(d.data()).size(), 6u);
}

// Corpora that give degenerate data: fewer than 10 sentences are prepared with a warning
// (no test text; under 9, no training text either); a name the format reads that leads
// nowhere is an error; "--" lets a corpus name start with '-'; an endless file of NUL
// bytes is refused at its first byte in every format.
TEST(PrepareCorpus, DegenerateCorporaAndNames) {
  struct cas {
    int phrases;
    const char *avertissement;  // after "prepare_corpus: warning: "
  } const petits[] = {
      {1, "1 sentence in @: the test text is empty, and so is the training text (sentence k is a test sentence when "
          "k % 10 == 9)\n"},
      {9, "9 sentences in @: the test text is empty (sentence k is a test sentence when k % 10 == 9)\n"},
      {10, nullptr},
  };
  for (const cas &c : petits) {
    dossier_run d;
    std::string corpus;
    for (int k = 0; k < c.phrases; k++) corpus += "w" + std::to_string(k) + "/nn\n";
    const std::string chemin = d.racine + "/-petit.slash";
    ecrit(chemin, corpus);
    sortie_outil r = lance_outil(d, PREPARE_CORPUS_BIN, "--format slash -- " + q(chemin) + " " + q(d.data()));
    EXPECT_EQ(r.statut, 0) << r.erreurs;
    std::string attendu = c.avertissement == nullptr ? "" : "prepare_corpus: warning: " + std::string(c.avertissement);
    EXPECT_EQ(r.erreurs, std::regex_replace(attendu, std::regex("@"), chemin)) << c.phrases;
    EXPECT_EQ(lit_fichier(d.data() + "/test").empty(), c.phrases < 10);
    EXPECT_EQ(lit_fichier(d.data() + "/app_seul").empty(), c.phrases < 9);
  }

  dossier_run d;
  ecrit(d.racine + "/corpus/ca01", "a/at\n");
  fs::create_directories(d.racine + "/corpus/ca03");  // a folder is no corpus file: left out
  fs::create_symlink("absent", d.racine + "/corpus/ca02");
  sortie_outil r = lance_outil(d, PREPARE_CORPUS_BIN, q(d.racine + "/corpus") + " " + q(d.data()));
  EXPECT_EQ(r.statut, 1);
  EXPECT_EQ(r.erreurs, "prepare_corpus: cannot open " + d.racine + "/corpus/ca02: a link to a file that does not exist\n");
  EXPECT_TRUE(fs::is_empty(d.data()));
  fs::remove(d.racine + "/corpus/ca02");
  r = lance_outil(d, PREPARE_CORPUS_BIN, q(d.racine + "/corpus") + " " + q(d.data()));
  EXPECT_EQ(r.statut, 0) << r.erreurs;

  for (const char *format : {"brown", "slash", "tab", "conllu"}) {
    dossier_run z;
    r = lance_outil(z, PREPARE_CORPUS_BIN, std::string("--format ") + format + " /dev/zero " + q(z.data()));
    EXPECT_EQ(r.statut, 1) << format;
    EXPECT_EQ(r.erreurs, "prepare_corpus: /dev/zero:1: line holds a NUL byte: \"\\0\"\n") << format;
  }
}

TEST(PrepareCorpus, FormatOptionsAndCorpusFiles) {
  struct cas {
    std::string arguments;  // before DATA_FOLDER; @ stands for the scratch folder
    int statut;             // 2: a usage error, 1: a corpus that cannot be read
    const char *message;
  } const cas_[] = {
      {"--format xml @/c", 2, "unknown option or value: --format xml"},
      {"--column lemma --format conllu @/c", 2, "unknown option or value: --column lemma"},
      {"--format tab --column xpos @/c", 2, "--column applies to --format conllu only"},
      {"--format conllu @/vide", 1, "no corpus file (*.conllu) in"},
      {"--format tab @/absent", 1, "cannot open the corpus folder or file"},
      {"--format tab", 2, "usage"},
  };
  for (const cas &c : cas_) {
    dossier_run d;
    ecrit(d.racine + "/c", "a\tX\n");
    ecrit(d.racine + "/vide/a.conll", "");
    std::string arguments = std::regex_replace(c.arguments, std::regex("@"), d.racine);
    sortie_outil r = lance_outil(d, PREPARE_CORPUS_BIN, arguments + " " + q(d.data()));
    EXPECT_EQ(r.statut, c.statut) << c.arguments;
    EXPECT_NE(r.erreurs.find(c.message), std::string::npos) << c.arguments << ": " << r.erreurs;
    EXPECT_TRUE(fs::is_empty(d.data())) << c.arguments;
  }
  // A folder of slash or tab files reads every file but hidden ones, in name order.
  dossier_run d;
  ecrit(d.racine + "/corpus/b", "b\tX\n");
  ecrit(d.racine + "/corpus/a.txt", "a\tX\n");
  ecrit(d.racine + "/corpus/.cache", "not a line\n");
  for (int k = 2; k < 10; k++) ecrit(d.racine + "/corpus/c" + std::to_string(k), "c\tX\n");
  sortie_outil r = lance_outil(d, PREPARE_CORPUS_BIN, "--format tab " + q(d.racine + "/corpus") + " " + q(d.data()));
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  // a.txt, b, c2 ... c9: sentence 9 is c9.
  EXPECT_EQ(lit_fichier(d.data() + "/test"), "<s> c </s>\n");
  EXPECT_EQ(lit_fichier(d.data() + "/dico"), "9 <s> ZTRM\n1 a X\n9 </s> ZTRM\n1 b X\n7 c X\n");
}

// --- score ----------------------------------------------------------------------------

// tests/fixtures/score_mini: 9 real words, 7 of them in the lexicon ("fast" and "zebra"
// are not); wrong: dog NN->VB, runs VBZ->NNS twice, fast RB->JJ; a wrong tag on a "</s>"
// is not scored. Figures by hand: 5/9, 4/7, 1/2; NN is given once (zebra), VBZ never.
TEST(Score, MiniReportByHand) {
  dossier_run d;
  sortie_outil r = lance_outil(d, SCORE_BIN,
                               q(fixture("score_mini/test.gold")) + " " + q(fixture("score_mini/result")) + " " +
                                   q(fixture("score_mini/dico")));
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_EQ(r.sortie,
            "accuracy          55.56 %  5 / 9\n"
            "known words       57.14 %  4 / 7\n"
            "unknown words     50.00 %  1 / 2\n"
            "\n"
            "confusions (gold -> given)\n"
            "  VBZ    -> NNS          2\n"
            "  NN     -> VB           1\n"
            "  RB     -> JJ           1\n"
            "\n"
            "tag       gold   given   prec recall     F1\n"
            ".            2       2 100.00 100.00 100.00\n"
            "AT           2       2 100.00 100.00 100.00\n"
            "NN           2       1 100.00  50.00  66.67\n"
            "VBZ          2       0      -   0.00   0.00\n"
            "RB           1       0      -   0.00   0.00\n");
}

// Ten confusions at most, twenty tags at most, the most frequent first.
TEST(Score, ListsAreCutToTheMostFrequent) {
  dossier_run d;
  // Tag Tn on n words (n = 1 ... 22); every word of tag Tn with n >= 10 is tagged Un.
  std::string gold, resultat;
  for (int n = 1; n <= 22; n++)
    for (int i = 0; i < n; i++) {
      gold += "w T" + std::to_string(n) + "\n";
      resultat += "w " + std::string(n >= 10 ? "U" : "T") + std::to_string(n) + "\n";
    }
  ecrit(d.racine + "/gold", gold);
  ecrit(d.racine + "/resultat", resultat);
  ecrit(d.racine + "/dico", "1 w T1\n");
  sortie_outil r = lance_outil(d, SCORE_BIN, q(d.racine + "/gold") + " " + q(d.racine + "/resultat") + " " +
                                                 q(d.racine + "/dico"));
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  std::string confusions;
  for (int n = 22; n >= 13; n--) {
    char l[64];
    snprintf(l, sizeof l, "  %-6s -> %-6s %7d\n", ("T" + std::to_string(n)).c_str(), ("U" + std::to_string(n)).c_str(),
             n);
    confusions += l;
  }
  EXPECT_NE(r.sortie.find("confusions (gold -> given)\n" + confusions + "\n"), std::string::npos) << r.sortie;
  std::string table = r.sortie.substr(r.sortie.find("tag "));
  std::vector<std::string> lignes;
  for (size_t p = 0; p < table.size();) {
    size_t f = table.find('\n', p);
    lignes.push_back(table.substr(p, f - p));
    p = f + 1;
  }
  ASSERT_EQ(lignes.size(), 21u) << table;
  for (int i = 1; i <= 20; i++) {
    char debut[16];
    snprintf(debut, sizeof debut, "%-6s ", ("T" + std::to_string(23 - i)).c_str());
    EXPECT_EQ(lignes[i].substr(0, 7), debut) << table;
  }
  // 1 + ... + 9 = 45 right of 1 + ... + 22 = 253.
  EXPECT_EQ(r.sortie.substr(0, r.sortie.find('\n')), "accuracy          17.79 %  45 / 253");
}

TEST(Score, MisalignedFilesAreAnErrorNamingTheLine) {
  const std::string gold = "<s> ZTRM\nThe AT\ndog NN\n</s> ZTRM\n";
  struct cas {
    const char *resultat;
    const char *message;
  } const cas_[] = {
      {"<s> ZTRM\nThe AT\ncat NN\n</s> ZTRM\n", "line 3: "},
      {"<s> ZTRM\nThe AT\n", "resultat ends after line 2 but"},
      {"<s> ZTRM\nThe AT\ndog NN\n</s> ZTRM\nextra NN\n", "gold ends after line 4 but"},
      {"<s> ZTRM\nThe AT\ndog NN\n</s>\n", "resultat:4: not a \"word tag\" line"},
      {"<s> ZTRM\nThe  AT\ndog NN\n</s> ZTRM\n", "resultat:2: not a \"word tag\" line"},
      {"<s> ZTRM\n\nThe AT\ndog NN\n</s> ZTRM\n", "resultat:2: not a \"word tag\" line"},
      {"", "resultat ends after line 0 but"},
  };
  for (const cas &c : cas_) {
    dossier_run d;
    ecrit(d.racine + "/gold", gold);
    ecrit(d.racine + "/resultat", c.resultat);
    ecrit(d.racine + "/dico", "1 The AT\n");
    sortie_outil r = lance_outil(d, SCORE_BIN, q(d.racine + "/gold") + " " + q(d.racine + "/resultat") + " " +
                                                   q(d.racine + "/dico"));
    EXPECT_EQ(r.statut, 1) << c.resultat;
    EXPECT_NE(r.erreurs.find(c.message), std::string::npos) << r.erreurs;
    EXPECT_EQ(r.sortie, "") << c.resultat;
  }
}

TEST(Score, NoWordsAndUnreadableFiles) {
  dossier_run d;
  ecrit(d.racine + "/gold", "<s> ZTRM\n</s> ZTRM\n");
  ecrit(d.racine + "/dico", "");
  sortie_outil r =
      lance_outil(d, SCORE_BIN, q(d.racine + "/gold") + " " + q(d.racine + "/gold") + " " + q(d.racine + "/dico"));
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_EQ(r.sortie.substr(0, r.sortie.find("\n\n")),
            "accuracy              - %  0 / 0\nknown words           - %  0 / 0\nunknown words         - %  0 / 0");
  r = lance_outil(d, SCORE_BIN, q(d.racine + "/gold") + " " + q(d.racine + "/absent") + " " + q(d.racine + "/dico"));
  EXPECT_EQ(r.statut, 1);
  EXPECT_NE(r.erreurs.find("cannot open"), std::string::npos) << r.erreurs;
}

// Two results side by side: each column is that result's own report, under its label.
TEST(Score, SeveralResultsSideBySide) {
  dossier_run d;
  const std::string gold = q(fixture("score_mini/test.gold")), dico = q(fixture("score_mini/dico"));
  const std::string resultat = q(fixture("score_mini/result"));
  sortie_outil seul = lance_outil(d, SCORE_BIN, gold + " " + resultat + " " + dico);
  sortie_outil parfait = lance_outil(d, SCORE_BIN, gold + " " + gold + " " + dico);
  sortie_outil r = lance_outil(d, SCORE_BIN, "--label 'from counts' --label re " + gold + " " + resultat + " " + dico +
                                                 " " + gold);
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  std::vector<std::string> gauche = lignes_de(seul.sortie), droite = lignes_de(parfait.sortie), vu = lignes_de(r.sortie);
  size_t largeur = 0;
  for (const std::string &l : gauche) largeur = std::max(largeur, l.size());
  ASSERT_EQ(vu.size(), std::max(gauche.size(), droite.size()) + 2) << r.sortie;
  EXPECT_EQ(vu[0], "from counts" + std::string(largeur + 4 - 11, ' ') + "re");
  EXPECT_EQ(vu[1], "===========" + std::string(largeur + 4 - 11, ' ') + "==");
  for (size_t i = 2; i < vu.size(); i++) {
    std::string g = i - 2 < gauche.size() ? gauche[i - 2] : "", dr = i - 2 < droite.size() ? droite[i - 2] : "";
    std::string attendu = dr.empty() ? g : g + std::string(largeur + 4 - g.size(), ' ') + dr;
    EXPECT_EQ(vu[i], attendu) << i;
  }
  EXPECT_NE(r.sortie.find("accuracy         100.00 %  9 / 9"), std::string::npos) << r.sortie;

  struct cas {
    std::string arguments;
    const char *message;
  } const erreurs[] = {
      {"--label a --label b " + gold + " " + resultat + " " + dico, "2 labels for 1 results"},
      {"--couleur x " + gold + " " + resultat + " " + dico, "unknown option --couleur"},
      {gold + " " + resultat, "usage"},
  };
  for (const cas &c : erreurs) {
    sortie_outil e = lance_outil(d, SCORE_BIN, c.arguments);
    EXPECT_EQ(e.statut, 2) << c.arguments;
    EXPECT_NE(e.erreurs.find(c.message), std::string::npos) << e.erreurs;
  }
}

// The lines of xmllint's output for an XPath query (no single quote in it) on the file;
// xmllint writes text nodes with '&', '<' and '>' escaped, which is undone.
std::vector<std::string> xpath(const dossier_run &d, const std::string &fichier, const std::string &requete) {
  sortie_outil r = lance_outil(d, "xmllint", "--xpath " + q(requete) + " " + q(fichier));
  std::vector<std::string> l;
  for (std::string ligne : lignes_de(r.sortie)) {
    ligne = std::regex_replace(ligne, std::regex("&lt;"), "<");
    ligne = std::regex_replace(ligne, std::regex("&gt;"), ">");
    l.push_back(std::regex_replace(ligne, std::regex("&amp;"), "&"));
  }
  return l;
}

// Gold tags A (4), B (3), C, D, E, <&"'>; result 1 errs A->B, B->A twice, D->Z (Z is no
// gold tag), C->A; result 2 only <&"'> -> A.
struct html_mini {
  std::string gold, resultats[2], dico = "1 w1 A\n1 w2 B\n";
  html_mini() {
    const char *tags_gold[] = {"A", "A", "A", "A", "B", "B", "B", "C", "D", "E", "<&\"'>"};
    const char *tags_1[] = {"A", "A", "A", "B", "A", "A", "B", "A", "Z", "E", "<&\"'>"};
    const char *tags_2[] = {"A", "A", "A", "A", "B", "B", "B", "C", "D", "E", "A"};
    for (int i = 0; i < 11; i++) {
      std::string mot = "w" + std::to_string(i % 3) + " ";
      gold += mot + tags_gold[i] + "\n";
      resultats[0] += mot + tags_1[i] + "\n";
      resultats[1] += mot + tags_2[i] + "\n";
    }
  }
};

// The page is well-formed XML, needs nothing from outside, and every figure it shows
// equals the one the text report prints for the same result.
TEST(Score, HtmlReportShowsTheTextReportsFigures) {
  dossier_run d;
  html_mini m;
  ecrit(d.racine + "/gold", m.gold);
  ecrit(d.racine + "/r1", m.resultats[0]);
  ecrit(d.racine + "/r2", m.resultats[1]);
  ecrit(d.racine + "/dico", m.dico);
  const std::string page = d.racine + "/rapport.html";
  const std::string fichiers = q(d.racine + "/gold") + " " + q(d.racine + "/r1") + " " + q(d.racine + "/dico") + " " +
                               q(d.racine + "/r2");
  sortie_outil r = lance_outil(d, SCORE_BIN, "--html " + q(page) + " --label 'one & only' --label two " + fichiers);
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  sortie_outil xml = lance_outil(d, "xmllint", "--noout " + q(page));
  EXPECT_EQ(xml.statut, 0) << xml.erreurs;
  EXPECT_EQ(xml.erreurs, "");
  std::string html = lit_fichier(page);
  for (const char *externe : {"<script", "src=", "url("}) EXPECT_EQ(html.find(externe), std::string::npos) << externe;
  // Links stay inside the page (to the glossary of the tags).
  EXPECT_FALSE(std::regex_search(html, std::regex("href=\"[^#]"))) << html;
  EXPECT_FALSE(fs::exists(page + ".tmp"));

  std::vector<std::string> titres = xpath(d, page, "//*[local-name()=\"title\"]/text()");
  auto a_titre = [&](const std::string &t) { return std::find(titres.begin(), titres.end(), t) != titres.end(); };
  const char *noms[2] = {"one & only", "two"};
  for (int i = 0; i < 2; i++) {
    sortie_outil texte = lance_outil(d, SCORE_BIN, q(d.racine + "/gold") + " " + q(d.racine + "/r" + std::to_string(i + 1)) +
                                                       " " + q(d.racine + "/dico"));
    ASSERT_EQ(texte.statut, 0);
    std::vector<std::string> lignes = lignes_de(texte.sortie);
    // Accuracy: "accuracy          63.64 %  7 / 11" against the cell of the table.
    for (int l = 0; l < 3; l++) {
      std::smatch m_;
      ASSERT_TRUE(std::regex_search(lignes[l], m_, std::regex("(\\S+) %  (\\d+) / (\\d+)$"))) << lignes[l];
      std::vector<std::string> cellule =
          xpath(d, page, "string(//*[@id=\"precision-" + std::to_string(i) + "-" + std::to_string(l) + "\"])");
      ASSERT_FALSE(cellule.empty());
      EXPECT_EQ(cellule[0], m_[1].str() + " % " + m_[2].str() + " / " + m_[3].str()) << lignes[l];
    }
    // Confusions: a cell of the heat map, or the tag's "other" cell when the given tag
    // is no gold tag (Z, only in result 1).
    size_t l = 5;
    long vers_z = 0;
    for (; lignes[l] != ""; l++) {
      if (lignes[l] == "  none") break;
      std::smatch m_;
      ASSERT_TRUE(std::regex_match(lignes[l], m_, std::regex("  (\\S+) +-> (\\S+) +(\\d+)"))) << lignes[l];
      if (m_[2] == "Z") {
        vers_z += std::stol(m_[3]);
        continue;
      }
      EXPECT_TRUE(a_titre(std::string(noms[i]) + ": gold " + m_[1].str() + ", given " + m_[2].str() + ": " + m_[3].str()))
          << lignes[l];
    }
    EXPECT_TRUE(a_titre(std::string(noms[i]) + ": gold D, given another tag: " + std::to_string(vers_z)));
    // Per-tag table: the F1 bar's title holds the same F1, precision, recall, gold and
    // given; the tag's heat-map row adds up to its gold count, right on the diagonal.
    int tags_vus = 0;
    for (l += 2; l < lignes.size() && !lignes[l].empty(); l++, tags_vus++) {
      std::smatch t;
      ASSERT_TRUE(std::regex_match(lignes[l], t, std::regex("(\\S+) +(\\d+) +(\\d+) +(\\S+) +(\\S+) +(\\S+)"))) << lignes[l];
      std::string tag = t[1];
      std::string prefixe = std::string(noms[i]) + ", " + tag + ": F1 " + t[6].str() + ", precision " + t[4].str() +
                            ", recall " + t[5].str() + " (gold " + t[2].str() + ", given " + t[3].str() + ", right ";
      auto f1 = std::find_if(titres.begin(), titres.end(), [&](const std::string &x) { return x.rfind(prefixe, 0) == 0; });
      ASSERT_NE(f1, titres.end()) << prefixe;
      long justes = std::stol(f1->substr(prefixe.size()));
      long somme = 0;
      const std::string ligne_carte = std::string(noms[i]) + ": gold " + tag + ", given ";
      for (const std::string &x : titres) {
        if (x.rfind(ligne_carte, 0) != 0) continue;
        size_t deux_points = x.rfind(": ");
        long v = std::stol(x.substr(deux_points + 2));
        somme += v;
        if (x.substr(ligne_carte.size(), deux_points - ligne_carte.size()) == tag) {
          EXPECT_EQ(v, justes) << x;
        }
      }
      EXPECT_EQ(somme, std::stol(t[2])) << tag;
    }
    EXPECT_EQ(tags_vus, 6);
  }
  // The tag <&"'> comes through the escaping whole.
  EXPECT_TRUE(a_titre("two: gold <&\"'>, given A: 1"));
}

// Bytes that XML cannot carry become U+FFFD; a page with no word scored is still a page;
// a page that cannot be written is an error that leaves no file behind.
TEST(Score, HtmlEscapingAndWriteFailure) {
  dossier_run d;
  ecrit(d.racine + "/gold", "w A\xff\nw B\x01\nw \xc3\xa9t\xc3\xa9\n");
  ecrit(d.racine + "/dico", "");
  const std::string page = d.racine + "/rapport.html";
  sortie_outil r = lance_outil(d, SCORE_BIN, "--html " + q(page) + " --label '<b>\xfe' " + q(d.racine + "/gold") + " " +
                                                 q(d.racine + "/gold") + " " + q(d.racine + "/dico"));
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  sortie_outil xml = lance_outil(d, "xmllint", "--noout " + q(page));
  EXPECT_EQ(xml.statut, 0) << xml.erreurs;
  std::vector<std::string> titres = xpath(d, page, "//*[local-name()=\"title\"]/text()");
  for (const char *t : {"<b>\xef\xbf\xbd: gold A\xef\xbf\xbd, given A\xef\xbf\xbd: 1",
                        "<b>\xef\xbf\xbd: gold B\xef\xbf\xbd, given B\xef\xbf\xbd: 1",
                        "<b>\xef\xbf\xbd: gold \xc3\xa9t\xc3\xa9, given \xc3\xa9t\xc3\xa9: 1"})
    EXPECT_NE(std::find(titres.begin(), titres.end(), t), titres.end()) << t;

  // No word at all: the page says so and stays well-formed.
  ecrit(d.racine + "/vide", "<s> ZTRM\n</s> ZTRM\n");
  r = lance_outil(d, SCORE_BIN, "--html " + q(page) + " " + q(d.racine + "/vide") + " " + q(d.racine + "/vide") + " " +
                                    q(d.racine + "/dico"));
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_EQ(lance_outil(d, "xmllint", "--noout " + q(page)).statut, 0);
  EXPECT_NE(lit_fichier(page).find("No word was scored"), std::string::npos);

  r = lance_outil(d, SCORE_BIN, "--html " + q(d.racine + "/absent/rapport.html") + " " + q(d.racine + "/gold") + " " +
                                    q(d.racine + "/gold") + " " + q(d.racine + "/dico"));
  EXPECT_EQ(r.statut, 1);
  EXPECT_NE(r.erreurs.find("cannot create"), std::string::npos) << r.erreurs;
  EXPECT_FALSE(fs::exists(d.racine + "/absent"));
}

// --- score: stated probabilities ----------------------------------------------------

// score_mini's result again with probabilities: the same report, then the bins, the
// error and the gold among the k best, all worked out by hand. Bins: 0.125 (right),
// 0.25 (wrong), 0.5 twice (wrong), 0.875 (right), 0.95, 1, 1, 1 (three right).
// Error: (0.875 + 0.25 + 1 + 0.125 + 0.95) / 9 = 3.2 / 9 = 35.56 points.
TEST(Calibration, ReportByHand) {
  dossier_run d;
  const std::string avec =
      "<s> ZTRM 1\nThe AT 0.95 NN 0.03\ndog VB 0.5 NN 0.4\nruns NNS 0.25 VBZ 0.75\nfast JJ 1\n. . 1\n</s> NN\n"
      "<s> ZTRM\nA AT 0.875\nzebra NN 0.125\nruns NNS 0.5 VBZ 0.5\n. . 1\n</s> ZTRM\n";
  ecrit(d.racine + "/resultat", avec);
  const std::string gold = q(fixture("score_mini/test.gold")), dico = q(fixture("score_mini/dico"));
  sortie_outil sans = lance_outil(d, SCORE_BIN, gold + " " + q(fixture("score_mini/result")) + " " + dico);
  sortie_outil r = lance_outil(d, SCORE_BIN, gold + " " + q(d.racine + "/resultat") + " " + dico);
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  ASSERT_EQ(sans.statut, 0) << sans.erreurs;
  EXPECT_EQ(r.sortie, sans.sortie +
                          "\n"
                          "calibration (probability stated for the tag given)\n"
                          "stated     tokens    mean   right\n"
                          "0.0-0.1         0       -       -\n"
                          "0.1-0.2         1   12.50  100.00\n"
                          "0.2-0.3         1   25.00    0.00\n"
                          "0.3-0.4         0       -       -\n"
                          "0.4-0.5         0       -       -\n"
                          "0.5-0.6         2   50.00    0.00\n"
                          "0.6-0.7         0       -       -\n"
                          "0.7-0.8         0       -       -\n"
                          "0.8-0.9         1   87.50  100.00\n"
                          "0.9-1.0         4   98.75   75.00\n"
                          "expected calibration error 35.56 points\n"
                          "gold among the 1 best   55.56 %  5 / 9\n"
                          "gold among the 2 best   88.89 %  8 / 9\n");
}

// A token's bin is floor(10 p), p = 1 in the last; a line listing fewer tags than the
// longest still counts among the k best from its gold tag's place on.
TEST(Calibration, BinsAndShortLines) {
  for (int k = 0; k <= 10; k++) {
    dossier_run d;
    char p[16];
    snprintf(p, sizeof p, "%g", k / 10.0);
    ecrit(d.racine + "/gold", "w A\nw B\n");
    ecrit(d.racine + "/resultat", std::string("w A ") + p + "\nw A 0.5 C 0.25 B 0.25\n");
    ecrit(d.racine + "/dico", "");
    sortie_outil r = lance_outil(d, SCORE_BIN, q(d.racine + "/gold") + " " + q(d.racine + "/resultat") + " " +
                                                   q(d.racine + "/dico"));
    ASSERT_EQ(r.statut, 0) << r.erreurs;
    int attendue = k == 10 ? 9 : k;
    std::vector<std::string> l = lignes_de(r.sortie.substr(r.sortie.find("\nstated ") + 1));
    for (int b = 0; b < 10; b++) {
      long n = (b == attendue) + (b == 5);
      EXPECT_EQ(std::stol(l[1 + b].substr(9, 8)), n) << p << " bin " << b;
    }
    EXPECT_EQ(l[12], "gold among the 1 best   50.00 %  1 / 2");
    EXPECT_EQ(l[13], "gold among the 2 best   50.00 %  1 / 2");
    EXPECT_EQ(l[14], "gold among the 3 best  100.00 %  2 / 2");
  }
}

// Probabilities on some scored lines only, or fields that are no probability, are an
// error naming the line and saying what is wrong; the gold file never takes them. The
// same in etiquette's columns.
TEST(Calibration, BadProbabilitiesAreErrors) {
  struct cas {
    const char *gold, *resultat, *message;
  } const cas_[] = {
      {"a X\nb Y\n", "a X 0.5\nb Y\n", "resultat:2: no probability, but line 1 has one"},
      {"a X\nb Y\n", "a X\nb Y 0.5\n", "resultat:2: a probability, but line 1 has none"},
      {"a X\n", "a X 1.5\n", "resultat:1: the probability \"1.5\" is above 1 (tag \"X\")"},
      {"City NN\n", "City NN 1.5\n", "resultat:1: the probability \"1.5\" is above 1 (tag \"NN\")"},
      {"a X\n", "a X -0.1\n", "resultat:1: the probability \"-0.1\" is below 0 (tag \"X\")"},
      {"a X\n", "a X -0\n", ""},
      {"a X\n", "a X 1e-400\n", ""},
      {"a X\n", "a X nan\n", "resultat:1: the probability \"nan\" is not a number (tag \"X\")"},
      {"a X\n", "a X inf\n", "resultat:1: the probability \"inf\" is above 1 (tag \"X\")"},
      {"a X\n", "a X 0.5x\n", "resultat:1: the probability \"0.5x\" is not a number (tag \"X\")"},
      {"a X\n", "a X 0.5 Y\n", "resultat:1: the tag \"Y\" has no probability"},
      {"a X\n", "a X 0.5  Y 0.1\n", "resultat:1: an empty field"},
      {"a X\n", "a X 0.5 Y 0.1 \n", "resultat:1: an empty field"},
      {"a X\n", "a X  0.5\n", "resultat:1: an empty field (tag \"X\")"},
      // A tag listed twice, probabilities that sum above 1 (more than six digits' rounding).
      {"a X\n", "a X 0.5 Y 0.25 X 0.1\n", "resultat:1: the tag \"X\" is listed twice"},
      {"a X\n", "a X 0.6 Y 0.5\n", "resultat:1: probabilities that sum to 1.1, above 1"},
      {"a X\n", "a X 0.5 Y 0.3 Z 0.2000001\n", ""},
      {"a X\n", "a X 0.5 Y 0.3 Z 0.2001\n", "resultat:1: probabilities that sum to 1.0001, above 1"},
      {"a X 0.5\n", "a X 0.5\n", "gold:1: not a \"word tag\" line"},
      // etiquette's columns: tabs, not spaces.
      {"a X\n", "a\tX\t1.5\n\n", "resultat:1: the probability \"1.5\" is above 1 (tag \"X\")"},
      {"a X\n", "a\tX\t0.5\tY\n\n", "resultat:1: the tag \"Y\" has no probability"},
      {"a X\n", "a\tX\t0.5\tX\t0.5\n\n", "resultat:1: the tag \"X\" is listed twice"},
      {"a X\n", "a\tX\t0.5 Y 0.5\n\n", "resultat:1: the probability \"0.5 Y 0.5\" is not a number"},
      {"a X\nb Y\n", "a\tX\t0.5\nb Y 0.5\n", "resultat:2: not a \"word tag\" line"},
  };
  for (const cas &c : cas_) {
    dossier_run d;
    ecrit(d.racine + "/gold", c.gold);
    ecrit(d.racine + "/resultat", c.resultat);
    ecrit(d.racine + "/dico", "");
    sortie_outil r = lance_outil(d, SCORE_BIN, q(d.racine + "/gold") + " " + q(d.racine + "/resultat") + " " +
                                                   q(d.racine + "/dico"));
    if (*c.message == '\0') {
      EXPECT_EQ(r.statut, 0) << c.resultat << r.erreurs;
      continue;
    }
    EXPECT_EQ(r.statut, 1) << c.resultat;
    EXPECT_NE(r.erreurs.find(c.message), std::string::npos) << r.erreurs;
    EXPECT_EQ(r.sortie, "") << c.resultat;
  }
}

// etiquette's own columns, with --probabilities or --nbest K and without frame lines,
// score as the same lines written "word tag p..." between the gold file's frame lines:
// the gold file's frame lines are skipped, the sentences' empty lines too.
TEST(Calibration, EtiquettesColumnsAsTheyCome) {
  dossier_run d;
  d.copie_fixture("rapports");
  const std::string gold = fixture("score_mini/test.gold"), dico = q(fixture("score_mini/dico"));
  // The gold tokens, one sentence per line, framed as the test text is.
  std::string jetons;
  for (const std::string &l : lignes_de(lit_fichier(gold))) {
    const std::string mot = l.substr(0, l.find(' '));
    jetons += mot + (mot == "</s>" ? "\n" : " ");
  }
  ecrit(d.racine + "/jetons", jetons);
  for (const char *options : {"--probabilities", "--nbest 3", "--nbest=20"}) {
    SCOPED_TRACE(options);
    sortie_outil colonnes = lance_outil(d, ETIQUETTE_BIN, "--data " + q(d.data()) + " --tokenized --format columns " +
                                                              options + " " + q(d.racine + "/jetons"));
    ASSERT_EQ(colonnes.statut, 0) << colonnes.erreurs;
    ASSERT_NE(colonnes.sortie.find("\n\n"), std::string::npos);
    ecrit(d.racine + "/colonnes", colonnes.sortie);
    std::string espaces = "<s> ZTRM\n";
    for (const std::string &l : lignes_de(colonnes.sortie)) {
      if (l.empty()) {
        espaces += "</s> ZTRM\n<s> ZTRM\n";
        continue;
      }
      std::string e = l;
      std::replace(e.begin(), e.end(), '\t', ' ');
      espaces += e + "\n";
    }
    espaces.resize(espaces.size() - std::string("<s> ZTRM\n").size());
    ecrit(d.racine + "/espaces", espaces);
    sortie_outil r = lance_outil(d, SCORE_BIN, q(gold) + " " + q(d.racine + "/colonnes") + " " + dico);
    sortie_outil attendu = lance_outil(d, SCORE_BIN, q(gold) + " " + q(d.racine + "/espaces") + " " + dico);
    ASSERT_EQ(attendu.statut, 0) << attendu.erreurs;
    EXPECT_EQ(r.statut, 0) << r.erreurs;
    EXPECT_EQ(r.sortie, attendu.sortie);
    EXPECT_NE(r.sortie.find("expected calibration error"), std::string::npos);
  }
  // Words that do not align are still found.
  ecrit(d.racine + "/colonnes", "The\tAT\t1\ndog\tNN\t1\n\nfast\tRB\t1\n");
  sortie_outil r = lance_outil(d, SCORE_BIN, q(gold) + " " + q(d.racine + "/colonnes") + " " + dico);
  EXPECT_EQ(r.statut, 1);
  EXPECT_NE(r.erreurs.find("line 4: " + gold + " has the word \"runs\" but "), std::string::npos) << r.erreurs;
  EXPECT_NE(r.erreurs.find("/colonnes has \"fast\""), std::string::npos) << r.erreurs;
}

// The page's reliability diagram shows the text report's figures: the error of each
// result carrying probabilities, one dot per non-empty bin titled with its row; a
// result without probabilities has no dot.
TEST(Calibration, HtmlDiagramShowsTheTextFigures) {
  dossier_run d;
  ecrit(d.racine + "/gold", "a X\nb Y\nc X\nd Y\ne X\n");
  ecrit(d.racine + "/r1", "a X 0.95 Y 0.05\nb X 0.6\nc X 0.55\nd Y 0.3\ne X 1\n");
  ecrit(d.racine + "/r2", "a X\nb Y\nc X\nd Y\ne Y\n");
  ecrit(d.racine + "/dico", "1 a X\n");
  const std::string page = d.racine + "/p.html";
  sortie_outil r = lance_outil(d, SCORE_BIN, "--html " + q(page) + " --label 'p & q' --label plain " +
                                                 q(d.racine + "/gold") + " " + q(d.racine + "/r1") + " " +
                                                 q(d.racine + "/dico") + " " + q(d.racine + "/r2"));
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_EQ(lance_outil(d, "xmllint", "--noout " + q(page)).statut, 0);
  sortie_outil texte =
      lance_outil(d, SCORE_BIN, q(d.racine + "/gold") + " " + q(d.racine + "/r1") + " " + q(d.racine + "/dico"));
  std::vector<std::string> l = lignes_de(texte.sortie.substr(texte.sortie.find("\nstated ") + 1));
  // Bins 0.3 (right), 0.5 (0.55, right), 0.6 (wrong), 0.9 (0.95 and 1, both right):
  // (0.7 + 0.45 + 0.6 + 0.05) / 5 = 36 points.
  EXPECT_EQ(l[11], "expected calibration error 36.00 points");
  std::vector<std::string> ece = xpath(d, page, "string(//*[@id=\"ece-0\"])");
  ASSERT_FALSE(ece.empty());
  EXPECT_EQ(ece[0], "36.00 points");
  EXPECT_TRUE(xpath(d, page, "//*[@id=\"ece-1\"]").empty());
  std::vector<std::string> titres = xpath(d, page, "//*[local-name()=\"circle\"]/../*[local-name()=\"title\"]/text()");
  std::vector<std::string> attendus;
  for (int b = 1; b <= 10; b++) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l[b], m, std::regex("(\\S+) +(\\d+) +(\\S+) +(\\S+)"))) << l[b];
    if (m[2] != "0")
      attendus.push_back("p & q, stated " + m[1].str() + ": " + m[2].str() + " tokens, mean stated " + m[3].str() +
                         " %, right " + m[4].str() + " %");
  }
  EXPECT_EQ(titres, attendus);
  EXPECT_EQ(attendus.size(), 4u);
}

// The page takes a missing file's place or replaces a regular one whole, through a new
// file of a name of its own beside it (an earlier PAGE.tmp is someone else's); any other
// target is written through and stays what it is, and a failed write is a failure.
TEST(Score, HtmlPageOfEveryKindOfTarget) {
  dossier_run d;
  ecrit(d.racine + "/gold", "w A\nv B\n");
  ecrit(d.racine + "/dico", "1 w A\n");
  const std::string fichiers = q(d.racine + "/gold") + " " + q(d.racine + "/gold") + " " + q(d.racine + "/dico");
  // The page names the time it was made: one time for all, so that every page is the same.
  ASSERT_EQ(lance_outil(d, "env", "SOURCE_DATE_EPOCH=0 " + q(SCORE_BIN) + " --html " + q(d.racine + "/reference.html") +
                                      " " + fichiers).statut,
            0);
  const std::string page = lit_fichier(d.racine + "/reference.html"), texte = lance_outil(d, SCORE_BIN, fichiers).sortie;
  ASSERT_NE(page.find("</html>"), std::string::npos);
  mode_t masque = umask(0);
  umask(masque);

  enum cible { ABSENT, FICHIER, LIEN_FICHIER, FIFO, LIEN_SORTIE, PLEIN };
  struct cas {
    const char *quoi;
    cible c;
  } const table[] = {{"a missing file", ABSENT},
                     {"a regular file", FICHIER},
                     {"a link to a file", LIEN_FICHIER},
                     {"a FIFO", FIFO},
                     {"a link to standard output, a pipe", LIEN_SORTIE},
                     {"a device that is always full", PLEIN}};
  for (const cas &c : table) {
    SCOPED_TRACE(c.quoi);
    dossier_run e;
    const std::string dossier = e.racine + "/d", cible_ = dossier + "/page.html";
    fs::create_directories(dossier);
    std::vector<std::string> attendus = {"page.html"};
    std::string score = "SOURCE_DATE_EPOCH=0 '" + std::string(SCORE_BIN) + "' --html " + q(cible_) + " " + fichiers;
    std::string ligne = score + " >" + q(e.racine + "/out");
    switch (c.c) {
      case ABSENT: break;
      case FICHIER:
        ecrit(cible_, "old\n");
        ecrit(cible_ + ".tmp", "mine\n");
        attendus.push_back("page.html.tmp");
        break;
      case LIEN_FICHIER:
        ecrit(dossier + "/autre", "old\n");
        fs::create_symlink("autre", cible_);
        attendus.push_back("autre");
        break;
      case FIFO:
        ASSERT_EQ(mkfifo(cible_.c_str(), 0600), 0);
        // A reader that waits no longer than needed, should the FIFO be taken away.
        ligne = "timeout 20 cat " + q(cible_) + " >" + q(e.racine + "/recu") + " & " + ligne + "; s=$?; wait; exit $s";
        break;
      case LIEN_SORTIE:
        fs::create_symlink("/proc/self/fd/1", cible_);
        ligne = score + " | cat >" + q(e.racine + "/out") + "; exit ${PIPESTATUS[0]}";
        break;
      case PLEIN:
        // A node of its own, of /dev/full's numbers: the machine's is never at stake.
        if (mknod(cible_.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) GTEST_SKIP() << "no device nodes here";
        break;
    }
    int s = std::system(("bash -c " + q(ligne) + " 2>" + q(e.racine + "/err")).c_str());
    ASSERT_TRUE(WIFEXITED(s));
    std::string erreurs = lit_fichier(e.racine + "/err"), sortie = lit_fichier(e.racine + "/out");
    std::vector<std::string> vus;
    for (const auto &x : fs::directory_iterator(dossier)) vus.push_back(x.path().filename().string());
    std::sort(vus.begin(), vus.end());
    std::sort(attendus.begin(), attendus.end());
    EXPECT_EQ(vus, attendus) << "a file was left beside the page";
    fs::file_status statut = fs::symlink_status(cible_);
    if (c.c == PLEIN) {
      EXPECT_EQ(WEXITSTATUS(s), 1);
      EXPECT_EQ(erreurs, "score: cannot write " + cible_ + ": No space left on device\n");
      EXPECT_EQ(sortie, "");
      EXPECT_TRUE(fs::is_character_file(statut));
      continue;
    }
    EXPECT_EQ(WEXITSTATUS(s), 0) << erreurs;
    EXPECT_EQ(erreurs, "");
    switch (c.c) {
      case ABSENT:
      case FICHIER:
        EXPECT_TRUE(fs::is_regular_file(statut));
        EXPECT_EQ(static_cast<mode_t>(statut.permissions()), 0666 & ~masque);
        EXPECT_TRUE(lit_fichier(cible_) == page);
        EXPECT_EQ(sortie, texte);
        if (c.c == FICHIER) {
          EXPECT_EQ(lit_fichier(cible_ + ".tmp"), "mine\n");
        }
        break;
      case LIEN_FICHIER:
        EXPECT_TRUE(fs::is_symlink(statut));
        EXPECT_TRUE(lit_fichier(dossier + "/autre") == page);
        break;
      case FIFO:
        EXPECT_TRUE(fs::is_fifo(statut));
        EXPECT_TRUE(lit_fichier(e.racine + "/recu") == page);
        EXPECT_EQ(sortie, texte);
        break;
      case LIEN_SORTIE:
        EXPECT_TRUE(fs::is_symlink(statut));
        EXPECT_TRUE(sortie == page + texte);
        break;
      case PLEIN: break;
    }
  }
  // No name at all is a usage error, before any file is read.
  sortie_outil r = lance_outil(d, SCORE_BIN, "--html '' " + q(d.racine + "/absent") + " " + fichiers);
  EXPECT_EQ(r.statut, 2);
  EXPECT_EQ(r.erreurs.substr(0, r.erreurs.find('\n')), "score: --html needs a file name");
}

// Characters XML 1.0 does not allow, in tags and labels, leave the page well-formed.
TEST(Score, HtmlPageWithCharactersXmlForbids) {
  dossier_run d;
  ecrit(d.racine + "/gold", "w A\xef\xbf\xbe\nw B\xef\xbf\xbf\nw C\x01\n");
  ecrit(d.racine + "/dico", "");
  const std::string page = d.racine + "/rapport.html";
  sortie_outil r = lance_outil(d, SCORE_BIN, "--html " + q(page) + " --label " + q("x\xef\xbf\xbf") + " " + q(d.racine + "/gold") +
                                                 " " + q(d.racine + "/gold") + " " + q(d.racine + "/dico"));
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  sortie_outil xml = lance_outil(d, "xmllint", "--noout " + q(page));
  EXPECT_EQ(xml.statut, 0) << xml.erreurs;
  EXPECT_EQ(xml.erreurs, "");
  std::vector<std::string> titres = xpath(d, page, "//*[local-name()=\"title\"]/text()");
  const std::string fffd = "\xef\xbf\xbd";
  for (const std::string &t : {"x" + fffd + ": gold A" + fffd + ", given A" + fffd + ": 1",
                               "x" + fffd + ": gold B" + fffd + ", given B" + fffd + ": 1"})
    EXPECT_NE(std::find(titres.begin(), titres.end(), t), titres.end()) << t;
}

// A line or lexicon field holding a NUL byte is refused at that byte, an endless file
// of them at its first; control bytes are shown in messages, long lines cut.
TEST(Score, NulBytesAndControlBytesInMessages) {
  const std::string gold = "<s> ZTRM\nw A\n</s> ZTRM\n";
  struct cas {
    const char *quoi;
    int fichier;  // 0 gold, 1 result, 2 lexicon
    std::string contenu;  // "" for a link to /dev/zero
    std::string message;  // after "score: PATH"
  } const table[] = {
      {"CR LF", 0, "<s> ZTRM\r\nw A\r\n", ":1: not a \"word tag\" line: \"<s> ZTRM\\r\""},
      {"a NUL byte in a word", 1, std::string("<s> ZTRM\nw\0A\n</s> ZTRM\n", 22), ":2: line holds a NUL byte: \"w\\0\""},
      {"a NUL byte in a tag", 0, std::string("<s> ZTRM\nw A\0\n", 14), ":2: line holds a NUL byte: \"w A\\0\""},
      {"a NUL byte in the lexicon", 2, std::string("1 w A\n\n2 v\0 B\n", 14), ":3: field holds a NUL byte: \"v\\0\""},
      {"an endless gold file", 0, "", ":1: line holds a NUL byte: \"\\0\""},
      {"an endless result", 1, "", ":1: line holds a NUL byte: \"\\0\""},
      {"an endless lexicon", 2, "", ":1: field holds a NUL byte: \"\\0\""},
      {"an escape and a long line", 1, "<s> ZTRM\n\x1b[2J" + std::string(100, 'w') + "\n",
       ":2: not a \"word tag\" line: \"\\x1b[2J" + std::string(76, 'w') + "...\""},
  };
  for (const cas &c : table) {
    SCOPED_TRACE(c.quoi);
    dossier_run d;
    std::string chemins[3] = {d.racine + "/gold", d.racine + "/result", d.racine + "/dico"};
    std::string contenus[3] = {gold, gold, "1 w A\n"};
    for (int f = 0; f < 3; f++) {
      if (f == c.fichier && c.contenu.empty())
        fs::create_symlink("/dev/zero", chemins[f]);
      else
        ecrit(chemins[f], f == c.fichier ? c.contenu : contenus[f]);
    }
    sortie_outil r = lance_outil(d, SCORE_BIN, q(chemins[0]) + " " + q(chemins[1]) + " " + q(chemins[2]));
    EXPECT_EQ(r.statut, 1);
    EXPECT_EQ(r.erreurs, "score: " + chemins[c.fichier] + c.message + "\n");
    EXPECT_EQ(r.sortie, "");
  }
  // Words that differ, shown as well.
  dossier_run d;
  ecrit(d.racine + "/gold", "<s> ZTRM\nw\x1b[0m A\n");
  ecrit(d.racine + "/result", "<s> ZTRM\nv\r A\n");
  ecrit(d.racine + "/dico", "");
  sortie_outil r = lance_outil(d, SCORE_BIN, q(d.racine + "/gold") + " " + q(d.racine + "/result") + " " + q(d.racine + "/dico"));
  EXPECT_EQ(r.statut, 1);
  EXPECT_EQ(r.erreurs, "score: line 2: " + d.racine + "/gold has the word \"w\\x1b[0m\" but " + d.racine +
                           "/result has \"v\\r\"\n");
}

// --- make run on a corpus of one's own -----------------------------------------------

// The CoNLL-U fixture prepared into a folder of its own, tagged with every model, scored
// side by side and drawn into the page beside it.
TEST(RunDefault, CorpusOfOnesOwnEndToEnd) {
  dossier_run d;
  const std::string run = d.racine + "/run";
  sortie_outil r = lance_outil(d, "env", "CORPUS=" + q(fixture("corpus_formats/conllu")) +
                                             " FORMAT=conllu COLUMN=xpos RUN_DIR=" + q(run) + " bash " +
                                             q(RUN_DEFAULT_SH) + " " + q(BUILD_DIR));
  ASSERT_EQ(r.statut, 0) << r.sortie << r.erreurs;
  EXPECT_EQ(lit_fichier(run + "/data/brown.tagset"), "ZTRM\nAT\nNN\nVBZ\n.\nIN\nPPSS\nRP\nNP\nCD\n--\nNNS\nVB\n");
  for (const std::string &resultat : {run + "/data/result_etiquetage_plus", run + "/run-counts/data/result_etiquetage_plus"})
    EXPECT_EQ(lignes_de(lit_fichier(resultat)).size(), 7u) << resultat;
  // The reports two by two, then a row per model, the most accurate marked and named with
  // the model `make tag` uses; no line of that final report is over 100 columns.
  EXPECT_TRUE(std::regex_search(
      r.sortie, std::regex("\nmodel from counts +after re-estimation \\(\\d+ pass(es)?\\)\n[\\s\\S]*"
                           "\nhmm2 \\(second order\\) +averaged perceptron\n[\\s\\S]*"
                           "\nresult +accuracy +known +unknown\nmodel from counts [^\n]*\n"
                           "after re-estimation [^\n]*\nhmm2 \\(second order\\) [^\n]*\naveraged perceptron [^\n]*\n")))
      << r.sortie;
  size_t rapport_final = r.sortie.find("\n== scores on ");
  ASSERT_NE(rapport_final, std::string::npos) << r.sortie;
  for (const std::string &ligne : lignes_de(r.sortie.substr(rapport_final))) EXPECT_LE(ligne.size(), 100u) << ligne;
  EXPECT_EQ(std::regex_search(r.sortie, std::regex(" %  <- the most accurate\n")), true) << r.sortie;
  EXPECT_NE(r.sortie.find("`make tag` tags with"), std::string::npos) << r.sortie;
  // The seed program's console is introduced by what it is.
  EXPECT_NE(r.sortie.find("== the seed program etiqueteur (first-order HMM)"), std::string::npos) << r.sortie;
  for (const char *modele : {"/run-hmm2/result", "/run-perceptron/result"})
    EXPECT_EQ(lignes_de(lit_fichier(run + modele)).size(), lignes_de(lit_fichier(run + "/data/test.gold")).size()) << modele;
  EXPECT_NE(r.sortie.find("\nHTML report: " + run + "/report.html\n"), std::string::npos) << r.sortie;
  EXPECT_EQ(lance_outil(d, "xmllint", "--noout " + q(run + "/report.html")).statut, 0);

  // FORMAT without a corpus of one's own is refused before anything is fetched or run.
  r = lance_outil(d, "env", "FORMAT=conllu bash " + q(RUN_DEFAULT_SH) + " " + q(BUILD_DIR));
  EXPECT_EQ(r.statut, 1);
  EXPECT_NE(r.erreurs.find("FORMAT and COLUMN apply to a CORPUS"), std::string::npos) << r.erreurs;
}

// One shell word for any text: between single quotes, each quote closed and escaped.
std::string mot_shell(const std::string &s) { return "'" + std::regex_replace(s, std::regex("'"), "'\\''") + "'"; }

// Names a user may hand over, each of which broke a make target or the run script.
const char *const NOMS_HOSTILES[] = {"my story.txt", "it's.txt", "x;y.txt", "-x.txt", "a$b $(touch z).txt",
                                     "a\"b`c`.txt", "--help"};

// make tag and make run pass FILE and CORPUS through whole: the command lines make would
// run (make -n), run by the shell against stand-ins for the tagger and the run script.
TEST(MakeTargets, NamesPassThroughWhole) {
  const std::string source = fs::path(RUN_DEFAULT_SH).parent_path().parent_path().string();
  dossier_run d;
  ecrit(d.racine + "/stub/tools/etiquette", "#!/bin/sh\nfor a; do printf '[%s]' \"$a\"; done\n");
  ecrit(d.racine + "/tools/run_default.sh",
        "printf '[%s]' \"$LOG\" \"$CORPUS\" \"$FORMAT\" \"$COLUMN\" \"$1\"\n");
  fs::permissions(d.racine + "/stub/tools/etiquette", fs::perms::owner_all);
  // The recipe lines of a target as make prints them, continuations joined.
  auto recette = [&](const std::string &cible, const std::string &variables) {
    // Not the flags of a make this test may run under.
    sortie_outil r = lance_outil(d, "env", "-u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -s -n -C " + q(source) + " " + cible + " BUILD_RELEASE=" +
                                                q(d.racine + "/stub") + " " + variables);
    EXPECT_EQ(r.statut, 0) << r.erreurs;
    return std::regex_replace(r.sortie, std::regex("\\\\\n"), "");
  };
  auto derniere_ligne = [](const std::string &t) {
    std::vector<std::string> l = lignes_de(t);
    return l.empty() ? std::string() : l.back();
  };
  auto lance = [&](const std::string &ligne) {
    sortie_outil r = lance_outil(d, "sh", "-c " + mot_shell("cd " + mot_shell(d.racine) + " && " + ligne));
    EXPECT_EQ(r.statut, 0) << ligne << "\n" << r.erreurs;
    return r.sortie;
  };
  for (const char *nom : NOMS_HOSTILES) {
    SCOPED_TRACE(nom);
    std::string tag =
        derniere_ligne(recette("tag", "FILE=" + mot_shell(nom) + " MODEL_TAG=" + mot_shell(nom) + " OPTIONS=--tokenized"));
    EXPECT_EQ(lance(tag), "[--model][" + std::string(nom) + "][--tokenized][--][" + nom + "]");
    std::string run = recette("run", "CORPUS=" + mot_shell(nom) + " FORMAT=slash LOG=" + mot_shell(nom));
    size_t debut = run.rfind("LOG=");
    ASSERT_NE(debut, std::string::npos) << run;
    EXPECT_EQ(lance(derniere_ligne(run.substr(debut))),
              "[" + std::string(nom) + "][" + nom + "][slash][][" + d.racine + "/stub]");
    EXPECT_FALSE(fs::exists(d.racine + "/z"));
  }
  // Without FILE, standard input.
  EXPECT_EQ(lance(derniere_ligne(recette("tag", "MODEL_TAG=m"))), "[--model][m]");
}

// make tag never learns a model named by MODEL_TAG: the only command that names it is
// etiquette's reading it (make -n), and a missing one is an error naming it, run
// against the tagger as built.
TEST(MakeTargets, TagNeverLearnsANamedModel) {
  const std::string source = fs::path(RUN_DEFAULT_SH).parent_path().parent_path().string();
  dossier_run d;
  sortie_outil r = lance_outil(d, "env", "-u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -s -n -C " + q(source) +
                                             " tag BUILD_RELEASE=" + q(BUILD_DIR) + " MODEL_TAG=mine.hmm2");
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  std::vector<std::string> nommant;
  for (const std::string &l : lignes_de(std::regex_replace(r.sortie, std::regex("\\\\\n"), "")))
    if (l.find("mine.hmm2") != std::string::npos) nommant.push_back(l);
  ASSERT_EQ(nommant.size(), 1u) << r.sortie;
  EXPECT_EQ(nommant[0].rfind("'" + std::string(BUILD_DIR) + "'/tools/etiquette --model 'mine.hmm2'", 0), 0u) << nommant[0];
  sortie_outil s = lance_outil(d, "sh", "-c " + mot_shell("cd " + mot_shell(d.racine) + " && " + nommant[0]));
  EXPECT_NE(s.statut, 0);
  EXPECT_NE(s.erreurs.find("mine.hmm2"), std::string::npos) << s.erreurs;
  EXPECT_FALSE(fs::exists(d.racine + "/mine.hmm2"));
}

// The run script on corpora of hostile names, on a corpus that cannot be prepared (no
// folder of the run is left) and on one too small to give a test sentence.
TEST(RunDefault, HostileNamesMissingAndTinyCorpora) {
  dossier_run d;
  const std::string corpus = lit_fichier(fixture("corpus_formats/mini.slash"));
  auto run = [&](const std::string &chemin, const std::string &dossier) {
    return lance_outil(d, "sh", "-c " + mot_shell("cd " + q(d.racine) + " && CORPUS=" + mot_shell(chemin) +
                                                 " FORMAT=slash RUN_DIR=" + q(dossier) + " bash " + q(RUN_DEFAULT_SH) +
                                                 " " + q(BUILD_DIR)));
  };
  for (const char *nom : {"-lead.slash", "it's a corpus.slash", "x;y.slash"}) {
    SCOPED_TRACE(nom);
    ecrit(d.racine + "/" + nom, corpus);
    const std::string dossier = d.racine + "/run-" + std::to_string(nom[0]);
    sortie_outil r = run(nom, dossier);  // relative to the scratch folder, where the tool runs
    EXPECT_EQ(r.statut, 0) << r.sortie << r.erreurs;
    EXPECT_EQ(lit_fichier(dossier + "/data/test"), "<s> A old cat sleeps . </s>\n");
  }
  // A missing corpus: the run's folder is not left behind, an existing one is kept.
  sortie_outil r = run(d.racine + "/absent.slash", d.racine + "/nouveau/run");
  EXPECT_EQ(r.statut, 1);
  EXPECT_NE(r.erreurs.find("cannot open the corpus folder or file"), std::string::npos) << r.erreurs;
  EXPECT_FALSE(fs::exists(d.racine + "/nouveau/run"));
  fs::create_directories(d.racine + "/existant");
  EXPECT_EQ(run(d.racine + "/absent.slash", d.racine + "/existant").statut, 1);
  EXPECT_TRUE(fs::is_directory(d.racine + "/existant"));
  // Nine sentences: prepared, with the warning, and then the run stops.
  std::string petit;
  for (int k = 0; k < 9; k++) petit += "w/nn\n";
  ecrit(d.racine + "/petit.slash", petit);
  r = run(d.racine + "/petit.slash", d.racine + "/petit");
  EXPECT_EQ(r.statut, 1);
  EXPECT_NE(r.erreurs.find("prepare_corpus: warning: 9 sentences in"), std::string::npos) << r.erreurs;
  EXPECT_NE(r.erreurs.find("run_default.sh: " + d.racine + "/petit.slash gives no test sentence to score"),
            std::string::npos)
      << r.erreurs;
  EXPECT_EQ(r.sortie.find("== tagging"), std::string::npos) << r.sortie;
}

// --- filtre_console -------------------------------------------------------------------

const std::string SEPARATEUR = "\n" + std::string(58, '-') + "\n";
const std::string RAPPORTS =
    "----------------------------------------------------------\nCreation des categorie (cat)\n"
    "*Ap calcul proba : p(c|1)=C(1,c)/C(1)\n(1- 0=0.2500) (1- 1=     0) (1- 2=0.7500) ";
const std::string ETIQUETAGE =
    "Etiquetage du fichier ../data/test (resultat ds ../data/test_etiquete)\n"
    "Calculs de proba de phrase (resultat ds ../data/test_proba_phrases)\n"
    "|0%                                          100%|\n||||||||||\n";

// One pass of training output as the program prints it.
std::string passe() {
  return "amelioration\ngamma\nro\nnew_pi\n(0,0)|(0,1)|(0,2)|(1,0)|(1,1)|(1,2)|new_emis\nnew_trans\n"
         "beta(2,0)=0.100000 beta(2,1)=0.200000 \nbeta(0,1)=0.010000 beta(1,1)=0.020000 ";
}

std::string sans_lignes_vivantes(const std::string &s) {
  return std::regex_replace(s, std::regex("\r training: [^\r\n]*"), "<L>");
}

// Feeds the stream to the filter one byte per write, so that every marker may be split
// between two reads; the output must not depend on how the input is cut.
sortie_outil filtre_par_octets(const dossier_run &d, const std::string &flux, const std::string &options) {
  std::string so = d.racine + "/filtre.out";
  std::string commande = "'" + std::string(FILTRE_CONSOLE_BIN) + "' " + options + " >'" + so + "'";
  FILE *p = popen(commande.c_str(), "w");
  if (p == nullptr) return {};
  for (char c : flux) {
    fputc(c, p);
    fflush(p);
  }
  int s = pclose(p);
  sortie_outil r;
  r.statut = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  r.sortie = lit_fichier(so);
  return r;
}

TEST(FiltreConsole, TrainingBecomesOneLiveLine) {
  std::string flux = RAPPORTS + "beta(2,0)=0.100000 beta(2,1)=0.200000 \nbeta(0,1)=0.010000 ";
  for (int i = 0; i < 3; i++) flux += passe();
  flux += SEPARATEUR + ETIQUETAGE;
  for (bool par_octets : {false, true}) {
    dossier_run d;
    std::string log = d.racine + "/console.log", passes = d.racine + "/passes";
    std::string options = "-t -l " + q(log) + " -n " + q(passes);
    sortie_outil r;
    if (par_octets) {
      r = filtre_par_octets(d, flux, options);
    } else {
      ecrit(d.racine + "/flux", flux);
      r = lance_outil(d, FILTRE_CONSOLE_BIN, options, d.racine + "/flux");
    }
    ASSERT_EQ(r.statut, 0) << r.erreurs;
    std::string vu = sans_lignes_vivantes(r.sortie);
    // The reports whole, a line end for the report's open row, the live line(s), the
    // separator and the tagging stage whole.
    EXPECT_TRUE(std::regex_match(vu, std::regex("([\\s\\S]*)\n(<L>)+\n-{58}\n([\\s\\S]*)"))) << vu;
    EXPECT_EQ(vu.substr(0, RAPPORTS.size() + 1), RAPPORTS + "\n");
    EXPECT_EQ(vu.substr(vu.size() - SEPARATEUR.size() - ETIQUETAGE.size()), SEPARATEUR + ETIQUETAGE);
    EXPECT_NE(r.sortie.find("\r training: 3 passes, "), std::string::npos) << r.sortie;
    EXPECT_EQ(r.sortie.find("beta("), std::string::npos);
    EXPECT_EQ(r.sortie.find("amelioration"), std::string::npos);
    EXPECT_EQ(lit_fichier(log), flux);
    EXPECT_EQ(lit_fichier(passes), "3\n");
  }
}

TEST(FiltreConsole, WithoutTrainingEverythingPasses) {
  // An empty training text: the tagging stage follows the transition report directly.
  std::string flux = RAPPORTS + SEPARATEUR + ETIQUETAGE;
  dossier_run d;
  sortie_outil r = filtre_par_octets(d, flux, "-n " + q(d.racine + "/passes"));
  ASSERT_EQ(r.statut, 0);
  EXPECT_EQ(r.sortie, flux);
  EXPECT_EQ(lit_fichier(d.racine + "/passes"), "0\n");
  // A run that stops inside the reports: "bet" held back for a possible "beta(" is shown.
  r = filtre_par_octets(d, "abc bet", "");
  EXPECT_EQ(r.sortie, "abc bet");
  // A broken match restarts on its last byte: "bebeta(" still begins the trace.
  r = filtre_par_octets(d, "abc bebeta(0,0)=0.100000 ", "-t");
  EXPECT_TRUE(std::regex_match(sans_lignes_vivantes(r.sortie), std::regex("abc be\n(<L>)+\n"))) << r.sortie;
}

TEST(FiltreConsole, RunStoppedInsideTrainingClosesTheLine) {
  // The backward trace printed, then no pass (a text of probability 0), then the end.
  std::string flux = RAPPORTS + "beta(2,0)=0.000000 \nbeta(0,1)=0.000000 ";
  dossier_run d;
  ecrit(d.racine + "/flux", flux);
  sortie_outil r = lance_outil(d, FILTRE_CONSOLE_BIN, "-t -n " + q(d.racine + "/passes"), d.racine + "/flux");
  ASSERT_EQ(r.statut, 0);
  EXPECT_TRUE(std::regex_match(sans_lignes_vivantes(r.sortie), std::regex("[\\s\\S]*\n(<L>)+\n")));
  EXPECT_NE(r.sortie.find("\r training: 0 passes, "), std::string::npos);
  EXPECT_EQ(lit_fichier(d.racine + "/passes"), "0\n");
  EXPECT_EQ(lance_outil(d, FILTRE_CONSOLE_BIN, "-x").statut, 1);
  // Not on a terminal: the line that training starts with and the last one, plain.
  r = lance_outil(d, FILTRE_CONSOLE_BIN, "", d.racine + "/flux");
  EXPECT_TRUE(std::regex_match(r.sortie.substr(RAPPORTS.size()),
                               std::regex("\n training: pass 0, 0\\.0 s\n training: 0 passes, [0-9.]+ s\n")))
      << r.sortie;
}

// Not on a terminal (a log, a pipe): training shows as plain lines, no carriage return,
// the first when it starts and the last with the number of passes, ended by the
// separator of the tagging stage.
TEST(FiltreConsole, TrainingAsPlainLinesWhenNotOnATerminal) {
  std::string flux = RAPPORTS + "beta(2,0)=0.100000 beta(2,1)=0.200000 \nbeta(0,1)=0.010000 ";
  for (int i = 0; i < 3; i++) flux += passe();
  flux += SEPARATEUR + ETIQUETAGE;
  for (bool par_octets : {false, true}) {
    dossier_run d;
    sortie_outil r;
    if (par_octets) {
      r = filtre_par_octets(d, flux, "");
    } else {
      ecrit(d.racine + "/flux", flux);
      r = lance_outil(d, FILTRE_CONSOLE_BIN, "", d.racine + "/flux");
    }
    ASSERT_EQ(r.statut, 0) << r.erreurs;
    EXPECT_EQ(r.sortie.find('\r'), std::string::npos) << r.sortie;
    EXPECT_TRUE(std::regex_match(r.sortie, std::regex("([\\s\\S]*)\n training: pass 0, 0\\.0 s\n"
                                                      "( training: pass [0-9]+, [0-9.]+ s\n)*"
                                                      " training: 3 passes, [0-9.]+ s\n-{58}\n([\\s\\S]*)")))
        << r.sortie;
    EXPECT_EQ(r.sortie.substr(0, RAPPORTS.size() + 1), RAPPORTS + "\n");
    EXPECT_EQ(r.sortie.substr(r.sortie.size() - SEPARATEUR.size() - ETIQUETAGE.size()), SEPARATEUR + ETIQUETAGE);
  }
}

}  // namespace
