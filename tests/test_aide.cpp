// The tools' help: --help prints the text of tools/aide/NAME.txt, one line per option
// saying what it does and its default, and the man page made from that text renders
// with man; an unknown option or value names the nearest known one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "options_proches.h"

namespace {

// Nothing inside s is escaped, so a path holding a single quote would break the shell command.
std::string q(const std::string &s) { return "'" + s + "'"; }

struct outil {
  const char *nom;
  const char *binaire;
};

const outil OUTILS[] = {{"etiquette", ETIQUETTE_BIN},
                        {"entraine", ENTRAINE_BIN},
                        {"score", SCORE_BIN},
                        {"prepare_corpus", PREPARE_CORPUS_BIN}};

// The options each tool takes, as its parser knows them: each must have its own line.
const std::vector<std::pair<std::string, std::vector<std::string>>> OPTIONS = {
    {"etiquette",
     {"--data", "--model", "--models", "--tokenized", "--input", "--format", "--column", "--offsets", "--tagset",
      "--probabilities", "--nbest", "--lexicon", "--threads", "--serve", "--max-body", "--max-queue", "--quiet", "--version", "--help"}},
    {"entraine",
     {"--type", "--format", "--column", "--all", "--passes", "--seed", "--threads", "--adapt", "--wordnet", "--reestimate",
      "--heldout", "--em-passes", "--update", "--check", "--version", "--help"}},
    {"score", {"--html", "--label", "--version", "--help"}},
    {"prepare_corpus", {"--format", "--column", "--version", "--help"}},
};

}  // namespace

TEST(Aide, HelpIsTheTextOfItsSourceWithALinePerOptionAndItsDefault) {
  dossier_run d;
  for (const auto &[nom, binaire] : OUTILS) {
    SCOPED_TRACE(nom);
    sortie_outil r = lance_outil(d, binaire, "--help");
    EXPECT_EQ(r.statut, 0);
    EXPECT_EQ(r.erreurs, "");
    // Compared byte for byte with the source text, so editing either the text file or what the
    // tool prints without the other fails here.
    EXPECT_EQ(r.sortie, lit_fichier(std::string(AIDE_DIR) + "/" + nom + ".txt"));
    EXPECT_EQ(lance_outil(d, binaire, "-h").sortie, r.sortie);
    const std::vector<std::string> l = lignes_de(r.sortie);
    for (const std::string &ligne : l) EXPECT_LE(ligne.size(), 100u) << ligne;
    // The leading line ends in these strings force the headings to start a line, and the exit
    // status section must open with the entry for 0.
    for (const char *section : {"usage: ", "\nOptions:\n", "\nExit status:\n  0 ", "\nExamples:\n"})
      EXPECT_NE(r.sortie.find(section), std::string::npos) << section;
    // The tool is looked up by the contents of its name. A tool added to OUTILS without an entry
    // in OPTIONS leaves the pointer null, and the ASSERT stops the test before it is dereferenced.
    const std::vector<std::string> *options = nullptr;
    for (const auto &[n, o] : OPTIONS)
      if (n == nom) options = &o;
    ASSERT_NE(options, nullptr);
    for (const std::string &o : *options) {
      SCOPED_TRACE(o);
      // "  --opt VALUE   what it does (default: ...)", or "  -h, --help  ...".
      int nb = 0;
      for (const std::string &ligne : l) {
        // rfind with position 0 is a test for "starts with". The space after the name matters:
        // without it, --model would also count the line of --models and nb would be 2.
        bool debut = ligne.rfind("  " + o + " ", 0) == 0 || ligne.rfind("  -h, " + o + " ", 0) == 0;
        if (!debut) continue;
        nb++;
        // Finds the gap of two spaces that separates the option and its value from the
        // description. The search starts just after the name: in "  --seed N   text" it starts at
        // 8, steps over the single space before N and stops at 10. For the "-h, --help" form the
        // start falls inside the name, which holds no double space, so the result is still the
        // gap.
        size_t texte = ligne.find("  ", 2 + o.size());
        ASSERT_NE(texte, std::string::npos) << ligne;
        // With the gap at 10 the line must be longer than 20 characters, so an option followed by
        // an empty or very short description fails.
        EXPECT_GT(ligne.size(), texte + 10) << ligne;
        if (o != "--help" && o != "--version") {
          EXPECT_NE(ligne.find("(default: "), std::string::npos) << ligne;
        }
      }
      // Zero means the option is missing from the help, two or more that it is described twice.
      EXPECT_EQ(nb, 1);
    }
  }
}

