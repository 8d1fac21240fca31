// Models found by name along the model path (etiquette --model NAME, --models, the default
// model, the C interface) and the models that entraine --update keeps while current.
// The tools are copied into a scratch installation (D/bin beside D/share/etiquette/models)
// so that the folder found from the executable is one the test controls.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "chemins_modeles.h"
#include "etiquette.h"
#include "fichier_modele.h"
#include "harness.h"
#include "provenance.h"

namespace {

namespace fs = std::filesystem;

std::string q(const std::string &s) { return "'" + s + "'"; }

void ecrit(const std::string &chemin, const std::string &contenu) {
  std::ofstream f(chemin, std::ios::binary);
  f << contenu;
}

// A small tagged corpus, in the slash format.
std::string corpus() { return lit_fichier(fixture("corpus_formats/mini.slash")); }

// A scratch installation: D/bin/etiquette and D/bin/entraine copied from the build, the
// models folder D/share/etiquette/models, a corpus, and a shell that runs the tools in
// D/travail with ETIQUETTE_MODELS as the test sets it (unset when empty).
struct installation {
  dossier_run d;
  std::string bin, modeles, travail, corpus;
  installation() {
    bin = d.racine + "/bin";
    modeles = d.racine + "/share/etiquette/models";
    travail = d.racine + "/travail";
    corpus = d.racine + "/corpus.txt";
    fs::create_directories(bin);
    fs::create_directories(modeles);
    fs::create_directories(travail);
    fs::copy_file(ETIQUETTE_BIN, bin + "/etiquette");
    fs::copy_file(ENTRAINE_BIN, bin + "/entraine");
    ecrit(corpus, ::corpus());
  }
  // outil's command line in D/travail, standard input from texte.
  sortie_outil lance(const std::string &outil, const std::string &arguments, const std::string &texte = "",
                     const std::string &variable = "") const {
    ecrit(d.racine + "/entree.txt", texte);
    std::string env = variable.empty() ? "env -u ETIQUETTE_MODELS " : "env ETIQUETTE_MODELS=" + q(variable) + " ";
    return lance_outil(d, "/bin/sh",
                       "-c " + q("cd " + travail + " && exec " + env + bin + "/" + outil + " " + arguments),
                       d.racine + "/entree.txt");
  }
  // A model of kind genre learnt from the corpus into chemin.
  void apprend(const std::string &genre, const std::string &chemin, const std::string &options = "") const {
    sortie_outil r = lance("entraine", "--all --format slash --type " + genre + " " + options + " " + corpus + " " +
                                           q(chemin));
    ASSERT_EQ(r.statut, 0) << r.erreurs;
  }
};

// The lines of a text.
std::vector<std::string> lignes(const std::string &s) {
  std::vector<std::string> l;
  size_t debut = 0;
  for (size_t fin; (fin = s.find('\n', debut)) != std::string::npos; debut = fin + 1) l.push_back(s.substr(debut, fin - debut));
  return l;
}

}  // namespace

TEST(ModelesNommes, FoundAlongThePathInOrder) {
  installation i;
  const std::string a = i.d.racine + "/a";
  fs::create_directories(a);
  i.apprend("hmm2", a + "/x.model");
  i.apprend("perceptron", i.modeles + "/x.model");
  i.apprend("perceptron", i.modeles + "/y.model");
  // ETIQUETTE_MODELS first (an empty entry and a missing folder skipped), then the
  // installation's folder beside the executable's.
  sortie_outil r = i.lance("etiquette", "--version --model x", "", ":" + i.d.racine + "/absent:" + a);
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_NE(r.sortie.find("model file  " + a + "/x.model\nkind        hmm2\n"), std::string::npos) << r.sortie;
  r = i.lance("etiquette", "--version --model x");
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_NE(r.sortie.find("/share/etiquette/models/x.model\nkind        perceptron\n"), std::string::npos) << r.sortie;
  // Found by name, the same tags as from the file's path.
  sortie_outil nom = i.lance("etiquette", "--model y", "The dog barks.");
  sortie_outil chemin = i.lance("etiquette", "--model " + q(i.modeles + "/y.model"), "The dog barks.");
  ASSERT_EQ(nom.statut, 0) << nom.erreurs;
  EXPECT_EQ(lignes(nom.sortie).size(), 1u) << nom.sortie;
  EXPECT_EQ(nom.sortie, chemin.sortie);
  // --models: folder by folder, the later x said to be hidden, each with its kind.
  r = i.lance("etiquette", "--models", "", a);
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  std::vector<std::string> l = lignes(r.sortie);
  const std::string installes = fs::canonical(i.modeles).string();
  ASSERT_EQ(l.size(), 3u) << r.sortie;
  EXPECT_EQ(l[0], "x\thmm2\t-\t" + a + "/x.model");
  EXPECT_EQ(l[1], "x\tperceptron\t-\t" + installes + "/x.model\thidden by the model of this name above");
  EXPECT_EQ(l[2], "y\tperceptron\t-\t" + installes + "/y.model");
}

