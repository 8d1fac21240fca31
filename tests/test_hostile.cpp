// Hostile data folders: every data file in every broken form a user may hand over, the
// sizes no buffer may limit, the counts a model cannot take, the smallest and largest
// tag sets. Each run must end with a correct result or one clear message, and a
// failure before the tagging stage must leave an earlier result file as it was.
// (Missing files, bad counts of the lexicon, an empty tag set, long test tokens, an
// unfinished last sentence and /dev/full are in test_run.cpp and test_etiquetage.cpp.)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "verifs.h"
#include "harness.h"

namespace {

const std::string ANCIEN = "earlier run\n";

// What is wrong with the result of a run that ended with status 0 ("" when nothing):
// one line "token tag" per token of every closed sentence, the token byte for byte.
std::string faute_resultat(const std::string &tagset, const std::string &test, const std::string &resultat) {
  return verifs::faute_resultat({tagset, "", "", "", test}, resultat);
}

// Bytes of a fixed pseudo-random stream (mt19937's output is the same everywhere).
std::string binaire(size_t n, unsigned graine, bool avec_nul) {
  std::mt19937 g(graine);
  std::string s;
  for (size_t i = 0; i < n; i++) {
    char c = static_cast<char>(g() & 0xff);
    s.push_back(c == '\0' && !avec_nul ? '\1' : c);
  }
  return s;
}

std::string remplace(std::string s, const std::string &de, const std::string &par) {
  for (size_t p = 0; (p = s.find(de, p)) != std::string::npos; p += par.size()) s.replace(p, de.size(), par);
  return s;
}

// 1-based line of the first NUL byte, 0 when none.
int ligne_premier_nul(const std::string &s) {
  size_t nul = s.find('\0');
  return nul == std::string::npos ? 0 : 1 + static_cast<int>(std::count(s.begin(), s.begin() + nul, '\n'));
}

struct run_complet {
  resultat_run r;
  std::string fichiers[5];
};

// Runs the "apprentissage" folder with the given files replaced; an earlier result is
// left in data/ first.
run_complet lance_avec(const std::vector<std::pair<std::string, std::string>> &remplacements) {
  dossier_run d;
  d.copie_fixture("apprentissage");
  for (const auto &[nom, contenu] : remplacements) d.ecrit(nom, contenu);
  d.ecrit("result_etiquetage_plus", ANCIEN);
  run_complet rc;
  for (int k = 0; k < 5; k++) rc.fichiers[k] = lit_fichier(d.data() + "/" + verifs::FICHIERS_RUN[k]);
  rc.r = d.lance();
  return rc;
}

std::string base(const char *fichier) { return lit_fichier(fixture(std::string("apprentissage/") + fichier)); }

}  // namespace

