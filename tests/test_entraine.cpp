// entraine and etiquette --model, run as built: what is learnt from which sentences, the
// tags of a model file in every format, and the errors of both tools.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fichier_modele.h"
#include "harness.h"

namespace {

std::string q(const std::string &s) { return "'" + s + "'"; }

void ecrit(const std::string &chemin, const std::string &contenu) {
  std::ofstream f(chemin, std::ios::binary);
  f << contenu;
}

// Runs etiquette on the text, given on standard input.
sortie_outil etiquette(const dossier_run &d, const std::string &arguments, const std::string &texte) {
  const std::string entree = d.racine + "/entree.txt";
  ecrit(entree, texte);
  return lance_outil(d, ETIQUETTE_BIN, arguments, entree);
}

// Twenty sentences, one per line (slash format): sentence k holds k+1 copies of "x/NN"
// before "./.", so the count of tokens tells which sentences were read.
std::string vingt_phrases() {
  std::string s;
  for (int k = 0; k < 20; k++) {
    for (int i = 0; i <= k; i++) s += "x/NN ";
    s += "./.\n";
  }
  return s;
}

const char *const CORPUS =
    "The/AT dog/NN barks/VBZ ./.\n"
    "A/AT cat/NN sleeps/VBZ ./.\n"
    "The/AT old/JJ dog/NN sleeps/VBZ quietly/RB ./.\n"
    "Dogs/NNS bark/VB loudly/RB ./.\n"
    "The/AT happy/JJ cats/NNS ran/VBD quickly/RB ./.\n"
    "It/PPS rained/VBD in/IN 1960/CD ./.\n";

}  // namespace

TEST(Entraine, LearnsTheCountedSentencesOrAll) {
  dossier_run d;
  ecrit(d.racine + "/c.txt", vingt_phrases());
  // Counted: k % 10 != 9, so sentences 9 and 19 are left out: 18 sentences,
  // sum over the others of (k + 2) tokens.
  long jetons = 0;
  for (int k = 0; k < 20; k++)
    if (k % 10 != 9) jetons += k + 2;
  sortie_outil r = lance_outil(d, ENTRAINE_BIN, "--type hmm2 --format slash " + q(d.racine + "/c.txt") + " " + q(d.racine + "/m"));
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_NE(r.sortie.find("hmm2: 18 sentences, " + std::to_string(jetons) + " tokens, 2 tags, 2 words"),
            std::string::npos)
      << r.sortie;
  EXPECT_TRUE(std::regex_search(r.sortie, std::regex("interpolation weights: unigram [0-9.]+, bigram [0-9.]+, trigram [0-9.]+\n")));
  EXPECT_TRUE(std::regex_search(r.sortie, std::regex(d.racine + "/m written in [0-9.]+ s\n$"))) << r.sortie;
  r = lance_outil(d, ENTRAINE_BIN, "--type hmm2 --all --format slash " + q(d.racine + "/c.txt") + " " + q(d.racine + "/m"));
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_NE(r.sortie.find("hmm2: 20 sentences, 230 tokens, 2 tags, 2 words"), std::string::npos) << r.sortie;
  // The Brown format normalises tags as prepare_corpus does.
  r = lance_outil(d, ENTRAINE_BIN, "--type hmm2 --all " + q(fixture("corpus_mini")) + " " + q(d.racine + "/b"));
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  sortie_outil t = etiquette(d, "--model " + q(d.racine + "/b") + " --tokenized", "Dogs bark\n");
  EXPECT_EQ(t.sortie, "Dogs/NNS bark/VB\n") << t.erreurs;
}

// Without --type the model is the perceptron: the same bytes as --type perceptron, the
// same provenance, so that --update keeps a file learnt with the kind named.
TEST(Entraine, WithoutATypeLearnsThePerceptron) {
  dossier_run d;
  ecrit(d.racine + "/c.txt", vingt_phrases());
  const std::string c = q(d.racine + "/c.txt"), m = d.racine + "/m", p = d.racine + "/p";
  sortie_outil r = lance_outil(d, ENTRAINE_BIN, "--format slash " + c + " " + q(m));
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_NE(r.sortie.find("perceptron: 18 sentences, "), std::string::npos) << r.sortie;
  EXPECT_EQ(r.sortie.find("hmm2"), std::string::npos) << r.sortie;
  sortie_outil v = lance_outil(d, ETIQUETTE_BIN, "--version --model " + q(m));
  EXPECT_NE(v.sortie.find("\nkind        perceptron\n"), std::string::npos) << v.sortie << v.erreurs;
  const std::string octets = lit_fichier(m);
  ASSERT_EQ(octets.substr(0, 7), "ETQMODL");
  ASSERT_EQ(lance_outil(d, ENTRAINE_BIN, "--type perceptron --format slash " + c + " " + q(p)).statut, 0);
  EXPECT_TRUE(lit_fichier(p) == octets);
  ASSERT_EQ(lance_outil(d, ENTRAINE_BIN, "--update --type perceptron --format slash " + c + " " + q(p)).statut, 0);
  r = lance_outil(d, ENTRAINE_BIN, "--update --format slash " + c + " " + q(p));
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_NE(r.sortie.find(" is up to date ("), std::string::npos) << r.sortie;
}

TEST(Entraine, ModelTagsInEveryFormatAndNeverTheFrame) {
  dossier_run d;
  ecrit(d.racine + "/c.txt", CORPUS);
  const std::string m = d.racine + "/m.hmm2";
  sortie_outil r = lance_outil(d, ENTRAINE_BIN, "--type hmm2 --all --format slash " + q(d.racine + "/c.txt") + " " + q(m));
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  const std::string texte = "The dog barks. The old cat sleeps quietly.\n\nCats glimmered.";  // a first word known in lowercase, a guess
  struct cas {
    const char *options, *attendu;
  } tous[] = {
      {"", "The/AT dog/NN barks/VBZ ./.\nThe/AT old/JJ cat/NN sleeps/VBZ quietly/RB ./.\nCats/NNS glimmered/VBD ./.\n"},
      {" --format columns", "The\tAT\ndog\tNN\nbarks\tVBZ\n.\t.\n\nThe\tAT\nold\tJJ\ncat\tNN\nsleeps\tVBZ\nquietly\tRB\n.\t.\n\n"
                            "Cats\tNNS\nglimmered\tVBD\n.\t.\n\n"},
      {" --format json", "[[\"The\",\"AT\"],[\"dog\",\"NN\"],[\"barks\",\"VBZ\"],[\".\",\".\"]]\n"
                         "[[\"The\",\"AT\"],[\"old\",\"JJ\"],[\"cat\",\"NN\"],[\"sleeps\",\"VBZ\"],[\"quietly\",\"RB\"],[\".\",\".\"]]\n"
                         "[[\"Cats\",\"NNS\"],[\"glimmered\",\"VBD\"],[\".\",\".\"]]\n"},
  };
  for (const cas &c : tous) {
    sortie_outil t = etiquette(d, "--model " + q(m) + c.options, texte);
    EXPECT_EQ(t.statut, 0) << t.erreurs;
    EXPECT_EQ(t.sortie, c.attendu) << c.options;
  }
  // In tokens: a first "<s>" is the frame; "</s>" ends a sentence; no word gets a tag
  // that the corpus does not hold (the frame has none), whatever the words.
  sortie_outil t = etiquette(d, "--model " + q(m) + " --tokenized",
                             "<s> The dog </s> <s> </s> ZTRM \x01\xff </s>\nfoo");
  EXPECT_EQ(t.statut, 0) << t.erreurs;
  std::regex jeton("[^ \n]+/(AT|NN|VBZ|\\.|JJ|RB|NNS|VB|VBD|PPS|IN|CD)( |\n)");
  std::string reste = std::regex_replace(t.sortie, jeton, "");
  EXPECT_EQ(reste, "") << t.sortie;
  EXPECT_EQ(t.sortie.substr(0, 14), "The/AT dog/NN\n") << t.sortie;
  EXPECT_EQ(std::count(t.sortie.begin(), t.sortie.end(), '\n'), 3) << t.sortie;
}