TEST(ModelesNommes, TheDefaultModelIsBrownAndNeverAFallBack) {
  installation i;
  // No model anywhere: a message that says how to get one, status 1, nothing tagged.
  sortie_outil r = i.lance("etiquette", "", "The dog barks.");
  EXPECT_EQ(r.statut, 1);
  EXPECT_EQ(r.sortie, "");
  for (const char *attendu : {"etiquette: no model named brown", "share/etiquette/models", "make build",
                              "ETIQUETTE_MODELS", "brown.model"})
    EXPECT_NE(r.erreurs.find(attendu), std::string::npos) << attendu << "\n" << r.erreurs;
  r = i.lance("etiquette", "--model absent", "The dog barks.");
  EXPECT_EQ(r.statut, 1);
  EXPECT_NE(r.erreurs.find("no model named absent (no file absent.model in the model path: "), std::string::npos)
      << r.erreurs;
  // --models with none: an empty list, and where they were looked for.
  r = i.lance("etiquette", "--models");
  EXPECT_EQ(r.statut, 0);
  EXPECT_EQ(r.sortie, "");
  EXPECT_NE(r.erreurs.find("no model file (NAME.model) in the model path: "), std::string::npos) << r.erreurs;
  // With brown installed, no option tags with it.
  i.apprend("hmm2", i.modeles + "/brown.model");
  r = i.lance("etiquette", "", "The dog barks.");
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_EQ(r.sortie, "The/AT dog/NN barks/VBZ ./.\n");
  EXPECT_EQ(r.sortie, i.lance("etiquette", "--model " + q(i.modeles + "/brown.model"), "The dog barks.").sortie);
}

TEST(ModelesNommes, PathsStayPaths) {
  installation i;
  i.apprend("hmm2", i.modeles + "/m.model");
  i.apprend("perceptron", i.travail + "/m");
  // A file of the working folder is a path, as it always was: the perceptron one.
  sortie_outil r = i.lance("etiquette", "--version --model m");
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_NE(r.sortie.find("model file  m\nkind        perceptron\n"), std::string::npos) << r.sortie;
  // A folder of that name does not hide the model of the name.
  fs::create_directories(i.travail + "/brown");
  i.apprend("hmm2", i.modeles + "/brown.model");
  r = i.lance("etiquette", "--version --model brown");
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_NE(r.sortie.find("/share/etiquette/models/brown.model\n"), std::string::npos) << r.sortie;
  // A name with a '/' is a path, never searched; a missing one is refused as before.
  r = i.lance("etiquette", "--model ./m.model", "dog");
  EXPECT_EQ(r.statut, 1);
  EXPECT_NE(r.erreurs.find("./m.model: cannot open"), std::string::npos) << r.erreurs;
}

TEST(ModelesNommes, ListingShowsRecordedAccuracyAndBadFiles) {
  installation i;
  i.apprend("perceptron", i.modeles + "/p.model", "--update");
  ecrit(i.modeles + "/casse.model", "not a model");
  ecrit(i.modeles + "/autre.txt", "ignored: no .model suffix");
  sortie_outil r = i.lance("etiquette", "--models");
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  std::vector<std::string> l = lignes(r.sortie);
  ASSERT_EQ(l.size(), 2u) << r.sortie;
  EXPECT_EQ(l[0].rfind("casse\t-\t-\t", 0), 0u) << l[0];
  EXPECT_NE(l[0].find("\tnot a usable model file: "), std::string::npos) << l[0];
  // The perceptron measured its passes on the held-out sentences (k % 10 == 8: none of
  // six, so nothing is recorded) or not; a hand-written accuracy section is shown.
  EXPECT_EQ(l[1].rfind("p\tperceptron\t", 0), 0u) << l[1];
  std::vector<section_modele> sections = {{"x", "y"}, {SECTION_PRECISION, "held-out 91.50 % (12 sentences)"}};
  ASSERT_EQ(ecrit_fichier_modele(i.modeles + "/q.model", "hmm2", sections), "");
  r = i.lance("etiquette", "--models");
  l = lignes(r.sortie);
  ASSERT_EQ(l.size(), 3u) << r.sortie;
  EXPECT_EQ(l[2].rfind("q\thmm2\theld-out 91.50 % (12 sentences)\t", 0), 0u) << l[2];
}