// Each data file empty, blank, holding NUL bytes, random bytes, CRLF line ends, or
// without its last line end.
TEST(Hostile, EveryDataFileInEveryBrokenForm) {
  enum attendu { ECHEC, SUCCES, COMME_BASE };
  struct cas {
    std::string fichier, forme, contenu;
    attendu a;
    std::string erreur;  // exact standard error of a failure; "" to check its form only
  };
  const std::string blancs = " \t\n\r\n\v\f \n";
  std::vector<cas> table = {
      // A blank line is a tag, a line of a carriage return alone is empty.
      {"brown.tagset", "blank", blancs, ECHEC, "../data/dico:1: tag is not in the tag set: \"ZTRM\"\n"},
      {"brown.tagset", "NUL", std::string("ZTRM\nA\0\nB\n", 10), ECHEC,
       "../data/brown.tagset:2: tag holds a NUL byte: \"A\\0\"\n"},
      {"brown.tagset", "binary", binaire(2000, 1, true), ECHEC, ""},
      {"brown.tagset", "CRLF", "ZTRM\r\nA\r\nB\r\n", COMME_BASE, ""},
      // A NUL byte is refused when it is read, in a last line without a line feed too.
      {"brown.tagset", "NUL in the last line", std::string("ZTRM\nA\nB\nC\0D", 13), ECHEC,
       "../data/brown.tagset:4: tag holds a NUL byte: \"C\\0\"\n"},
      {"brown.tagset", "no last line end", "ZTRM\nA\nB", ECHEC, "../data/dico:4: tag is not in the tag set: \"B\"\n"},
      {"dico", "empty", "", SUCCES, ""},
      {"dico", "blank", blancs, SUCCES, ""},
      {"dico", "NUL", std::string("3 <s> ZTRM\n3\0 </s> ZTRM\n", 24), ECHEC,
       "../data/dico:2: field holds a NUL byte: \"3\\0\"\n"},
      {"dico", "NUL inside a field", std::string("3 <s> ZTRM\n3 ab\0cd ZTRM\n", 25), ECHEC,
       "../data/dico:2: field holds a NUL byte: \"ab\\0\"\n"},
      {"dico", "binary", binaire(2000, 2, true), ECHEC, ""},
      {"dico", "CRLF", remplace(base("dico"), "\n", "\r\n"), COMME_BASE, ""},
      {"dico", "no last line end", base("dico").substr(0, base("dico").size() - 1), COMME_BASE, ""},
      {"brown.train.2g", "empty", "", SUCCES, ""},
      {"brown.train.2g", "blank", blancs, SUCCES, ""},
      {"brown.train.2g", "NUL", std::string("3 ZTRM A\n1 ZTRM B\0\n", 19), ECHEC,
       "../data/brown.train.2g:2: field holds a NUL byte: \"B\\0\"\n"},
      {"brown.train.2g", "binary", binaire(2000, 3, true), ECHEC, ""},
      {"brown.train.2g", "CRLF", remplace(base("brown.train.2g"), "\n", "\r\n"), COMME_BASE, ""},
      {"brown.train.2g", "no last line end", base("brown.train.2g").substr(0, base("brown.train.2g").size() - 1),
       COMME_BASE, ""},
      // The training text is never written back: its tokens need only not break the run.
      {"app_seul", "NUL", std::string("<s> x\0y y </s>\n\0\0\0 x\n", 22), SUCCES, ""},
      {"app_seul", "binary", binaire(2000, 4, true), SUCCES, ""},
      {"app_seul", "CRLF", remplace(base("app_seul"), "\n", "\r\n"), COMME_BASE, ""},
      {"app_seul", "no last line end", base("app_seul").substr(0, base("app_seul").size() - 1), COMME_BASE, ""},
      // Every token of the test text is written back byte for byte.
      {"test", "NUL", std::string("<s> x\0y y </s>\n\0 </s>\n", 22), SUCCES, ""},
      {"test", "binary", binaire(2000, 5, false) + " </s>\n", SUCCES, ""},
      {"test", "binary with NUL", binaire(2000, 6, true) + " </s>\n", SUCCES, ""},
      {"test", "CRLF", remplace(base("test"), "\n", "\r\n"), COMME_BASE, ""},
      {"test", "no last line end", "<s> x y </s>\n<s> y z x </s>", SUCCES, ""},
  };
  run_complet reference = lance_avec({});
  ASSERT_EQ(reference.r.statut, 0) << reference.r.erreurs;
  for (const cas &c : table) {
    SCOPED_TRACE(c.fichier + ", " + c.forme);
    run_complet rc = lance_avec({{c.fichier, c.contenu}});
    const resultat_run &r = rc.r;
    if (c.a == ECHEC) {
      EXPECT_EQ(r.statut, 255);
      if (!c.erreur.empty()) {
        EXPECT_EQ(r.erreurs, c.erreur);
      } else {
        // One line naming the file and a line of it.
        std::string debut = "../data/" + c.fichier + ":";
        EXPECT_EQ(r.erreurs.compare(0, debut.size(), debut), 0) << r.erreurs;
        EXPECT_EQ(r.erreurs.find('\n'), r.erreurs.size() - 1) << r.erreurs;
        EXPECT_EQ(r.erreurs.compare(r.erreurs.size() - 2, 2, "\"\n"), 0) << r.erreurs;
        if (c.fichier == "brown.tagset") {
          int ligne = ligne_premier_nul(c.contenu);
          ASSERT_GT(ligne, 0);
          EXPECT_EQ(r.erreurs.compare(0, debut.size() + std::to_string(ligne).size() + 25,
                                      debut + std::to_string(ligne) + ": tag holds a NUL byte: \""),
                    0)
              << r.erreurs;
        }
      }
      if (r.erreurs.compare(0, 21, "../data/brown.tagset:") == 0) {
        EXPECT_EQ(r.sortie, "") << "the tag set's own failure comes before its report";
      }
      EXPECT_EQ(r.resultat, ANCIEN) << "the earlier result was changed";
      continue;
    }
    EXPECT_EQ(r.statut, 0) << r.erreurs;
    EXPECT_EQ(r.erreurs, "");
    EXPECT_EQ(faute_resultat(rc.fichiers[0], rc.fichiers[4], r.resultat), "");
    if (c.a == COMME_BASE) {
      EXPECT_TRUE(r.resultat == reference.r.resultat);
      // The progress bar counts bytes of the test text; everything else is the same.
      if (c.fichier != "test") {
        EXPECT_TRUE(r.sortie == reference.r.sortie);
      }
    }
  }
  // A blank lexicon is an empty one.
  EXPECT_EQ(lance_avec({{"dico", blancs}}).r.sortie, lance_avec({{"dico", ""}}).r.sortie);
}