// The perceptron: the same file whatever the threads, the counted sentences learnt, the
// passes chosen on the held-out ones (k % 10 == 8), the training sentences tagged as
// learnt and no word ever given the frame's tag.
TEST(Entraine, PerceptronSameFileOnAnyThreadsAndNeverTheFrame) {
  dossier_run d;
  std::string corpus;
  for (int k = 0; k < 5; k++) corpus += CORPUS;
  ecrit(d.racine + "/c.txt", corpus);
  std::string reference;
  for (const char *fils : {"1", "2", "5"}) {
    const std::string m = d.racine + "/m" + fils;
    sortie_outil r = lance_outil(d, ENTRAINE_BIN, std::string("--type perceptron --format slash --threads ") + fils + " " +
                                                      q(d.racine + "/c.txt") + " " + q(m));
    ASSERT_EQ(r.statut, 0) << r.erreurs;
    // 30 sentences, 27 counted (k = 9, 19, 29 left out), 3 of them held out (k = 8, 18, 28).
    EXPECT_NE(r.sortie.find("perceptron: 27 sentences, "), std::string::npos) << r.sortie;
    EXPECT_TRUE(std::regex_search(r.sortie, std::regex("\n[0-9]+ passes \\(the best on 3 held-out sentences\\), seed 1\n")))
        << r.sortie;
    if (reference.empty())
      reference = lit_fichier(m);
    else
      EXPECT_EQ(lit_fichier(m), reference) << fils << " threads";
  }
  const std::string m = d.racine + "/m.perceptron";
  ASSERT_EQ(lance_outil(d, ENTRAINE_BIN, "--type perceptron --all --passes 30 --format slash " + q(d.racine + "/c.txt") +
                                             " " + q(m)).statut, 0);
  std::string gold, texte;
  for (char c : std::string(CORPUS)) texte += c == '\n' ? std::string(" </s>\n") : std::string(1, c);
  texte = std::regex_replace(texte, std::regex("/[A-Z.]+"), "");
  gold = std::regex_replace(std::string(CORPUS), std::regex(" \\n"), "\n");
  sortie_outil t = etiquette(d, "--model " + q(m) + " --tokenized", texte);
  EXPECT_EQ(t.statut, 0) << t.erreurs;
  EXPECT_EQ(t.sortie, gold);
  t = etiquette(d, "--model " + q(m) + " --tokenized", "<s> The dog </s> <s> </s> ZTRM \x01\xff </s>\nfoo <s>");
  EXPECT_EQ(t.statut, 0) << t.erreurs;
  std::regex jeton("[^ \n]+/(AT|NN|VBZ|\\.|JJ|RB|NNS|VB|VBD|PPS|IN|CD)( |\n)");
  EXPECT_EQ(std::regex_replace(t.sortie, jeton, ""), "") << t.sortie;
}

// The perceptron holds out sentences k % 10 == 8 and no other: sentences 8 and 18 alone
// give w a tag, B, that no learnt sentence gives it, so every pass's held-out accuracy
// is 50 % (were other sentences held out, later passes would reach 100 %).
TEST(Entraine, PerceptronHoldsOutTheEighthSentenceOfTen) {
  dossier_run d;
  std::string corpus;
  for (int k = 0; k < 20; k++) corpus += k % 10 == 8 ? "w/B ./.\n" : "w/A ./.\n";
  ecrit(d.racine + "/c.txt", corpus);
  sortie_outil r = lance_outil(d, ENTRAINE_BIN, "--type perceptron --format slash " + q(d.racine + "/c.txt") + " " +
                                                    q(d.racine + "/m"));
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  const std::regex passe("pass [0-9]+: held-out accuracy ([0-9.]+) %\n");
  int passes = 0;
  for (auto i = std::sregex_iterator(r.sortie.begin(), r.sortie.end(), passe); i != std::sregex_iterator(); ++i, passes++)
    EXPECT_EQ((*i)[1].str(), "50.00") << r.sortie;
  EXPECT_GE(passes, 2) << r.sortie;
  EXPECT_NE(r.sortie.find("(the best on 2 held-out sentences)"), std::string::npos) << r.sortie;
}