TEST(EntraineUpdate, KeepsACurrentModelAndRelearnsAChangedOne) {
  installation i;
  const std::string m = i.d.racine + "/m.model";
  sortie_outil r = i.lance("entraine", "--update --type hmm2 --format slash " + i.corpus + " " + m);
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_NE(r.sortie.find(m + " written in "), std::string::npos) << r.sortie;
  const std::string octets = lit_fichier(m);
  fichier_modele f;
  ASSERT_EQ(charge_fichier_modele(m, f), "");
  const std::string provenance = texte_section(f, SECTION_PROVENANCE);
  EXPECT_EQ(provenance.rfind("corpus ", 0), 0u) << provenance;
  EXPECT_NE(provenance.find("; trainer hmm2 sources "), std::string::npos) << provenance;
  EXPECT_NE(provenance.find("; options --type hmm2 --format slash"), std::string::npos) << provenance;
  // Same sentences, same trainer, same options: kept, whatever the file's times.
  r = i.lance("entraine", "--update --type hmm2 --format slash " + i.corpus + " " + m);
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_EQ(r.sortie, m + " is up to date (" + provenance + ")\n");
  EXPECT_EQ(lit_fichier(m), octets);
  // The same sentences read from another file are the same corpus.
  const std::string copie = i.d.racine + "/copie.txt";
  ecrit(copie, corpus());
  r = i.lance("entraine", "--update --type hmm2 --format slash " + copie + " " + m);
  EXPECT_NE(r.sortie.find(" is up to date ("), std::string::npos) << r.sortie;
  // Each change that shapes the model relearns it: a sentence, an option, the kind.
  struct cas {
    std::string corpus, options;
  } cas_[] = {{corpus() + "\nCats/NNS run/VB ./.\n", "--type hmm2"},
              {corpus(), "--type hmm2 --all"},
              {corpus(), "--type perceptron"},
              {corpus(), "--type perceptron --seed 2"}};
  std::string avant = octets;
  for (const cas &c : cas_) {
    ecrit(copie, c.corpus);
    r = i.lance("entraine", "--update --format slash " + c.options + " " + copie + " " + m);
    ASSERT_EQ(r.statut, 0) << r.erreurs;
    EXPECT_NE(r.sortie.find(" written in "), std::string::npos) << c.options << "\n" << r.sortie;
    EXPECT_NE(lit_fichier(m), avant) << c.options;
    avant = lit_fichier(m);
    r = i.lance("entraine", "--update --format slash " + c.options + " " + copie + " " + m);
    EXPECT_NE(r.sortie.find(" is up to date ("), std::string::npos) << c.options << "\n" << r.sortie;
  }
  // A damaged file is learnt again.
  std::string abime = lit_fichier(m);
  abime[abime.size() - 1] ^= 1;
  ecrit(m, abime);
  r = i.lance("entraine", "--update --format slash --type perceptron --seed 2 " + copie + " " + m);
  EXPECT_NE(r.sortie.find(" written in "), std::string::npos) << r.sortie;
  EXPECT_EQ(lit_fichier(m), avant);
}

TEST(EntraineUpdate, WithoutItTheFileRecordsNoProvenance) {
  installation i;
  const std::string a = i.d.racine + "/a.model", b = i.d.racine + "/b.model";
  i.apprend("hmm2", a);
  i.apprend("hmm2", b, "--update");
  fichier_modele fa, fb;
  ASSERT_EQ(charge_fichier_modele(a, fa), "");
  ASSERT_EQ(charge_fichier_modele(b, fb), "");
  EXPECT_EQ(fa.trouve(SECTION_PROVENANCE), nullptr);
  EXPECT_NE(fb.trouve(SECTION_PROVENANCE), nullptr);
  // The model's own sections are the same bytes.
  ASSERT_EQ(fa.sections.size() + 1, fb.sections.size());
  for (size_t k = 0; k < fa.sections.size(); k++) {
    EXPECT_EQ(fa.sections[k].nom, fb.sections[k].nom);
    EXPECT_EQ(fa.sections[k].octets, fb.sections[k].octets) << fa.sections[k].nom;
  }
  // A plain run over a current --update file learns and writes it without provenance.
  i.apprend("hmm2", b);
  EXPECT_EQ(lit_fichier(b), lit_fichier(a));
}