TEST(Hostile, ATokenHoldingANulByteIsTaggedAsAnUnknownWord) {
  // No lexicon word holds a NUL byte, so no word can match the token.
  run_complet nul = lance_avec({{"test", std::string("<s> x\0y y </s>\n", 15)}});
  run_complet inconnu = lance_avec({{"test", "<s> q y </s>\n"}});
  ASSERT_EQ(nul.r.statut, 0) << nul.r.erreurs;
  ASSERT_EQ(inconnu.r.statut, 0);
  ASSERT_EQ(inconnu.r.resultat.substr(0, 11), "<s> ZTRM\nq ");
  EXPECT_EQ(nul.r.resultat.substr(0, 13), std::string("<s> ZTRM\nx\0y ", 13));
  EXPECT_EQ(nul.r.resultat.substr(13), inconnu.r.resultat.substr(11));
}

TEST(Hostile, FieldsOfAnySizeInTheWholeRun) {
  std::string long_tag(100000, 'T'), long_mot(1000000, 'w');
  run_complet rc = lance_avec({{"brown.tagset", "ZTRM\nA\nB\n" + long_tag + "\n"},
                               {"dico", base("dico") + "1 " + long_mot + " " + long_tag + "\n"},
                               {"test", "<s> x " + long_mot + " </s>\n"}});
  ASSERT_EQ(rc.r.statut, 0) << rc.r.erreurs;
  EXPECT_NE(rc.r.sortie.find("( 3:" + long_tag + ") "), std::string::npos);
  // The long word can only be emitted by the long tag.
  std::string ligne = long_mot + " " + long_tag + "\n";
  EXPECT_NE(rc.r.resultat.find(ligne), std::string::npos);
  EXPECT_EQ(faute_resultat(rc.fichiers[0], rc.fichiers[4], rc.r.resultat), "");
}

TEST(Hostile, SentenceOf200000TokensAndATextWithoutSentenceEnd) {
  std::string phrase;
  for (int i = 0; i < 200000; i++) phrase += i % 2 ? "y " : "x ";
  run_complet rc = lance_avec({{"test", phrase + "</s>\n"}});
  ASSERT_EQ(rc.r.statut, 0) << rc.r.erreurs;
  EXPECT_EQ(std::count(rc.r.resultat.begin(), rc.r.resultat.end(), '\n'), 200001);
  EXPECT_EQ(faute_resultat(rc.fichiers[0], rc.fichiers[4], rc.r.resultat), "");
  run_complet sans_fin = lance_avec({{"test", phrase}});
  EXPECT_EQ(sans_fin.r.statut, 0) << sans_fin.r.erreurs;
  EXPECT_TRUE(sans_fin.r.resultat.empty()) << "an unfinished sentence is not written";
}

TEST(Hostile, BigramCountsThatAreNotWholeCountsOfAnInt) {
  struct cas {
    std::string contenu, erreur;
  } table[] = {
      {"1.5 ZTRM A\n", "count is not a whole number: \"1.5\""},
      {"1e3 ZTRM A\n", "count is not a whole number: \"1e3\""},
      {"3 ZTRM A\nA A B\n", "count is not a whole number: \"A\""},
      {"2147483648 ZTRM A\n", "count does not fit in an int: \"2147483648\""},
      {"0x80000000 ZTRM A\n", "count does not fit in an int: \"0x80000000\""},
      {"99999999999999999999999 ZTRM A\n", "count does not fit in an int: \"99999999999999999999999\""},
      {"-2147483648 ZTRM A\n", "count is negative: \"-2147483648\""},
  };
  for (const cas &c : table) {
    run_complet rc = lance_avec({{"brown.train.2g", c.contenu}});
    int ligne = c.contenu.find('\n') + 1 < c.contenu.size() ? 2 : 1;
    EXPECT_EQ(rc.r.statut, 255) << c.contenu;
    EXPECT_EQ(rc.r.erreurs, "../data/brown.train.2g:" + std::to_string(ligne) + ": " + c.erreur + "\n");
    EXPECT_EQ(rc.r.resultat, ANCIEN);
  }
  // Lexicon counts are summed in doubles: entries whose sum passes an int are fine.
  run_complet somme = lance_avec({{"dico", "2147483647 x A\n2147483647 x A\n1 y B\n"}});
  EXPECT_EQ(somme.r.statut, 0) << somme.r.erreurs;
  EXPECT_NE(somme.r.sortie.find("( 1:4294967294) "), std::string::npos);
}