// Every option the help lists is one the tool takes: none is refused as unknown.
TEST(Aide, EveryOptionListedIsTaken) {
  dossier_run d;
  for (const auto &[nom, binaire] : OUTILS) {
    std::string aide = lance_outil(d, binaire, "--help").sortie;
    // Starting at the heading keeps the usage lines out of the scan. If the heading is absent,
    // find gives npos and substr throws, which fails the test instead of passing over an empty
    // list.
    for (const std::string &ligne : lignes_de(aide.substr(aide.find("\nOptions:\n")))) {
      if (ligne.rfind("  --", 0) != 0) continue;
      // The name runs from column 2 to the next space: in "  --seed N" that space is at 8, so 6
      // characters are taken. The "-h, --help" line was already skipped, as it does not start with
      // two dashes.
      std::string option = ligne.substr(2, ligne.find(' ', 2) - 2);
      if (option == "--help") continue;
      // Bounded: a value taken for real (a server's address) must not keep the test waiting.
      sortie_outil r = lance_outil(d, "timeout", "10 " + q(binaire) + " " + option + " 1 2 3 4");
      // Only a refusal of the option itself counts. The arguments 1 2 3 4 serve as a value and
      // file names, so complaints about those, or any exit status, are accepted.
      EXPECT_EQ(r.erreurs.find("unknown option " + option), std::string::npos) << nom << " " << option << ": " << r.erreurs;
    }
  }
}