TEST(Entraine, ErrorsOfBothTools) {
  dossier_run d;
  ecrit(d.racine + "/c.txt", CORPUS);
  ecrit(d.racine + "/mauvais.txt", "The/AT dog/NN\nbad/ line/NN\n");
  // 1,001 tags: more than an hmm2 model file holds, refused before its tables are made.
  std::string mille;
  for (int t = 0; t <= 1000; t++) mille += "w/T" + std::to_string(t) + (t % 10 == 9 ? "\n" : " ");
  ecrit(d.racine + "/mille.txt", mille + "\n");
  std::filesystem::create_directory(d.racine + "/dossier");
  ecrit(d.racine + "/dossier/c.txt", CORPUS);
  const std::string m = d.racine + "/m.hmm2";
  struct cas {
    std::string arguments;
    int statut;
    std::string erreurs;  // a regular expression
  } tous[] = {
      {"--format slash " + q(d.racine + "/mauvais.txt") + " " + q(m), 1,
       "^entraine: " + d.racine + "/mauvais.txt:2: .*\n$"},
      {q(d.racine + "/absent") + " " + q(m), 1, "^entraine: cannot open .*absent.*\n$"},
      {"--type crf " + q(d.racine + "/c.txt") + " " + q(m), 2, "^entraine: unknown model type crf\nusage: .*\n$"},
      {"--type hmm2 --passes 3 " + q(d.racine + "/c.txt") + " " + q(m), 2,
       "^entraine: --passes, --seed, --threads, --adapt and --wordnet apply to --type perceptron only\nusage: .*\n$"},
      {"--type hmm2 --adapt " + q(d.racine + "/c.txt") + " " + q(d.racine + "/c.txt") + " " + q(m), 2,
       "^entraine: --passes, --seed, --threads, --adapt and --wordnet apply to --type perceptron only\nusage: .*\n$"},
      {"--type perceptron --format slash --adapt " + q(d.racine + "/absent") + " " + q(d.racine + "/c.txt") + " " + q(m), 1,
       "^entraine: cannot open .*absent: No such file or directory\n$"},
      {"--type perceptron --threads 0 " + q(d.racine + "/c.txt") + " " + q(m), 2,
       "^entraine: --threads takes a whole number from 1 to 256\nusage: .*\n$"},
      {"--type perceptron --passes x " + q(d.racine + "/c.txt") + " " + q(m), 2,
       "^entraine: --passes takes a whole number from 1 to 1000\nusage: .*\n$"},
      {"--format slash", 2, "^usage: entraine .*\n$"},
      {"--column xpos " + q(d.racine + "/c.txt") + " " + q(m), 2, "^entraine: --column applies to --format conllu only\n"},
      {"--format slash " + q(d.racine + "/c.txt") + " " + q(d.racine + "/absent/m"), 1,
       "^entraine: cannot create " + d.racine + "/absent/m: No such file or directory\n$"},
      {"--type hmm2 --all --format slash " + q(d.racine + "/mille.txt") + " " + q(m), 1,
       "^entraine: " + d.racine + "/mille.txt: 1,001 tags, more than the 1,000 of a model of kind hmm2\n$"},
      {"--format slash " + q(d.racine + "/c.txt") + " ''", 2, "^entraine: the model file needs a name\nusage: .*\n$"},
      // A MODEL that is the corpus, or a file of a corpus folder, is left as it is.
      {"--format slash " + q(d.racine + "/c.txt") + " " + q(d.racine + "/c.txt"), 1,
       "^entraine: " + d.racine + "/c.txt is a file of the corpus " + d.racine + "/c.txt\n$"},
      {"--format slash " + q(d.racine + "/dossier") + " " + q(d.racine + "/dossier/c.txt"), 1,
       "^entraine: " + d.racine + "/dossier/c.txt is a file of the corpus " + d.racine + "/dossier\n$"},
  };
  for (const cas &c : tous) {
    sortie_outil r = lance_outil(d, ENTRAINE_BIN, c.arguments);
    EXPECT_EQ(r.statut, c.statut) << c.arguments << "\n" << r.erreurs;
    EXPECT_TRUE(std::regex_search(r.erreurs, std::regex(c.erreurs))) << c.arguments << "\n" << r.erreurs;
  }
  struct stat st;
  EXPECT_NE(stat(m.c_str(), &st), 0);  // no model was written by a failed run
  EXPECT_EQ(lit_fichier(d.racine + "/c.txt"), CORPUS);
  EXPECT_EQ(lit_fichier(d.racine + "/dossier/c.txt"), CORPUS);

  // etiquette refuses a missing, foreign or damaged model file with status 1.
  ASSERT_EQ(lance_outil(d, ENTRAINE_BIN, "--type hmm2 --format slash " + q(d.racine + "/c.txt") + " " + q(m)).statut, 0);
  std::string bon = lit_fichier(m);
  std::string abime = bon;
  abime[abime.size() / 2] ^= 1;
  ecrit(d.racine + "/abime", abime);
  ecrit(d.racine + "/court", bon.substr(0, bon.size() / 2));
  struct cas_modele {
    std::string fichier, message;
  } modeles[] = {
      {d.racine + "/absent", ": cannot open: No such file or directory"},
      {d.racine + "/c.txt", ": not a model file of this program"},
      {d.racine + "/abime", ": damaged model file: checksum mismatch"},
      {d.racine + "/court", ": truncated model file: "},
  };
  // A model file takes a user lexicon (UserLexiconForEveryKind), read as any other: a
  // model file given as the lexicon is refused at its first NUL byte.
  for (const std::string &options : {" --lexicon " + q(m)}) {
    sortie_outil r = etiquette(d, "--model " + q(m) + options, "the dog");
    EXPECT_EQ(r.statut, 1) << options << "\n" << r.erreurs;
    EXPECT_EQ(r.sortie, "");
    EXPECT_EQ(r.erreurs.rfind(m + ":1: the line holds a NUL byte: \"ETQMODL", 0), 0u) << r.erreurs;
  }
  for (const cas_modele &c : modeles) {
    sortie_outil r = etiquette(d, "--model " + q(c.fichier), "the dog");
    EXPECT_EQ(r.statut, 1) << c.fichier;
    EXPECT_EQ(r.sortie, "");
    EXPECT_EQ(r.erreurs.rfind(c.fichier + c.message, 0), 0u) << r.erreurs;
  }
}

// The model file's kind states probabilities: the same tags with them, each token's
// listed probabilities falling after the tag given and summing to at most 1.
TEST(Entraine, ModelStatesProbabilities) {
  dossier_run d;
  ecrit(d.racine + "/c.txt", CORPUS);
  const std::string m = d.racine + "/m.hmm2";
  ASSERT_EQ(lance_outil(d, ENTRAINE_BIN, "--type hmm2 --all --format slash " + q(d.racine + "/c.txt") + " " + q(m)).statut, 0);
  const std::string texte = "The dog barks. The old cat sleeps quietly.\n\nCats glimmered.";
  sortie_outil simple = etiquette(d, "--model " + q(m) + " --format columns", texte);
  sortie_outil r = etiquette(d, "--model " + q(m) + " --format columns --nbest 3", texte);
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  std::string tags;
  size_t lignes = 0;
  for (size_t p = 0; p < r.sortie.size(); lignes++) {
    size_t fin = r.sortie.find('\n', p);
    std::string l = r.sortie.substr(p, fin - p);
    p = fin + 1;
    std::vector<std::string> c;
    for (size_t a = 0; a <= l.size();) {
      size_t b = std::min(l.find('\t', a), l.size());
      c.push_back(l.substr(a, b - a));
      a = b + 1;
    }
    tags += l.empty() ? "\n" : c[0] + "\t" + c[1] + "\n";
    if (l.empty()) continue;
    ASSERT_EQ(c.size() % 2, 1u) << l;
    double somme = 0;
    for (size_t k = 2; k < c.size(); k += 2) {
      somme += std::stod(c[k]);
      if (k >= 6) {
        EXPECT_LE(std::stod(c[k]), std::stod(c[k - 2])) << l;  // the given tag first, then falling
      }
    }
    EXPECT_LE(somme, 1.0 + 1e-5) << l;
  }
  EXPECT_EQ(tags, simple.sortie);
  EXPECT_EQ(lignes, 16u);
}