TEST(Hostile, TrainingTextOfTwoTokens) {
  run_complet rc = lance_avec({{"app_seul", "x y\n"}});
  ASSERT_EQ(rc.r.statut, 0) << rc.r.erreurs;
  // The first backward trace holds T x N items, and passes follow.
  size_t debut = rc.r.sortie.find("beta("), fin = rc.r.sortie.find("amelioration");
  ASSERT_NE(fin, std::string::npos);
  std::string trace = rc.r.sortie.substr(debut, fin - debut);
  size_t items = 0;
  for (size_t p = 0; (p = trace.find("beta(", p)) != std::string::npos; p++) items++;
  EXPECT_EQ(items, 6u);
  EXPECT_EQ(trace.substr(0, 10), "beta(1,0)=");
  EXPECT_EQ(faute_resultat(rc.fichiers[0], rc.fichiers[4], rc.r.resultat), "");
}

TEST(Hostile, ResultFileThatCannotBeCreated) {
  // The tests run as root, for whom a read-only folder is writable: in an immutable
  // folder nobody can create the new file that the result is written into.
  dossier_run d;
  d.copie_fixture("apprentissage");
  d.ecrit("result_etiquetage_plus", ANCIEN);
  std::string dossier = "'" + d.data() + "'";
  if (std::system(("chattr +i " + dossier + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no immutable folders here (chattr)";
  struct rend_modifiable {
    std::string commande;
    ~rend_modifiable() { (void)!std::system(commande.c_str()); }
  } garde{"chattr -i " + dossier};
  resultat_run r = d.lance();
  EXPECT_EQ(r.statut, 255);
  EXPECT_NE(r.sortie.find("\nImposible d'ouvrir le fichier resultat\n"), std::string::npos);
  EXPECT_EQ(r.erreurs, "fopen: Operation not permitted\n");
  EXPECT_EQ(r.resultat, ANCIEN);
}

TEST(Hostile, ResultInAReadOnlyFolder) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
  dossier_run lecture_seule;
  lecture_seule.copie_fixture("apprentissage");
  std::filesystem::permissions(lecture_seule.data(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  resultat_run r2 = lecture_seule.lance();
  EXPECT_EQ(r2.statut, 255);
  EXPECT_EQ(r2.erreurs, "fopen: Permission denied\n");
}

TEST(Hostile, TagSetOfOneCategoryReportsItsRowZeroAsTheTransitionRow) {
  run_complet rc = lance_avec({{"brown.tagset", "A\n"},
                               {"dico", "2 x A\n1 </s> A\n"},
                               {"brown.train.2g", "3 A A\n"},
                               {"app_seul", "x x </s>\n"},
                               {"test", "x </s> x x </s>\n"}});
  ASSERT_EQ(rc.r.statut, 0) << rc.r.erreurs;
  EXPECT_NE(rc.r.sortie.find(" est suivi d'un mot de cat c)\n(1- 0=   3) \n*Nb de fois qu'un mot etiquete par 1 est "
                             "suivi d'un autre mot : C(1)\nC(1)=3\n*Ap calcul proba : p(c|1)=C(1,c)/C(1)\n(1- 0=1.0000) "),
            std::string::npos)
      << rc.r.sortie;
  EXPECT_EQ(rc.r.resultat, "x A\n</s> A\nx A\nx A\n</s> A\n");
}

TEST(Hostile, TagSetOf300Categories) {
  // Word wI can only be emitted by category TI, and "<s>" and "</s>" only by ZTRM, so
  // every tag is known beforehand whatever the training makes of the transitions.
  std::string tags, dico = "1 <s> ZTRM\n1 </s> ZTRM\n", bigram = "1 ZTRM ZTRM\n", test, attendu;
  for (int i = 0; i < 299; i++) {
    std::string t = "T" + std::to_string(i), w = "w" + std::to_string(i);
    bool debut = i % 10 == 0, fin = i % 10 == 9 || i == 298;
    tags += t + "\n";
    dico += "1 " + w + " " + t + "\n";
    if (debut) bigram += "1 ZTRM " + t + "\n";
    bigram += "1 " + t + " " + (fin ? std::string("ZTRM") : "T" + std::to_string(i + 1)) + "\n";
    test += (debut ? "<s> " : "") + w + (fin ? " </s>\n" : " ");
    attendu += (debut ? "<s> ZTRM\n" : "") + w + " " + t + "\n" + (fin ? "</s> ZTRM\n" : "");
  }
  tags += "ZTRM\n";
  run_complet rc = lance_avec({{"brown.tagset", tags},
                               {"dico", dico},
                               {"brown.train.2g", bigram},
                               {"app_seul", "<s> w0 w1 w2 w3 w4 w5 w6 w7 w8 w9 </s> <s> w10 w11\n"},
                               {"test", test}});
  ASSERT_EQ(rc.r.statut, 0) << rc.r.erreurs;
  EXPECT_NE(rc.r.sortie.find("\n(294:   T294) (295:   T295) (296:   T296) (297:   T297) (298:   T298) (299:   ZTRM) "),
            std::string::npos);
  EXPECT_NE(rc.r.sortie.find("ZTRM=299\n"), std::string::npos);
  EXPECT_EQ(rc.r.resultat, attendu);
}

TEST(Hostile, SentenceWhoseFirstTokenTheTrainedStartRulesOut) {
  // Every training sentence starts with "<s>", so the re-estimated start distribution
  // is ZTRM's alone; a test sentence that starts otherwise still has one possible tag
  // per word.
  run_complet rc = lance_avec({{"dico", "1 <s> ZTRM\n1 </s> ZTRM\n1 a A\n1 b B\n"},
                               {"brown.train.2g", "1 ZTRM A\n1 A B\n1 B ZTRM\n1 ZTRM ZTRM\n1 B A\n"},
                               {"app_seul", "<s> a b </s> <s> a b a b </s>\n"},
                               {"test", "b a </s>\n<s> b a </s>\n"}});
  ASSERT_EQ(rc.r.statut, 0) << rc.r.erreurs;
  EXPECT_EQ(rc.r.resultat, "b B\na A\n</s> ZTRM\n<s> ZTRM\nb B\na A\n</s> ZTRM\n");
}

namespace {

// Runs the program of d from src_plus/ with the shell command line given (redirections
// and pipes around "$E", the program); returns the status the shell gives.
int lance_commande(const dossier_run &d, const std::string &ligne) {
  std::string commande = "cd '" + d.racine + "/src_plus' && E='" + ETIQUETEUR_BIN + "' && " + ligne;
  int s = std::system(commande.c_str());
  return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
}

// The files of data/ beside the five data files and the result: what a failed run may
// have left behind.
std::vector<std::string> fichiers_en_trop(const dossier_run &d) {
  std::vector<std::string> v;
  for (const auto &e : std::filesystem::directory_iterator(d.data())) {
    std::string nom = e.path().filename().string();
    if (std::find(std::begin(verifs::FICHIERS_RUN), std::end(verifs::FICHIERS_RUN), nom) == std::end(verifs::FICHIERS_RUN) && nom != "result_etiquetage_plus")
      v.push_back(nom);
  }
  return v;
}

}  // namespace

TEST(Hostile, AReadErrorIsNeverTheEndOfAFile) {
  // A folder opens and then fails its first read; /proc/self/mem fails at offset 0.
  struct forme {
    const char *nom, *erreur;
    bool dossier;
  } formes[] = {{"a folder", "Is a directory", true}, {"a link to /proc/self/mem", "Input/output error", false}};
  for (const char *fichier : verifs::FICHIERS_RUN)
    for (const forme &f : formes) {
      SCOPED_TRACE(std::string(fichier) + " is " + f.nom);
      dossier_run d;
      d.copie_fixture("apprentissage");
      std::string chemin = d.data() + "/" + fichier;
      std::filesystem::remove(chemin);
      if (f.dossier)
        std::filesystem::create_directory(chemin);
      else
        std::filesystem::create_symlink("/proc/self/mem", chemin);
      d.ecrit("result_etiquetage_plus", ANCIEN);
      resultat_run r = d.lance();
      EXPECT_EQ(r.statut, 255);
      EXPECT_EQ(r.erreurs, "../data/" + std::string(fichier) + ": read error: " + f.erreur + "\n");
      EXPECT_EQ(r.resultat, ANCIEN);
      EXPECT_EQ(fichiers_en_trop(d), std::vector<std::string>{});
      if (std::string(fichier) == "brown.tagset") {
        EXPECT_EQ(r.sortie, "");
      }
    }
}

TEST(Hostile, EndlessInputFromDevZero) {
  // The model files are refused at their first byte. The texts keep tokens of any
  // length: an endless one ends with the program's message when memory runs out,
  // here when a block would pass 64 MB. (The sanitizer's limit on the resident size
  // keeps a reader that reads on from taking the machine's memory.)
  struct cas {
    std::string fichier;
    int statut;
    std::string erreur;
  } table[] = {
      {"brown.tagset", 255, "../data/brown.tagset:1: tag holds a NUL byte: \"\\0\"\n"},
      {"dico", 255, "../data/dico:1: field holds a NUL byte: \"\\0\"\n"},
      {"brown.train.2g", 255, "../data/brown.train.2g:1: field holds a NUL byte: \"\\0\"\n"},
      {"app_seul", 1, "etiqueteur : plus de memoire\n"},
      {"test", 1, "etiqueteur : plus de memoire\n"},
  };
  for (const cas &c : table) {
    SCOPED_TRACE(c.fichier);
    dossier_run d;
    d.copie_fixture("apprentissage");
    std::filesystem::remove(d.data() + "/" + c.fichier);
    std::filesystem::create_symlink("/dev/zero", d.data() + "/" + c.fichier);
    d.ecrit("result_etiquetage_plus", ANCIEN);
    resultat_run r = d.lance(
        "", "export ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=64:hard_rss_limit_mb=1500;");
    EXPECT_EQ(r.statut, c.statut);
    // The sanitizer warns of the allocation it could not make before the message.
    ASSERT_GE(r.erreurs.size(), c.erreur.size()) << r.erreurs;
    EXPECT_EQ(r.erreurs.substr(r.erreurs.size() - c.erreur.size()), c.erreur);
    EXPECT_EQ(r.resultat, ANCIEN);
    EXPECT_EQ(fichiers_en_trop(d), std::vector<std::string>{});
  }
}

TEST(Hostile, LostStandardOutputIsAFailure) {
  struct cas {
    const char *quoi, *ligne, *erreur;
    int statut;
  } table[] = {
      {"a full disk", "\"$E\" >/dev/full 2>../err", "standard output: write error: No space left on device\n", 255},
      {"closed", "\"$E\" >&- 2>../err", "standard output: write error: Bad file descriptor\n", 255},
      // A closed pipe keeps its own ending: SIGPIPE (128 + 13 as the shell reports it).
      // The traces of the long training text pass what a pipe holds.
      {"a pipe closed early", "( \"$E\" 2>../err; echo $? >../statut ) | head -c 100 >/dev/null; exit $(cat ../statut)", "",
       128 + SIGPIPE},
  };
  for (const cas &c : table) {
    SCOPED_TRACE(c.quoi);
    dossier_run d;
    d.copie_fixture("apprentissage");
    std::string apprentissage;
    for (int i = 0; i < 3000; i++) apprentissage += "x y z ";
    d.ecrit("app_seul", apprentissage);
    d.ecrit("result_etiquetage_plus", ANCIEN);
    EXPECT_EQ(lance_commande(d, c.ligne), c.statut);
    EXPECT_EQ(lit_fichier(d.racine + "/err"), c.erreur);
    EXPECT_EQ(lit_fichier(d.data() + "/result_etiquetage_plus"), ANCIEN);
    EXPECT_EQ(fichiers_en_trop(d), std::vector<std::string>{});
  }
}

TEST(Hostile, TheOpenFailureOfEveryFileComesInOneOrder) {
  // Standard output is flushed before perror writes on standard error, so that both in
  // one file read in the order they were written.
  for (const char *fichier : verifs::FICHIERS_RUN) {
    SCOPED_TRACE(fichier);
    dossier_run d;
    d.copie_fixture("apprentissage");
    std::filesystem::remove(d.data() + "/" + fichier);
    EXPECT_EQ(lance_commande(d, "\"$E\" >../tout 2>&1"), 255);
    std::string tout = lit_fichier(d.racine + "/tout"), nom = fichier;
    std::string message = nom == "app_seul" || nom == "test" ? "le fichier test" : "../data/" + nom;
    std::string fin = "Imposible d'ouvrir " + message + "\nfopen: No such file or directory\n";
    ASSERT_GE(tout.size(), fin.size());
    EXPECT_EQ(tout.substr(tout.size() - fin.size()), fin);
    if (nom == "brown.tagset") {
      EXPECT_EQ(tout, fin);
    }
    // A console on a full disk does not change the reason given: the model files fail
    // before the console is checked, the texts after it.
    EXPECT_EQ(lance_commande(d, "\"$E\" >/dev/full 2>../erreurs"), 255);
    const char *raison = nom == "app_seul" || nom == "test" ? "standard output: write error: No space left on device\n"
                                                           : "fopen: No such file or directory\n";
    EXPECT_EQ(lit_fichier(d.racine + "/erreurs"), raison);
  }
}

TEST(Hostile, TablesThatCannotBeHeldAreRefusedAtOnce) {
  // A million categories: 8 TB for the transition table (10^12 cells of 8 bytes), before
  // any report.
  std::string tags;
  for (int i = 0; i < 1000000; i++) tags += "T" + std::to_string(i) + "\n";
  run_complet grand = lance_avec({{"brown.tagset", tags}});
  EXPECT_EQ(grand.r.statut, 255);
  EXPECT_EQ(grand.r.sortie, "");
  const std::string debut = "../data/brown.tagset: 1000000 categories need 8000.0 GB for the transition table, more than the ";
  EXPECT_EQ(grand.r.erreurs.substr(0, debut.size()), debut);
  EXPECT_EQ(grand.r.erreurs.substr(grand.r.erreurs.size() - 26), " GB this machine can give\n");
  EXPECT_EQ(grand.r.resultat, ANCIEN);

  // 3000 categories hold their tables, but not the training lattices of 5018 tokens that
  // no category can emit: each may take any category at any position, so ro may need
  // T x N rows of N doubles, 5018 x 3000 x 3000 x 8 bytes, 361.3 GB. Without a training
  // text, a sentence of 3,000,000 tokens does not fit either: 8 + 4 bytes per category
  // and token, 108 GB.
  std::string tags3000 = base("brown.tagset"), apprentissage, phrase;
  for (int i = 0; i < 2997; i++) tags3000 += "T" + std::to_string(i) + "\n";
  for (int i = 0; i < 6000; i++) apprentissage += i % 2 ? "inconnu " : "absent ";
  for (int i = 0; i < 3000000; i++) phrase += "x ";
  struct cas {
    std::string fichier, contenu, debut;
    double minimum;
  } table[] = {
      {"app_seul", apprentissage, "../data/app_seul: 3000 categories need ", 361.3},
      {"test", phrase + "</s>\n", "../data/test: 3000 categories need ", 108.0},
  };
  for (const cas &c : table) {
    SCOPED_TRACE(c.fichier);
    std::vector<std::pair<std::string, std::string>> fichiers = {{"brown.tagset", tags3000}, {c.fichier, c.contenu}};
    if (c.fichier == "test") fichiers.push_back({"app_seul", ""});
    run_complet rc = lance_avec(fichiers);
    EXPECT_EQ(rc.r.statut, 255);
    ASSERT_EQ(rc.r.erreurs.substr(0, c.debut.size()), c.debut) << rc.r.erreurs;
    double go = std::stod(rc.r.erreurs.substr(c.debut.size()));
    EXPECT_GE(go, c.minimum) << rc.r.erreurs;
    EXPECT_LE(go, c.minimum * 1.01) << rc.r.erreurs;
    std::string quoi = c.fichier == "test" ? " GB for the decoding lattices of a sentence of 3000001 tokens, more than the "
                                           : " GB for the training lattices of 5018 tokens, more than the ";
    EXPECT_NE(rc.r.erreurs.find(quoi), std::string::npos) << rc.r.erreurs;
    EXPECT_EQ(rc.r.resultat, ANCIEN);
  }
}

TEST(Hostile, TheResultFollowsItsLinkAndReplacesAFileWhole) {
  // A link named like the result is followed: the file it names is replaced whole (or
  // made, as opening it would make it), a device is written through, and the link
  // stays. A target that cannot be made is refused as opening it would be.
  struct cas {
    const char *quoi, *cible;
    int statut;
    const char *console, *erreurs;  // the end of standard output, standard error
  } table[] = {
      {"a link to a file", "autre", 0, "", ""},
      {"a dangling link", "nouveau", 0, "", ""},
      {"a link into a missing folder", "absent/result", 255, "Imposible d'ouvrir le fichier resultat\n",
       "fopen: No such file or directory\n"},
      {"a link to /dev/null", "/dev/null", 0, "", ""},
      {"a link to /dev/full", "/dev/full", 255, "Imposible d'ecrire le fichier resultat\n",
       "No space left on device\n"},
  };
  run_complet reference = lance_avec({});
  ASSERT_EQ(reference.r.statut, 0);
  for (const cas &c : table) {
    SCOPED_TRACE(c.quoi);
    dossier_run d;
    d.copie_fixture("apprentissage");
    std::string cible = c.cible[0] == '/' ? std::string(c.cible) : d.racine + "/" + c.cible;
    if (std::string(c.cible) == "autre") d.ecrit("../autre", ANCIEN);
    std::filesystem::create_symlink(cible, d.data() + "/result_etiquetage_plus");
    resultat_run r = d.lance();
    EXPECT_EQ(r.statut, c.statut) << r.erreurs;
    EXPECT_TRUE(std::filesystem::is_symlink(d.data() + "/result_etiquetage_plus"));
    std::string fin = c.console;
    EXPECT_EQ(r.sortie.substr(r.sortie.size() - std::min(r.sortie.size(), fin.size())), fin);
    std::string erreurs = c.erreurs;
    EXPECT_EQ(r.erreurs.substr(r.erreurs.size() - std::min(r.erreurs.size(), erreurs.size())), erreurs) << r.erreurs;
    if (c.statut == 0 && cible[0] != '/') {
      EXPECT_TRUE(std::filesystem::is_regular_file(cible));
      EXPECT_EQ(lit_fichier(cible), reference.r.resultat);
    }
    if (std::string(c.cible) == "absent/result") {
      EXPECT_FALSE(std::filesystem::exists(d.racine + "/absent"));
    }
    EXPECT_EQ(fichiers_en_trop(d), std::vector<std::string>{});
  }
  // The new result has the mode that creating it with fopen would give.
  dossier_run d;
  d.copie_fixture("apprentissage");
  ASSERT_EQ(d.lance().statut, 0);
  mode_t masque = umask(0);
  umask(masque);
  EXPECT_EQ(static_cast<mode_t>(std::filesystem::status(d.data() + "/result_etiquetage_plus").permissions()),
            0666 & ~masque);
}

TEST(Hostile, ASignalTheCallerIgnoresStaysIgnored) {
  // Under nohup (SIGHUP ignored) a hang-up while the run tags must not end it. The test
  // text is a pipe fed in two halves, with the hang-up sent between them, once the run
  // is waiting for the second half.
  dossier_run reference, d;
  reference.copie_fixture("apprentissage");
  d.copie_fixture("apprentissage");
  std::string texte = lit_fichier(reference.data() + "/test");
  size_t moitie = texte.find("</s>") + 4;
  d.ecrit("premiere", texte.substr(0, moitie));
  d.ecrit("seconde", texte.substr(moitie));
  std::filesystem::remove(d.data() + "/test");
  ASSERT_EQ(mkfifo((d.data() + "/test").c_str(), 0600), 0);
  resultat_run attendu = reference.lance();
  ASSERT_EQ(attendu.statut, 0);
  // $$ is the shell that exec turns into the program.
  resultat_run r = d.lance("", "trap '' HUP; { cat ../data/premiere; sleep 1; kill -HUP $$; sleep 0.2; "
                               "cat ../data/seconde; } > ../data/test &");
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_EQ(r.resultat, attendu.resultat);
}

TEST(Hostile, ATestTextThatIsTheResultFileIsRefused) {
  // Through a symbolic or a hard link, the test text is the file the run would replace.
  for (bool symbolique : {true, false}) {
    SCOPED_TRACE(symbolique ? "symbolic link" : "hard link");
    dossier_run d;
    d.copie_fixture("apprentissage");
    std::string texte = lit_fichier(d.data() + "/test"), test = d.data() + "/test";
    std::filesystem::rename(test, d.data() + "/result_etiquetage_plus");
    if (symbolique)
      std::filesystem::create_symlink("result_etiquetage_plus", test);
    else
      std::filesystem::create_hard_link(d.data() + "/result_etiquetage_plus", test);
    resultat_run r = d.lance();
    EXPECT_EQ(r.statut, 255);
    EXPECT_EQ(r.erreurs, "../data/test: the test text is the result file ../data/result_etiquetage_plus\n");
    EXPECT_EQ(r.resultat, texte) << "the test text was changed";
    EXPECT_EQ(fichiers_en_trop(d), std::vector<std::string>{});
  }
  // A result that is a link to the test text names the test text: refused too.
  dossier_run d;
  d.copie_fixture("apprentissage");
  std::string texte = lit_fichier(d.data() + "/test");
  std::filesystem::create_symlink("test", d.data() + "/result_etiquetage_plus");
  resultat_run r = d.lance();
  EXPECT_EQ(r.statut, 255) << r.erreurs;
  EXPECT_EQ(r.erreurs, "../data/test: the test text is the result file ../data/result_etiquetage_plus\n");
  EXPECT_EQ(lit_fichier(d.data() + "/test"), texte);
  EXPECT_EQ(fichiers_en_trop(d), std::vector<std::string>{});
}