TEST(Aide, ManPageRendersWithoutWarningAndListsEveryOption) {
  dossier_run d;
  for (const auto &[nom, binaire] : OUTILS) {
    SCOPED_TRACE(nom);
    const std::string page = std::string(MAN_DIR) + "/man1/" + nom + ".1";
    // col -b removes the overstriking man uses for bold and underline, so that plain searches find
    // the words; MANWIDTH fixes where lines wrap. The status of a pipeline is that of its last
    // command, here col, so trouble in man itself shows through the check that standard error is
    // empty.
    sortie_outil r = lance_outil(d, "/bin/sh", "-c \"MANWIDTH=100 man --warnings -l '" + page + "' | col -b\"");
    EXPECT_EQ(r.statut, 0);
    EXPECT_EQ(r.erreurs, "");
    for (const char *section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES"})
      EXPECT_NE(r.sortie.find("\n" + std::string(section) + "\n"), std::string::npos) << section;
    std::string aide = lance_outil(d, binaire, "--help").sortie;
    for (const std::string &ligne : lignes_de(aide))
      if (ligne.rfind("  -", 0) == 0) {
        // The term is the option with its value, up to the double space: "  --seed N   text" gives
        // "--seed N".
        std::string terme = ligne.substr(2, ligne.find("  ", 2) - 2);
        // On a line of its own, or before its text when it is shorter than the indent.
        size_t p = r.sortie.find("\n       " + terme);
        // Must be fatal: p is used as an index just below.
        ASSERT_NE(p, std::string::npos) << terme;
        // The line end and seven spaces searched for make 8 characters, so this is the character
        // right after the term. Requiring a space or line end there rejects a match that is only
        // the start of a longer term.
        char apres = r.sortie[p + 8 + terme.size()];
        EXPECT_TRUE(apres == '\n' || apres == ' ') << terme;
      }
  }
}

TEST(Aide, UnknownOptionsAndValuesNameTheNearest) {
  dossier_run d;
  // Each message is the full first line of standard error, line end included. The cases cover
  // swapped letters, a missing letter or dash, a value attached with "=" (left out of the
  // message), a start of a name, and a name with nothing near it.
  const struct {
    const char *binaire, *arguments, *message;
  } cas[] = {
      {ETIQUETTE_BIN, "--fromat json", "etiquette: unknown option --fromat (did you mean --format?)\n"},
      {ETIQUETTE_BIN, "--thread 2", "etiquette: unknown option --thread (did you mean --threads?)\n"},
      {ETIQUETTE_BIN, "--thread=2", "etiquette: unknown option --thread (did you mean --threads?)\n"},
      {ETIQUETTE_BIN, "-format json", "etiquette: unknown option -format (did you mean --format?)\n"},
      {ETIQUETTE_BIN, "--prob", "etiquette: unknown option --prob (did you mean --probabilities?)\n"},
      {ETIQUETTE_BIN, "--colour", "etiquette: unknown option --colour\n"},
      {ETIQUETTE_BIN, "--format jsno", "etiquette: unknown format jsno (did you mean json?)\n"},
      {ETIQUETTE_BIN, "--tagset univresal", "etiquette: unknown tag set univresal (did you mean universal?)\n"},
      {ENTRAINE_BIN, "--tpye hmm2 c m", "entraine: unknown option --tpye (did you mean --type?)\n"},
      {ENTRAINE_BIN, "--type percpetron c m", "entraine: unknown model type percpetron (did you mean perceptron?)\n"},
      {ENTRAINE_BIN, "--em-pass 3 c m", "entraine: unknown option --em-pass (did you mean --em-passes?)\n"},
      {SCORE_BIN, "--lable x g r l", "score: unknown option --lable (did you mean --label?)\n"},
      {PREPARE_CORPUS_BIN, "--fromat brown c d", "prepare_corpus: unknown option or value: --fromat brown (did you mean --format?)\n"},
      {PREPARE_CORPUS_BIN, "--column xpso c d", "prepare_corpus: unknown option or value: --column xpso (did you mean xpos?)\n"},
  };
  for (const auto &c : cas) {
    sortie_outil r = lance_outil(d, c.binaire, c.arguments);
    EXPECT_NE(r.statut, 0) << c.arguments;
    // Only the first line is compared. Without a line end, npos + 1 wraps to 0 and the empty
    // string differs from the message, so the check still fails as it should.
    EXPECT_EQ(r.erreurs.substr(0, r.erreurs.find('\n') + 1), c.message) << c.arguments;
    EXPECT_NE(r.erreurs.find("\nusage: "), std::string::npos) << c.arguments;
  }
}

TEST(Aide, TagsetUposIsTheUniversalSet) {
  dossier_run d;
  d.copie_fixture("rapports");
  d.ecrit("texte", "The dog barks.\n");
  const std::string donnees = "--data " + d.data() + " ";
  sortie_outil universel = lance_outil(d, ETIQUETTE_BIN, donnees + "--tagset universal " + d.data() + "/texte");
  sortie_outil upos = lance_outil(d, ETIQUETTE_BIN, donnees + "--tagset upos " + d.data() + "/texte");
  ASSERT_EQ(universel.statut, 0) << universel.erreurs;
  EXPECT_EQ(upos.statut, 0) << upos.erreurs;
  EXPECT_EQ(upos.sortie, universel.sortie);
  // Equal outputs could both be wrong, so one known tag of the universal set is looked for as
  // well.
  EXPECT_NE(upos.sortie.find("The/DET"), std::string::npos) << upos.sortie;
}

TEST(OptionsProches, NearestName) {
  // The lists passed to nom_proche carry no count: the null pointer at the end marks where they
  // stop.
  static const char *const NOMS[] = {"--format", "--threads", "--tagset", "--type", "--probabilities",
                                     "--passes", "--em-passes", "--data", "--all", nullptr};
  const struct {
    const char *donne, *attendu;
  } cas[] = {
      {"--fromat", "--format"},      // two neighbours swapped
      {"--thread", "--threads"},     // one letter missing
      {"--threds", "--threads"},
      {"-format", "--format"},       // a dash missing
      {"---format", "--format"},
      {"format", "--format"},
      {"--tagst", "--tagset"},
      {"--typ", "--type"},
      {"--prob", "--probabilities"},  // the start of one name only
      {"--pas", "--passes"},         // nearer to --passes (1 edit away from none) than a start of two
      {"--format", ""},              // a name itself
      {"--xyz", ""},                 // nothing near
      {"--", ""},
      {"", ""},
      {"--dat", "--data"},
      {"--al", "--all"},
      {"--a", ""},                    // one letter: --all is two edits away
      {"--colour", ""},
  };
  // An empty expected name means that no suggestion is made, which includes the case where the
  // given text is already a known name.
  for (const auto &c : cas) EXPECT_EQ(nom_proche(c.donne, NOMS), c.attendu) << c.donne;
  // Two names equally near: no guess.
  static const char *const DEUX[] = {"--seed", "--need", nullptr};
  // Changing the x to s or to n reaches either name in one edit, so neither wins.
  EXPECT_EQ(nom_proche("--xeed", DEUX), "");
  static const char *const VIDE[] = {nullptr};
  // A list holding only its end mark is valid and gives no suggestion.
  EXPECT_EQ(nom_proche("--format", VIDE), "");
  // The vector is a temporary that lives until the whole expression ends, so its pointer stays
  // valid during the call. The first argument is the noun put after "unknown".
  EXPECT_EQ(message_inconnu("format", "jsno", std::vector<const char *>{"json", "xml", nullptr}.data()),
            "unknown format jsno (did you mean json?)");
  EXPECT_EQ(message_inconnu("format", "yaml", std::vector<const char *>{"json", "xml", nullptr}.data()),
            "unknown format yaml");
}