TEST(Entraine, VersionOfTheProgramAndOfAModelFile) {
  dossier_run d;
  sortie_outil r = lance_outil(d, ETIQUETTE_BIN, "--version");
  EXPECT_EQ(r.statut, 0);
  EXPECT_EQ(r.sortie, "etiquette (etiqueteur 1.0)\n");
  ecrit(d.racine + "/c.txt", vingt_phrases());
  long jetons = 0;
  for (int k = 0; k < 20; k++)
    if (k % 10 != 9) jetons += k + 2;
  const std::string m = d.racine + "/m";
  r = lance_outil(d, ENTRAINE_BIN, "--type hmm2 --format slash " + q(d.racine + "/c.txt") + " " + q(m));
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  // The checksum as the file's header holds it (little-endian, bytes 56 to 63).
  std::string octets = lit_fichier(m);
  ASSERT_GT(octets.size(), 64u);
  unsigned long long somme = 0;
  for (int k = 7; k >= 0; k--) somme = somme << 8 | static_cast<unsigned char>(octets[56 + k]);
  char hex[17];
  snprintf(hex, sizeof hex, "%016llx", somme);
  r = lance_outil(d, ETIQUETTE_BIN, "--version --model " + q(m));
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_EQ(r.sortie, "etiquette (etiqueteur 1.0)\n"
                      "model file  " + m + "\n"
                      "kind        hmm2\n"
                      "written by  etiqueteur 1.0, model file format 1\n"
                      "tag set     2 tags: NN .\n"
                      "checksum    " + std::string(hex) + "\n"
                      "corpus      " + d.racine + "/c.txt (slash, the training sentences): 18 sentences, " +
                      std::to_string(jetons) + " tokens\n");
  r = lance_outil(d, ENTRAINE_BIN, "--type hmm2 --all --format slash " + q(d.racine + "/c.txt") + " " + q(m));
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  r = lance_outil(d, ETIQUETTE_BIN, "--version --model " + q(m));
  EXPECT_NE(r.sortie.find("(slash, every sentence): 20 sentences, 230 tokens\n"), std::string::npos) << r.sortie;
  // A damaged file: the program's version, then the loader's message.
  octets = lit_fichier(m);
  octets[octets.size() - 1] ^= 1;
  ecrit(m, octets);
  r = lance_outil(d, ETIQUETTE_BIN, "--version --model " + q(m));
  EXPECT_EQ(r.statut, 1);
  EXPECT_EQ(r.sortie, "etiquette (etiqueteur 1.0)\n");
  EXPECT_NE(r.erreurs.find(m + ": damaged model file"), std::string::npos) << r.erreurs;
}

// The user's lexicon with each kind of model file: a word forced to a tag, a word
// restricted to two, and a lexicon that lists each word with the tag the model gives it
// leaves every tag as it was.
TEST(Entraine, UserLexiconForEveryKind) {
  for (const char *type : {"hmm2", "perceptron"}) {
    SCOPED_TRACE(type);
    dossier_run d;
    ecrit(d.racine + "/c.txt", CORPUS);
    const std::string m = d.racine + "/m", lexique = d.racine + "/lexique";
    ASSERT_EQ(lance_outil(d, ENTRAINE_BIN, std::string("--type ") + type + " --all --format slash " +
                                               q(d.racine + "/c.txt") + " " + q(m)).statut, 0);
    const std::string texte = "The old dog barks quietly. A cat ran in 1960.";
    sortie_outil libre = etiquette(d, "--model " + q(m) + " --format columns", texte);
    ASSERT_EQ(libre.statut, 0) << libre.erreurs;
    std::string tout, mot, tag;
    std::istringstream lignes(libre.sortie);
    while (lignes >> mot >> tag)
      if (mot != ".") tout += mot + " " + tag + "\n";
    ecrit(lexique, tout);
    sortie_outil r = etiquette(d, "--model " + q(m) + " --format columns --lexicon " + q(lexique), texte);
    EXPECT_EQ(r.statut, 0) << r.erreurs;
    EXPECT_EQ(r.sortie, libre.sortie);
    ecrit(lexique, "dog JJ\nbarks NNS VBD\ncat IN\n");
    r = etiquette(d, "--model " + q(m) + " --format columns --lexicon " + q(lexique), texte);
    EXPECT_EQ(r.statut, 0) << r.erreurs;
    EXPECT_NE(r.sortie.find("dog\tJJ\n"), std::string::npos) << r.sortie;
    EXPECT_TRUE(r.sortie.find("barks\tNNS\n") != std::string::npos || r.sortie.find("barks\tVBD\n") != std::string::npos)
        << r.sortie;
    EXPECT_NE(r.sortie.find("cat\tIN\n"), std::string::npos) << r.sortie;
    // The posteriors follow the lexicon as the tags do: a word forced to one tag has it
    // with probability 1. The perceptron states no probabilities.
    r = etiquette(d, "--model " + q(m) + " --format columns --nbest 2 --lexicon " + q(lexique), texte);
    if (std::string(type) == "hmm2") {
      EXPECT_EQ(r.statut, 0) << r.erreurs;
      EXPECT_NE(r.sortie.find("dog\tJJ\t1\n"), std::string::npos) << r.sortie;
      EXPECT_NE(r.sortie.find("cat\tIN\t1\n"), std::string::npos) << r.sortie;
    } else {
      EXPECT_EQ(r.statut, 2);
    }
  }
}

