// The corpus readers return their errors to the caller: the process goes on, with the
// message and status that prepare_corpus prints (its tests check the printing).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats_corpus.h"

namespace {

// Checks what the corpus readers hand back, on small files written to a temporary folder that is
// deleted when its Dossier goes out of scope. One test reads malformed corpora through lit_tout,
// which gathers the sentences as text until the reading stops, and compares both those sentences
// and the error. The other covers a missing path, a folder without corpus files, the choice and
// order of files, and a folder opened as a file.
struct Dossier {
  std::string chemin;
  Dossier() {
    char modele[] = "/tmp/test_formats_corpus-XXXXXX";
    // mkdtemp overwrites the X's in place, so modele has to be a writable array; the assignment
    // copies the name before that array goes away.
    chemin = mkdtemp(modele);
  }
  ~Dossier() { std::filesystem::remove_all(chemin); }
  std::string ecrit(const std::string &nom, const std::string &contenu) const {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is returned.
    std::ofstream(chemin + "/" + nom, std::ios::binary) << contenu;
    return chemin + "/" + nom;
  }
};

// Every sentence of the file, then the error that ended the reading (empty at the end).
std::vector<std::string> lit_tout(const std::string &chemin, format_corpus format, erreur_donnees &e) {
  lecteur_corpus lec;
  std::vector<std::string> phrases;
  e = ouvre_corpus(chemin, format, colonne_conllu::upos, lec);
  if (e) return phrases;
  std::vector<jeton_corpus> phrase;
  // A false return means either the end of the file or an error; e tells them apart.
  while (phrase_suivante(lec, phrase, e)) {
    std::string s;
    // Each token leaves a trailing space, hence "a/X b/Y " in the expected sentences.
    for (const jeton_corpus &j : phrase) s += std::string(j.mot) + "/" + j.tag + " ";
    phrases.push_back(s);
  }
  return phrases;
}

}  // namespace

TEST(FormatsCorpus, AMalformedLineIsReturnedAfterTheSentencesBeforeIt) {
  struct Cas {
    format_corpus format;
    std::string contenu;
    std::vector<std::string> phrases;  // read before the error
    std::string message;               // after the path
  } cas[] = {
      {format_corpus::slash, "a/X b/Y\nb/nn c\n", {"a/X b/Y "}, ":2: token \"c\" has no /tag"},
      {format_corpus::brown, "The/at-tl dog/nn\n\nx/ztrm-hl\n", {"The/AT dog/NN "},
       ":3: token \"x/ztrm-hl\" uses the tag reserved for sentence boundaries"},
      {format_corpus::tab, "a\tX\n\nb\tY\tZ\n", {"a/X "}, ":3: line \"b\tY\tZ\" has more than one tab"},
      {format_corpus::tab, "</s>\tX\n", {}, ":1: line \"</s>\tX\" uses a word reserved for sentence boundaries"},
      {format_corpus::conllu, "1\ta\t_\tX\t_\t_\t_\t_\t_\t_\n\n1\tb\n", {"a/X "},
       ":3: line \"1\tb\" has 2 fields where CoNLL-U has 10"},
  };
  for (const Cas &c : cas) {
    Dossier d;
    std::string chemin = d.ecrit("corpus", c.contenu);
    erreur_donnees e;
    std::vector<std::string> phrases = lit_tout(chemin, c.format, e);
    EXPECT_EQ(phrases, c.phrases) << c.contenu;
    EXPECT_TRUE(e) << c.contenu;
    EXPECT_EQ(e.statut, 2);
    EXPECT_EQ(e.message, chemin + c.message);
    EXPECT_EQ(e.sortie, "");
  }
}

TEST(FormatsCorpus, ACorpusThatCannotBeReadIsReturned) {
  Dossier d;
  std::vector<std::string> fichiers = {"stale"};
  erreur_donnees e = fichiers_corpus(d.chemin + "/absent", format_corpus::slash, fichiers);
  EXPECT_EQ(e.statut, 1);
  EXPECT_EQ(e.message, "cannot open the corpus folder or file " + d.chemin + "/absent: No such file or directory");
  e = fichiers_corpus(d.chemin, format_corpus::brown, fichiers);
  EXPECT_EQ(e.statut, 1);
  EXPECT_EQ(e.message, "no corpus file (ca01 ... cr09) in " + d.chemin);
  EXPECT_TRUE(fichiers.empty());
  // Written out of order, so the expected list also proves the sorting; "notes" must be left out
  // because of its name.
  d.ecrit("cb02", "a/X\n");
  d.ecrit("ca01", "b/Y\n");
  d.ecrit("notes", "c/Z\n");
  e = fichiers_corpus(d.chemin, format_corpus::brown, fichiers);
  EXPECT_FALSE(e);
  EXPECT_EQ(fichiers, (std::vector<std::string>{d.chemin + "/ca01", d.chemin + "/cb02"}));
  // A folder opens but cannot be read as a file.
  lecteur_corpus lec;
  e = ouvre_corpus(d.chemin, format_corpus::slash, colonne_conllu::upos, lec);
  EXPECT_EQ(e.statut, 1);
  EXPECT_EQ(e.message, "cannot read " + d.chemin + ": Is a directory");
}