TEST(Provenance, CurrentOnlyForTheSameRecord) {
  dossier_run d;
  const std::string m = d.racine + "/m.model";
  const std::string p = texte_provenance(0x0123456789abcdefull, "hmm2", "sources 00", "--type hmm2");
  EXPECT_EQ(p, "corpus 0123456789abcdef; trainer hmm2 sources 00; options --type hmm2");
  EXPECT_FALSE(modele_a_jour(m, p));  // missing
  ASSERT_EQ(ecrit_fichier_modele(m, "hmm2", {{"x", "1"}, {SECTION_PROVENANCE, p}}), "");
  EXPECT_TRUE(modele_a_jour(m, p));
  // Another trainer version, corpus or options is not current.
  EXPECT_FALSE(modele_a_jour(m, texte_provenance(0x0123456789abcdefull, "hmm2", "sources 01", "--type hmm2")));
  EXPECT_FALSE(modele_a_jour(m, texte_provenance(0x0123456789abcdeeull, "hmm2", "sources 00", "--type hmm2")));
  EXPECT_FALSE(modele_a_jour(m, p + " --all"));
  // The corpus checksum tells sentences apart however their words are cut.
  std::vector<phrase_apprise> un = {{{"a", "B"}, {"c", "D"}}}, deux = {{{"a", "B"}}, {{"c", "D"}}},
                              trois = {{{"aB", ""}, {"c", "D"}}};
  EXPECT_NE(somme_phrases(un), somme_phrases(deux));
  EXPECT_NE(somme_phrases(un), somme_phrases(trois));
  EXPECT_EQ(somme_phrases(un), somme_phrases({{{"a", "B"}, {"c", "D"}}}));
}

// The C interface searches as the tools do, the caller's own folders after
// ETIQUETTE_MODELS; the test sets the variable in its own process.
TEST(ApiModelesNommes, FindsListsAndLoadsByName) {
  installation i;
  const std::string a = i.d.racine + "/a", propre = i.d.racine + "/propre";
  fs::create_directories(a);
  fs::create_directories(propre);
  i.apprend("hmm2", a + "/x.model");
  i.apprend("perceptron", propre + "/x.model");
  i.apprend("perceptron", propre + "/modele-de-test-propre.model");
  const char *avant = getenv("ETIQUETTE_MODELS");
  const std::string sauve = avant != nullptr ? avant : "";
  setenv("ETIQUETTE_MODELS", a.c_str(), 1);
  EXPECT_STREQ(etq_version(), ETIQUETEUR_VERSION);
  EXPECT_STREQ(etq_modele_par_defaut(), "brown");
  char *chemin = nullptr;
  etq_erreur e;
  ASSERT_EQ(etq_chemin_modeles(propre.c_str(), &chemin, &e), ETQ_OK);
  EXPECT_EQ(std::string(chemin).rfind(a + ":" + propre + ":", 0), 0u) << chemin;
  etq_libere_chaine(chemin);
  chemin = nullptr;
  ASSERT_EQ(etq_trouve_modele("x", propre.c_str(), &chemin, &e), ETQ_OK) << e.message;
  EXPECT_EQ(std::string(chemin), a + "/x.model");
  etq_libere_chaine(chemin);
  chemin = nullptr;
  ASSERT_EQ(etq_trouve_modele("modele-de-test-propre", propre.c_str(), &chemin, &e), ETQ_OK) << e.message;
  EXPECT_EQ(std::string(chemin), propre + "/modele-de-test-propre.model");
  etq_libere_chaine(chemin);
  chemin = nullptr;
  EXPECT_EQ(etq_trouve_modele("modele-de-test-propre", nullptr, &chemin, &e), ETQ_FICHIER_ABSENT);
  EXPECT_EQ(chemin, nullptr);
  EXPECT_NE(std::string(e.message).find("no model named modele-de-test-propre"), std::string::npos) << e.message;
  // A path is returned as given, not opened.
  ASSERT_EQ(etq_trouve_modele("./absent.model", nullptr, &chemin, &e), ETQ_OK);
  EXPECT_STREQ(chemin, "./absent.model");
  etq_libere_chaine(chemin);
  etq_liste_modeles *liste = nullptr;
  ASSERT_EQ(etq_repertorie_modeles(propre.c_str(), &liste, &e), ETQ_OK);
  ASSERT_GE(liste->nb, 3u);
  EXPECT_STREQ(liste->modeles[0].nom, "x");
  EXPECT_STREQ(liste->modeles[0].genre, "hmm2");
  EXPECT_EQ(liste->modeles[0].masque, 0);
  EXPECT_STREQ(liste->modeles[1].nom, "modele-de-test-propre");
  EXPECT_STREQ(liste->modeles[2].nom, "x");
  EXPECT_EQ(liste->modeles[2].masque, 1);
  EXPECT_STREQ(liste->modeles[2].erreur, "");
  etq_libere_liste_modeles(liste);
  etq_modele *m = nullptr;
  ASSERT_EQ(etq_charge_modele_nomme("x", &m, &e), ETQ_OK) << e.message;
  EXPECT_STREQ(etq_genre(m), "hmm2");
  etq_libere_modele(m);
  m = nullptr;
  EXPECT_EQ(etq_charge_modele_nomme("modele-de-test-absent", &m, &e), ETQ_FICHIER_ABSENT);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(etq_trouve_modele("x", nullptr, nullptr, &e), ETQ_ARGUMENT);
  if (avant != nullptr) setenv("ETIQUETTE_MODELS", sauve.c_str(), 1);
  else unsetenv("ETIQUETTE_MODELS");
}