// The perceptron with a lexicon whose tags lie outside the dictionary's candidates of
// frequent words ("The" is AT only): a sentence's tags do not depend on the sentences
// decoded before it in the run, nor on the number of threads.
TEST(Entraine, PerceptronLexiconTagsDoNotDependOnTheRunsHistory) {
  dossier_run d;
  std::string corpus;
  for (int k = 0; k < 10; k++) corpus += CORPUS;
  ecrit(d.racine + "/c.txt", corpus + "Zebras/NNS glow/VB ./.\n");
  const std::string m = d.racine + "/m", lexique = d.racine + "/lexique";
  ASSERT_EQ(lance_outil(d, ENTRAINE_BIN, "--type perceptron --all --format slash " + q(d.racine + "/c.txt") + " " + q(m)).statut, 0);
  ecrit(lexique, "The VB NN\nin NN VB\ncat VBZ JJ\n");
  const std::vector<std::string> mots = {"The", "the", "dog", "cat", "old", "happy", "barks", "sleeps", "in", "1960",
                                         "quietly", "ran", "It", "A", "cats", "Dogs", "bark", "loudly", "zebra"};
  std::mt19937 g(5);
  std::vector<std::string> phrases;
  for (int k = 0; k < 300; k++) {
    std::string p;
    for (size_t t = 0, n = 1 + g() % 8; t < n; t++) p += mots[g() % mots.size()] + " ";
    phrases.push_back(p + ".\n");
  }
  std::string avant, arriere;
  for (size_t k = 0; k < phrases.size(); k++) {
    avant += phrases[k];
    arriere += phrases[phrases.size() - 1 - k];
  }
  const std::string options = "--model " + q(m) + " --lexicon " + q(lexique) + " --tokenized";
  sortie_outil a = etiquette(d, options, avant), b = etiquette(d, options, arriere);
  ASSERT_EQ(a.statut, 0) << a.erreurs;
  std::vector<std::string> la, lb;
  std::istringstream sa(a.sortie), sb(b.sortie);
  for (std::string l; std::getline(sa, l);) la.push_back(l);
  for (std::string l; std::getline(sb, l);) lb.push_back(l);
  ASSERT_EQ(la.size(), phrases.size());
  ASSERT_EQ(lb.size(), phrases.size());
  for (size_t k = 0; k < la.size(); k++) EXPECT_EQ(la[k], lb[la.size() - 1 - k]) << k;
  // Pieces of 256 KB on threads of their own: the bytes of one thread.
  std::string texte;
  while (texte.size() < (3u << 20) / 4)
    for (size_t k = 0; k < phrases.size(); k++) texte += phrases[(k * 7 + texte.size()) % phrases.size()] + (k % 3 ? "" : "\n");
  sortie_outil un = etiquette(d, "--model " + q(m) + " --lexicon " + q(lexique) + " --threads 1", texte);
  sortie_outil quatre = etiquette(d, "--model " + q(m) + " --lexicon " + q(lexique) + " --threads 4", texte);
  ASSERT_EQ(un.statut, 0) << un.erreurs;
  EXPECT_TRUE(un.sortie == quatre.sortie);
}

// --reestimate: a share of the sentences held out, every pass reported, the pass kept
// named and written; the options checked.
TEST(Entraine, ReestimatesOnUntaggedText) {
  dossier_run d;
  ecrit(d.racine + "/c.txt", CORPUS);
  ecrit(d.racine + "/texte", "the old cat barks .\n<s> a zebra sleeps quietly . </s> dogs bark .\n");
  const std::string m = d.racine + "/m.hmm2";
  sortie_outil r = lance_outil(d, ENTRAINE_BIN, "--type hmm2 --all --format slash --reestimate " + q(d.racine + "/texte") +
                                                    " --heldout 20 --em-passes 2 " + q(d.racine + "/c.txt") + " " + q(m));
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  // 6 sentences, 1 held out (the fifth): 5 learnt from.
  EXPECT_NE(r.sortie.find("re-estimation on " + d.racine + "/texte (held-out sentences: 1)\n"), std::string::npos)
      << r.sortie;
  EXPECT_TRUE(std::regex_search(r.sortie, std::regex("pass 0 \\(learnt from the tagged sentences\\): held-out [0-9.]+ %\n")));
  EXPECT_TRUE(std::regex_search(
      r.sortie, std::regex("pass 1, weight 0.25: held-out [0-9.]+ %, log-likelihood -[0-9.e+]+, [0-9.]+ s\n")))
      << r.sortie;
  EXPECT_TRUE(std::regex_search(r.sortie, std::regex("kept pass [0-2]: held-out [0-9.]+ %\n"))) << r.sortie;
  // Then learnt again from all 6, the held-out one included.
  EXPECT_TRUE(std::regex_search(r.sortie, std::regex("learnt again from every sentence \\(6\\), (not re-estimated|"
                                                     "re-estimated for [12] passes of weight [0-9.]+)\n")))
      << r.sortie;
  EXPECT_NE(r.sortie.find("hmm2: 6 sentences"), std::string::npos) << r.sortie;
  EXPECT_EQ(etiquette(d, "--model " + q(m) + " --tokenized", "the dog barks .\n").statut, 0);

  // An empty text teaches nothing: the model is the one learnt from every sentence
  // without re-estimation, section for section (the corpus's line aside).
  ecrit(d.racine + "/vide", "");
  const std::string sans = d.racine + "/sans.hmm2", avec = d.racine + "/avec.hmm2";
  ASSERT_EQ(lance_outil(d, ENTRAINE_BIN, "--type hmm2 --all --format slash " + q(d.racine + "/c.txt") + " " + q(sans)).statut, 0);
  r = lance_outil(d, ENTRAINE_BIN, "--type hmm2 --all --format slash --reestimate " + q(d.racine + "/vide") + " --heldout 20 " +
                                       q(d.racine + "/c.txt") + " " + q(avec));
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_NE(r.sortie.find("kept pass 0"), std::string::npos) << r.sortie;
  EXPECT_NE(r.sortie.find("learnt again from every sentence (6), not re-estimated\n"), std::string::npos) << r.sortie;
  fichier_modele fs, fa;
  ASSERT_EQ(charge_fichier_modele(sans, fs), "");
  ASSERT_EQ(charge_fichier_modele(avec, fa), "");
  ASSERT_EQ(fs.sections.size(), fa.sections.size());
  for (size_t k = 0; k < fs.sections.size(); k++) {
    EXPECT_EQ(fs.sections[k].nom, fa.sections[k].nom);
    if (fs.sections[k].nom != SECTION_CORPUS) {
      EXPECT_EQ(fs.sections[k].octets, fa.sections[k].octets) << fs.sections[k].nom;
    }
  }

  struct cas {
    std::string options;
    int statut;  // 2: a usage error, 1: a text that cannot be used
    const char *message;
  } const erreurs[] = {
      {"--heldout 10", 2, "--heldout and --em-passes go with --reestimate"},
      {"--reestimate x --heldout 0", 2, "--heldout takes a whole number from 1 to 50"},
      {"--reestimate x --em-passes 1x", 2, "--em-passes takes a whole number from 1 to 1000"},
      {"--reestimate x --type perceptron", 2, "--reestimate applies to --type hmm2 only"},
      {"--reestimate x", 2, "--reestimate applies to --type hmm2 only"},  // the default kind is the perceptron
      {"--type hmm2 --reestimate " + q(d.racine + "/texte"), 1, "too few sentences to hold 10 % out"},
      {"--type hmm2 --reestimate " + q(d.racine + "/absent") + " --heldout 20", 1, "cannot open "},
  };
  for (const cas &c : erreurs) {
    sortie_outil e = lance_outil(d, ENTRAINE_BIN, "--all --format slash " + c.options + " " + q(d.racine + "/c.txt") +
                                                      " " + q(d.racine + "/autre"));
    EXPECT_EQ(e.statut, c.statut) << c.options;
    EXPECT_NE(e.erreurs.find(c.message), std::string::npos) << e.erreurs;
    EXPECT_FALSE(std::ifstream(d.racine + "/autre").good()) << c.options;
  }
}

