// Replays the fuzz targets' seed corpora (fuzz/corpus/) under the ordinary sanitizer
// build: each reader seed in a child process, which prints a rejected file's error as
// the program does and exits with its status, and each whole-run seed through the
// program itself.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "verifs.h"
#include "verifs_texte.h"
#include "fichier_modele.h"
#include "perceptron.h"
#include "hmm2.h"
#include "harness.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> graines(const std::string &cible) {
  std::vector<fs::path> v;
  for (const auto &e : fs::directory_iterator(fixture("../../fuzz/corpus/" + cible))) v.push_back(e.path());
  std::sort(v.begin(), v.end());
  return v;
}

// Runs essai on the seed in a child; the child either returns (the reader accepted
// the file and every check held) or exits with 255 after one well-formed message,
// and only where the independent reading says the file is bad.
void rejoue(verifs::essai_t essai, const fs::path &graine) {
  SCOPED_TRACE(graine.string());
  dossier_run d;
  std::string entree = lit_fichier(graine.string()), erreurs = d.racine + "/stderr.txt";
  bool *rejet = static_cast<bool *>(mmap(nullptr, sizeof(bool), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(rejet, MAP_FAILED);
  *rejet = false;
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (freopen("/dev/null", "w", stdout) == nullptr || freopen(erreurs.c_str(), "w", stderr) == nullptr) _exit(2);
    try {
      essai(entree, d.data(), rejet);
    } catch (const erreur_donnees &e) {
      int statut = affiche_erreur_donnees(e);
      fflush(nullptr);
      _exit(statut);
    }
    fflush(nullptr);
    _exit(0);
  }
  int s = 0;
  waitpid(pid, &s, 0);
  std::string message = lit_fichier(erreurs);
  ASSERT_TRUE(WIFEXITED(s)) << "killed by signal " << WTERMSIG(s) << "\n" << message;
  if (WEXITSTATUS(s) == 0) {
    EXPECT_FALSE(*rejet) << message;
    EXPECT_EQ(message, "");
  } else {
    EXPECT_EQ(WEXITSTATUS(s), 255) << message;
    EXPECT_TRUE(*rejet) << message;
    EXPECT_TRUE(verifs::message_correct(message, d.data() + "/")) << message;
  }
  munmap(rejet, sizeof(bool));
}

}  // namespace

TEST(FuzzSeeds, TagSetReader) {
  for (const fs::path &g : graines("codes")) rejoue(verifs::essaie_codes, g);
}

TEST(FuzzSeeds, LexiconReader) {
  for (const fs::path &g : graines("dico")) rejoue(verifs::essaie_dico, g);
}

TEST(FuzzSeeds, BigramReader) {
  for (const fs::path &g : graines("bigram")) rejoue(verifs::essaie_bigram, g);
}

TEST(FuzzSeeds, TokenAndEntryReaders) {
  for (const fs::path &g : graines("mots")) rejoue(verifs::essaie_mots, g);
}

TEST(FuzzSeeds, WholeRun) {
  // Each seed's verdict, read from its files: the two whose input stops before a test
  // text fail to open it; every other one is a folder of good files.
  struct verdict {
    int statut;
    std::string erreurs;
  };
  const verdict bon = {0, ""}, sans_test = {255, "fopen: No such file or directory\n"};
  const std::map<std::string, verdict> verdicts = {
      {"apprentissage", bon},       {"apprentissage_sans_fin", sans_test}, {"mot_inconnu", bon},
      {"nul_dans_test", bon},       {"nul_fin_de_phrase", bon},            {"rapports", bon},
      {"sans_test", sans_test},     {"un_tag", bon},
  };
  for (const fs::path &g : graines("run")) {
    SCOPED_TRACE(g.string());
    auto v = verdicts.find(g.filename().string());
    ASSERT_NE(v, verdicts.end()) << "a seed without its verdict";
    std::vector<std::string> parts = verifs::decoupe_run(lit_fichier(g.string()));
    ASSERT_TRUE(verifs::petit_dossier(parts));
    dossier_run d;
    for (size_t k = 0; k < parts.size(); k++) d.ecrit(verifs::FICHIERS_RUN[k], parts[k]);
    d.ecrit("result_etiquetage_plus", "earlier run\n");
    resultat_run r = d.lance();
    EXPECT_EQ(r.statut, v->second.statut) << r.erreurs;
    EXPECT_EQ(r.erreurs, v->second.erreurs);
    if (r.statut == 0) {
      EXPECT_EQ(verifs::faute_resultat(parts, r.resultat), "");
    } else {
      EXPECT_EQ(r.resultat, "earlier run\n");
      EXPECT_NE(r.sortie.find("Imposible d'ouvrir le fichier test\n"), std::string::npos);
    }
  }
}

TEST(FuzzSeeds, ModelLoader) {
  // The seeds were written by an independent writer of the documented layout, but for
  // hmm2_mini and perceptron_mini, entraine's models of four hand-made sentences.
  const std::map<std::string, size_t> sections = {
      {"aucune", 0}, {"sections", 3}, {"hmm2_mini", 20}, {"perceptron_mini", 9}};
  for (const fs::path &g : graines("modele")) {
    SCOPED_TRACE(g.string());
    fichier_modele m;
    std::string erreur = charge_fichier_modele(g.string(), m);
    auto s = sections.find(g.filename().string());
    if (s == sections.end()) {
      EXPECT_EQ(erreur.rfind(g.string() + ": ", 0), 0u) << erreur;
    } else {
      EXPECT_EQ(erreur, "");
      EXPECT_EQ(m.sections.size(), s->second);
      modele_hmm2 h;
      EXPECT_EQ(lit_modele_hmm2(m, h) == "", m.type == "hmm2");
      modele_perceptron p;
      EXPECT_EQ(lit_perceptron(m, p) == "", m.type == TYPE_PERCEPTRON);
    }
  }
}

TEST(FuzzSeeds, TextLibrary) {
  struct cible {
    const char *nom;
    std::string (*faute)(const std::string &);
  } const cibles[] = {{"corpus", verifs_texte::faute_corpus},
                      {"page", verifs_texte::faute_page}};
  for (const cible &c : cibles)
    for (const fs::path &g : graines(c.nom)) EXPECT_EQ(c.faute(lit_fichier(g.string())), "") << g;
}

// The page's XML reader is no yes-man: each of these is refused.
TEST(FuzzSeeds, TheXmlReaderRefusesBrokenPages) {
  EXPECT_EQ(verifs_texte::faute_xml("<!DOCTYPE html>\n<a b=\"&amp;&#39;\">t<c/>&lt;</a>\n"), "");
  for (const char *x : {"<a><b></a></b>", "<a x=\"1\" x=\"2\"/>", "<a>&bogus;</a>", "<a>\xef\xbf\xbe</a>",
                        "<a>\x01</a>", "<a>\xff</a>", "<a b=\"<\"/>", "<a>x</a><b/>", "<a>", "text<a/>", "<a>&amp</a>"})
    EXPECT_NE(verifs_texte::faute_xml(x), "") << x;
}