// --adapt: the ways tried on the held-out sentences printed, the one kept said, and
// recorded in the model file's corpus section.
TEST(Entraine, PerceptronAdaptsToUntaggedText) {
  dossier_run d;
  std::string corpus;
  for (int k = 0; k < 5; k++) corpus += CORPUS;
  ecrit(d.racine + "/c.txt", corpus);
  ecrit(d.racine + "/texte", "the old zebra barks .\n<s> a zebra sleeps quietly . </s> zebras bark .\n\n");
  const std::string m = d.racine + "/m.perceptron";
  sortie_outil r = lance_outil(d, ENTRAINE_BIN, "--type perceptron --format slash --adapt " + q(d.racine + "/texte") +
                                                    " " + q(d.racine + "/c.txt") + " " + q(m));
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_TRUE(std::regex_search(r.sortie, std::regex("held-out accuracy without the text [0-9.]+ %, with its words in "
                                                     "the lexicon [0-9.]+ %, with its sentences learnt from [0-9.]+ %\n")))
      << r.sortie;
  std::smatch facon;
  ASSERT_TRUE(std::regex_search(r.sortie, facon,
                                std::regex("adaptation to " + d.racine + "/texte \\(3 sentences, 13 tokens\\): (not adapted "
                                           "\\(no gain on the held-out sentences\\)|its words in the lexicon|its "
                                           "sentences learnt from)\n")))
      << r.sortie;
  fichier_modele f;
  ASSERT_EQ(charge_fichier_modele(m, f), "");
  ASSERT_NE(f.trouve(SECTION_CORPUS), nullptr);
  const std::string_view corpus_lu = f.trouve(SECTION_CORPUS)->octets;
  EXPECT_NE(corpus_lu.find("; adapted to " + d.racine + "/texte: " + facon[1].str()), std::string_view::npos) << corpus_lu;
  EXPECT_EQ(etiquette(d, "--model " + q(m) + " --tokenized", "the zebra barks .\n").statut, 0);
}

// --wordnet: the folder's words in the model, said on the output and in the corpus
// section; a folder without them, the model learnt without, as the output says.
TEST(Entraine, PerceptronReadsWordNetWhenItCan) {
  dossier_run d;
  ecrit(d.racine + "/c.txt", CORPUS);
  const std::string m = d.racine + "/m.perceptron", wordnet = std::string(FIXTURES_DIR) + "/wordnet";
  sortie_outil r = lance_outil(d, ENTRAINE_BIN, "--type perceptron --all --passes 2 --format slash --wordnet " +
                                                    q(wordnet) + " " + q(d.racine + "/c.txt") + " " + q(m));
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_NE(r.sortie.find("WordNet: 13 words from " + wordnet + "\n"), std::string::npos) << r.sortie;
  fichier_modele f;
  ASSERT_EQ(charge_fichier_modele(m, f), "");
  EXPECT_NE(f.trouve("lemmes"), nullptr);
  EXPECT_NE(std::string(f.trouve(SECTION_CORPUS)->octets).find("; the words of WordNet 3.0 (" + wordnet + "): 13"),
            std::string::npos);
  r = lance_outil(d, ENTRAINE_BIN, "--type perceptron --all --passes 2 --format slash --wordnet " +
                                       q(d.racine + "/absent") + " " + q(d.racine + "/c.txt") + " " + q(m));
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_NE(r.sortie.find("WordNet: none (cannot open " + d.racine + "/absent/index.noun: No such file or directory), "
                          "learnt without it\n"),
            std::string::npos)
      << r.sortie;
  fichier_modele g;
  ASSERT_EQ(charge_fichier_modele(m, g), "");
  EXPECT_EQ(g.trouve("lemmes"), nullptr);
  EXPECT_EQ(std::string(g.trouve(SECTION_CORPUS)->octets).find("WordNet"), std::string::npos);
  EXPECT_EQ(etiquette(d, "--model " + q(m) + " --tokenized", "the dog barks .\n").statut, 0);
}

// A model kind that states no probabilities says so, and tags nothing.
TEST(Entraine, AKindWithoutProbabilitiesSaysSo) {
  dossier_run d;
  ecrit(d.racine + "/c.txt", CORPUS);
  const std::string m = d.racine + "/m";
  ASSERT_EQ(lance_outil(d, ENTRAINE_BIN, "--type perceptron --passes 1 --all --format slash " + q(d.racine + "/c.txt") +
                                             " " + q(m))
                .statut,
            0);
  for (const char *option : {"--probabilities", "--nbest 3"}) {
    sortie_outil r = etiquette(d, "--model " + q(m) + " " + option, "The dog barks.");
    EXPECT_EQ(r.statut, 2) << option;
    EXPECT_EQ(r.sortie, "");
    EXPECT_NE(r.erreurs.find("etiquette: the model kind perceptron states no probabilities\n"), std::string::npos)
        << r.erreurs;
  }
}

namespace {

// Runs a shell command line in d's folder; its standard error kept.
sortie_outil lance_ligne(const dossier_run &d, const std::string &ligne) {
  const std::string se = d.racine + "/ligne.err";
  int s = std::system(("cd " + q(d.racine) + " && bash -c " + q(ligne) + " 2>" + q(se)).c_str());
  sortie_outil r;
  r.statut = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  r.erreurs = lit_fichier(se);
  return r;
}

// The new files of the model m (".m.tmp-XXXXXX") in the folder dossier.
std::vector<std::string> provisoires(const std::string &dossier, const std::string &m) {
  std::vector<std::string> v;
  for (const auto &e : std::filesystem::directory_iterator(dossier)) {
    std::string n = e.path().filename().string();
    if (n.rfind("." + m + ".tmp-", 0) == 0) v.push_back(n);
  }
  return v;
}

}  // namespace

// The model goes where MODEL says, standard output included ("-", /proc/self/fd/1, a
// link to it), redirected to a file or a pipe; what was learnt is then said on standard
// error: the two never share a stream, and no file named "-" is made.
TEST(Entraine, TheModelNeverSharesAStreamWithTheSummary) {
  dossier_run d;
  ecrit(d.racine + "/c.txt", CORPUS);
  const std::string e = "'" ENTRAINE_BIN "' --type hmm2 --format slash c.txt ";
  ASSERT_EQ(lance_ligne(d, e + "reference > resume").statut, 0);
  const std::string reference = lit_fichier(d.racine + "/reference");
  ASSERT_EQ(reference.substr(0, 7), "ETQMODL");
  EXPECT_NE(lit_fichier(d.racine + "/resume").find("hmm2: 6 sentences"), std::string::npos);
  std::filesystem::create_symlink("/proc/self/fd/1", d.racine + "/sortie");
  struct cas {
    const char *ligne;
    std::string attendu;  // what m holds
  } const table[] = {
      {"sortie > m", reference},          {"/proc/self/fd/1 > m", reference}, {"/proc/self/fd/1 | cat > m", reference},
      {"sortie | cat > m", reference},    {"- > m", reference},               {"- | cat > m", reference},
      {"- >> m", "before\n" + reference},
  };
  for (const cas &c : table) {
    SCOPED_TRACE(c.ligne);
    ecrit(d.racine + "/m", "before\n");
    sortie_outil r = lance_ligne(d, e + c.ligne);
    EXPECT_EQ(r.statut, 0) << r.erreurs;
    EXPECT_TRUE(lit_fichier(d.racine + "/m") == c.attendu) << "the model file is not the model";
    EXPECT_NE(r.erreurs.find("hmm2: 6 sentences"), std::string::npos) << r.erreurs;
    EXPECT_TRUE(std::regex_search(r.erreurs, std::regex(" written (to standard output )?in [0-9.]+ s\n$"))) << r.erreurs;
    EXPECT_FALSE(std::filesystem::exists(d.racine + "/-"));
    EXPECT_TRUE(std::filesystem::is_symlink(d.racine + "/sortie"));
    EXPECT_EQ(provisoires(d.racine, "m"), std::vector<std::string>{});
  }
}

// Every input and the model's folder are looked at before anything is learnt: a run
// refused for them prints nothing of a learning and leaves no file.
TEST(Entraine, InputsAndOutputCheckedBeforeLearning) {
  dossier_run d;
  ecrit(d.racine + "/c.txt", CORPUS);
  std::filesystem::create_directory(d.racine + "/dossier");
  std::filesystem::create_symlink("boucle", d.racine + "/boucle");
  const std::string c = q(d.racine + "/c.txt"), m = q(d.racine + "/m");
  struct cas {
    std::string arguments, erreur;
  } tous[] = {
      {"--reestimate " + q(d.racine + "/absent") + " --heldout 20 " + c + " " + m,
       "entraine: cannot open " + d.racine + "/absent: No such file or directory\n"},
      {"--reestimate " + q(d.racine + "/dossier") + " --heldout 20 " + c + " " + m,
       "entraine: cannot read " + d.racine + "/dossier: Is a directory\n"},
      {"--reestimate " + q(d.racine + "/boucle") + " --heldout 20 " + c + " " + m,
       "entraine: cannot open " + d.racine + "/boucle: Too many levels of symbolic links\n"},
      {"--type perceptron " + c + " " + q(d.racine + "/absent/m"),
       "entraine: cannot create " + d.racine + "/absent/m: No such file or directory\n"},
      {"--type perceptron " + c + " " + q(d.racine + "/dossier"),
       "entraine: cannot open " + d.racine + "/dossier: Is a directory\n"},
      {"--type perceptron " + c + " " + q(d.racine + "/boucle"),
       "entraine: cannot open " + d.racine + "/boucle: Too many levels of symbolic links\n"},
  };
  for (const cas &x : tous) {
    sortie_outil r = lance_outil(d, ENTRAINE_BIN, "--type hmm2 --all --format slash " + x.arguments);
    EXPECT_EQ(r.statut, 1) << x.arguments;
    EXPECT_EQ(r.erreurs, x.erreur) << x.arguments;
    EXPECT_EQ(r.sortie, "") << x.arguments;
    EXPECT_FALSE(std::filesystem::exists(d.racine + "/m")) << x.arguments;
    EXPECT_TRUE(std::filesystem::is_empty(d.racine + "/dossier")) << x.arguments;
  }
}

// Killed while it learns or writes, entraine leaves no new file beside the model when
// the signal can be caught; one left by SIGKILL is removed by the next run. The run
// waits on a FIFO given as the text to re-estimate on, its new file already made.
TEST(Entraine, ASignalLeavesNoNewFileBesideTheModel) {
  dossier_run d;
  ecrit(d.racine + "/c.txt", CORPUS);
  ASSERT_EQ(mkfifo((d.racine + "/texte").c_str(), 0600), 0);
  ecrit(d.racine + "/m", "earlier model\n");
  for (int signal_envoye : {SIGTERM, SIGHUP, SIGINT, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal_envoye));
    const std::string sortie = d.racine + "/signal.out";
    std::vector<std::string> a = {ENTRAINE_BIN, "--type", "hmm2", "--all", "--format", "slash", "--reestimate", d.racine + "/texte",
                                  "--heldout", "20", d.racine + "/c.txt", d.racine + "/m"};
    std::vector<char *> argv;
    for (std::string &x : a) argv.push_back(x.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t f;
    posix_spawn_file_actions_init(&f);
    posix_spawn_file_actions_addopen(&f, 1, sortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&f, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributs;
    posix_spawnattr_init(&attributs);
    sigset_t defaut;
    sigemptyset(&defaut);
    for (int s : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&defaut, s);
    posix_spawnattr_setsigdefault(&attributs, &defaut);
    posix_spawnattr_setflags(&attributs, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, ENTRAINE_BIN, &f, &attributs, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&f);
    posix_spawnattr_destroy(&attributs);
    // Its new file is made before the corpus is read; the text is opened after learning.
    for (int k = 0; k < 300 && (provisoires(d.racine, "m").empty() ||
                                lit_fichier(sortie).find("re-estimation on") == std::string::npos);
         k++)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(provisoires(d.racine, "m").size(), 1u) << "no new file while it runs";
    kill(pid, signal_envoye);
    int statut = 0;
    ASSERT_EQ(waitpid(pid, &statut, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(statut) && WTERMSIG(statut) == signal_envoye) << statut;
    EXPECT_EQ(provisoires(d.racine, "m").size(), signal_envoye == SIGKILL ? 1u : 0u);
    EXPECT_EQ(lit_fichier(d.racine + "/m"), "earlier model\n");
  }
  // The next run removes what SIGKILL left.
  sortie_outil r = lance_outil(d, ENTRAINE_BIN, "--type hmm2 --all --format slash " + q(d.racine + "/c.txt") + " " + q(d.racine + "/m"));
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_EQ(provisoires(d.racine, "m"), std::vector<std::string>{});
  EXPECT_EQ(lit_fichier(d.racine + "/m").substr(0, 7), "ETQMODL");
}

// The text to re-estimate on is read in bounded memory whatever its shape: a line of
// 17 MB without a line end, or of NUL bytes, is read under a bound of 16 MB on any one
// allocation (which a reader that holds a whole line fails, and then took the failure
// for the end of the text).
TEST(Entraine, ReestimationTextOfAnyShapeInBoundedMemory) {
  dossier_run d;
  ecrit(d.racine + "/c.txt", CORPUS);
  struct cas {
    const char *quoi;
    char octet;
  } const table[] = {{"a 17 MB token", 'x'}, {"17 MB of NUL bytes", '\0'}};
  for (const cas &c : table)
    for (const char *options : {"", " --update"}) {  // --update records the text's checksum
      SCOPED_TRACE(c.quoi + std::string(options));
      ecrit(d.racine + "/texte", std::string(17u << 20, c.octet));
      sortie_outil r = lance_outil(
          d, "env",
          "ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=16:hard_rss_limit_mb=2000 '" ENTRAINE_BIN
          "' --type hmm2 --all --format slash --em-passes 1 --heldout 20" +
              std::string(options) + " --reestimate " + q(d.racine + "/texte") + " " + q(d.racine + "/c.txt") + " " +
              q(d.racine + "/m" + options));
      EXPECT_EQ(r.statut, 0) << r.erreurs;
      EXPECT_TRUE(std::regex_search(r.sortie, std::regex("\npass 1, weight 0.25: held-out [0-9.]+ %, log-likelihood ")))
          << r.sortie;
    }
}

// A model whose tables this machine cannot hold is refused before they are made, with
// what they need: hmm2's 11 + threads tables of (N+1)^3 doubles to re-estimate.
TEST(Entraine, TablesThatCannotBeHeldAreRefusedBeforeLearning) {
  const double tables = 8.0 * 1001 * 1001 * 1001;
  const double physique = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE));
  if (physique >= 12 * tables) GTEST_SKIP() << "this machine could hold them";
  dossier_run d;
  std::string mille;
  for (int t = 0; t < 1000; t++) mille += "w/T" + std::to_string(t) + (t % 10 == 9 ? "\n" : " ");
  ecrit(d.racine + "/mille.txt", mille);
  ecrit(d.racine + "/texte", "w w\n");
  sortie_outil r = lance_outil(d, ENTRAINE_BIN, "--type hmm2 --all --format slash --reestimate " + q(d.racine + "/texte") + " --heldout 50 " +
                                                    q(d.racine + "/mille.txt") + " " + q(d.racine + "/m"));
  EXPECT_EQ(r.statut, 1);
  EXPECT_EQ(r.sortie, "");
  std::smatch x;
  ASSERT_TRUE(std::regex_match(r.erreurs, x,
                               std::regex("entraine: .*/mille.txt: 1,000 tags need ([0-9.]+) GB for the tables of an hmm2 "
                                          "model re-estimated on ([0-9]+) threads?, more than the ([0-9.]+) GB this "
                                          "machine can give\n")))
      << r.erreurs;
  const double fils = std::stod(x[2]);
  EXPECT_NEAR(std::stod(x[1]), (11 + fils) * tables / 1e9, 0.06);
  EXPECT_NEAR(std::stod(x[3]), physique / 1e9, 0.06);
  EXPECT_FALSE(std::filesystem::exists(d.racine + "/m"));
  EXPECT_EQ(provisoires(d.racine, "m"), std::vector<std::string>{});
}

// With no sentence held out, the perceptron says so and learns one pass; counts of one
// are in the singular.
TEST(Entraine, NothingHeldOutIsSaidSoAndOneIsSingular) {
  dossier_run d;
  ecrit(d.racine + "/c.txt", "The/AT dog/NN barks/VBZ ./.\nA/AT cat/NN sleeps/VBZ ./.\n");
  ecrit(d.racine + "/un.txt", "dogs/NNS\n");
  sortie_outil r = lance_outil(d, ENTRAINE_BIN, "--type perceptron --format slash " + q(d.racine + "/c.txt") + " " + q(d.racine + "/p"));
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_EQ(r.sortie.find("held-out accuracy"), std::string::npos) << r.sortie;
  EXPECT_NE(r.sortie.find("no held-out sentence to choose the passes by: 1 pass\n"), std::string::npos) << r.sortie;
  EXPECT_NE(r.sortie.find("\n1 pass (no held-out sentence to choose them by), seed 1\n"), std::string::npos) << r.sortie;
  // The same model as one pass asked for.
  ASSERT_EQ(lance_outil(d, ENTRAINE_BIN, "--type perceptron --passes 1 --format slash " + q(d.racine + "/c.txt") + " " +
                                             q(d.racine + "/p1")).statut, 0);
  EXPECT_TRUE(lit_fichier(d.racine + "/p") == lit_fichier(d.racine + "/p1"));
  r = lance_outil(d, ENTRAINE_BIN, "--type hmm2 --format slash " + q(d.racine + "/un.txt") + " " + q(d.racine + "/m"));
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_NE(r.sortie.find("hmm2: 1 sentence, 1 token, 1 tag, 1 word, "), std::string::npos) << r.sortie;
  r = lance_outil(d, ENTRAINE_BIN, "--type perceptron --passes 1 --format slash " + q(d.racine + "/un.txt") + " " + q(d.racine + "/m"));
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_NE(r.sortie.find("perceptron: 1 sentence, 1 token, 1 tag, "), std::string::npos) << r.sortie;
  EXPECT_NE(r.sortie.find("\n1 pass, seed 1\n"), std::string::npos) << r.sortie;
}

// etiquette refuses an output that is any file the run reads: the model file, the user
// lexicon, the data folder's files, before anything is written to them.
TEST(Entraine, EtiquetteRefusesAnOutputThatIsAFileItReads) {
  dossier_run d;
  d.copie_fixture("rapports");
  ecrit(d.racine + "/c.txt", CORPUS);
  ecrit(d.racine + "/texte", "The dog barks.\n");
  ecrit(d.racine + "/lexique", "dog NN\n");
  ASSERT_EQ(lance_outil(d, ENTRAINE_BIN, "--type hmm2 --format slash " + q(d.racine + "/c.txt") + " " + q(d.racine + "/m")).statut, 0);
  const std::string e = "'" ETIQUETTE_BIN "' ";
  struct cas {
    std::string ligne, fichier;
  } const table[] = {
      {e + "--model m texte >> m", "m"},
      {e + "--model=m texte 1<> m", "m"},
      {e + "--model m --lexicon lexique texte >> lexique", "lexique"},
      {e + "--data data texte >> data/dico", "data/dico"},
      {e + "--data data texte >> data/brown.train.2g", "data/brown.train.2g"},
      {e + "--data data texte >> data/brown.tagset", "data/brown.tagset"},
  };
  for (const cas &c : table) {
    SCOPED_TRACE(c.ligne);
    const std::string avant = lit_fichier(d.racine + "/" + c.fichier);
    sortie_outil r = lance_ligne(d, c.ligne);
    EXPECT_EQ(r.statut, 1) << r.erreurs;
    EXPECT_EQ(r.erreurs, "etiquette: " + c.fichier + " is the output file itself\n");
    EXPECT_TRUE(lit_fichier(d.racine + "/" + c.fichier) == avant) << "the file was changed";
  }
  EXPECT_EQ(lance_ligne(d, e + "--model m --lexicon lexique texte > autre").statut, 0);
  EXPECT_EQ(lit_fichier(d.racine + "/autre"), "The/AT dog/NN barks/VBZ ./.\n");
}
