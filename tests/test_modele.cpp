// The model type: the model from counts of a data folder, its reports, its errors as
// values, and the one decoding entry (one workspace over several models, two models
// decoded on two threads at once).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "chemins.h"
#include "etiquetage.h"
#include "harness.h"
#include "modele_comptes.h"
#include "sdg_ht.h"

namespace {

// A data folder of the given files, removed with the object.
struct Dossier {
  std::string chemin;
  explicit Dossier(const std::map<std::string, std::string> &fichiers) {
    char modele_chemin[] = "/tmp/test_modele-XXXXXX";
    chemin = mkdtemp(modele_chemin);
    for (const auto &[nom, contenu] : fichiers) std::ofstream(chemin + "/" + nom, std::ios::binary) << contenu;
  }
  ~Dossier() { std::filesystem::remove_all(chemin); }
};

// Three tags and a frame; counts chosen so that every probability is a short binary
// fraction, the references below are then exact.
const std::map<std::string, std::string> kComptes = {
    {"brown.tagset", "ZTRM\nAT\nNN\nVB\n"},
    {"dico", "2 <s> ZTRM\n2 </s> ZTRM\n3 the AT\n1 a AT\n2 dog NN\n1 runs NN\n1 runs VB\n2 barks VB\n1 dog VB\n"},
    {"brown.train.2g", "2 ZTRM AT\n2 ZTRM ZTRM\n3 AT NN\n1 AT VB\n2 NN VB\n1 NN ZTRM\n1 NN NN\n3 VB ZTRM\n1 VB AT\n"},
};

// The counts above, by hand: lexicon cells by word and code, tag-bigram cells.
const std::map<std::string, std::vector<double>> kDico = {
    {"<s>", {2, 0, 0, 0}}, {"</s>", {2, 0, 0, 0}}, {"the", {0, 3, 0, 0}},  {"a", {0, 1, 0, 0}},
    {"dog", {0, 0, 2, 1}}, {"runs", {0, 0, 1, 1}}, {"barks", {0, 0, 0, 2}},
};
const std::vector<std::vector<double>> kBigram = {{2, 2, 0, 0}, {0, 0, 3, 1}, {1, 0, 1, 2}, {3, 1, 0, 0}};

// The normalised model of kDico and kBigram, as the references read it.
struct Reference {
  std::vector<double> pi;
  std::vector<std::vector<double>> a;
  std::map<std::string, std::vector<double>> b;
  Reference() {
    int n = 4;
    pi.assign(n, 1.0 / n);
    for (const auto &ligne : kBigram) {
      double total = 0;
      for (double v : ligne) total += v;
      std::vector<double> p;
      for (double v : ligne) p.push_back(v / total);
      a.push_back(p);
    }
    std::vector<double> total(n, 0);
    for (const auto &[mot, l] : kDico)
      for (int j = 0; j < n; j++) total[j] += l[j];
    for (const auto &[mot, l] : kDico) {
      std::vector<double> p;
      for (int j = 0; j < n; j++) p.push_back(l[j] / total[j]);
      b[mot] = p;
    }
  }
  std::vector<std::vector<double>> emissions(const std::vector<std::string> &phrase) const {
    std::vector<std::vector<double>> e;
    for (const std::string &m : phrase) {
      auto it = b.find(m);
      bool emet = false;
      if (it != b.end())
        for (double v : it->second) emet = emet || v > 0;
      e.push_back(emet ? it->second : std::vector<double>(4, 1.0));
    }
    return e;
  }
};

modele *cree(const Dossier &d, const rapports_modele *r = nullptr) {
  modele *m = nullptr;
  erreur_donnees erreur = cree_modele_comptes(d.chemin, r, &m);
  EXPECT_FALSE(erreur) << erreur.message;
  return m;
}

std::vector<int> decode(const modele *m, espace_decodage *e, const std::vector<std::string> &phrase) {
  std::vector<const char *> mots;
  for (const std::string &s : phrase) mots.push_back(s.c_str());
  const int *c = decode_phrase(m, e, mots.data(), static_cast<int>(mots.size()));
  return std::vector<int>(c, c + mots.size());
}

}  // namespace

TEST(ModelFromCounts, TablesAreTheNormalisedCountsAndBuildingPrintsNothing) {
  Dossier d(kComptes);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  modele *m = cree(d);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_NE(m, nullptr);
  Reference ref;
  ASSERT_EQ(m->nb_cat, 4);
  const std::vector<std::string> noms = {"ZTRM", "AT", "NN", "VB"};
  for (int c = 0; c < 4; c++) {
    EXPECT_EQ(m->tab_cat[c], noms[c]);
    EXPECT_EQ(tables_de(m)->pi[c], 0.25);
    for (int j = 0; j < 4; j++) EXPECT_EQ(tables_de(m)->bigram[c][j], ref.a[c][j]) << c << " -> " << j;
  }
  for (const auto &[mot, p] : ref.b) {
    const double *ligne = static_cast<const double *>(sdg_ht_recherche(tables_de(m)->dico_ht, mot.c_str()));
    ASSERT_NE(ligne, nullptr) << mot;
    for (int j = 0; j < 4; j++) EXPECT_EQ(ligne[j], p[j]) << mot << " " << j;
  }
  EXPECT_STREQ(m->debut_phrase, "<s>");
  EXPECT_STREQ(m->fin_phrase, "</s>");
  EXPECT_EQ(m->genre, &GENRE_HMM1);
  libere_modele(m);
}

// A lexicon without "<s>": the frame has no opening token.
TEST(ModelFromCounts, FrameOpensOnlyWhenTheLexiconHoldsTheOpeningToken) {
  std::map<std::string, std::string> fichiers = kComptes;
  fichiers["dico"] = "2 </s> ZTRM\n3 the AT\n";
  Dossier d(fichiers);
  modele *m = cree(d);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->debut_phrase, nullptr);
  EXPECT_STREQ(m->fin_phrase, "</s>");
  libere_modele(m);
}

// Each report sees the table as it stands at its step: counts, then probabilities.
TEST(ModelFromCounts, ReportsSeeEachTableAtItsStep) {
  Dossier d(kComptes);
  std::vector<std::string> vus;
  struct Note {
    static void ajoute(const char *quoi, const modele *m, void *c) {
      std::string s = quoi;
      if (tables_de(m)->dico_ht != nullptr)
        s += " the=" + std::to_string(static_cast<const double *>(sdg_ht_recherche(tables_de(m)->dico_ht, "the"))[1]);
      if (tables_de(m)->bigram != nullptr) s += " AT>NN=" + std::to_string(tables_de(m)->bigram[1][2]);
      static_cast<std::vector<std::string> *>(c)->push_back(s + " " + std::to_string(m->nb_cat));
    }
  };
  rapports_modele r = {[](const modele *m, void *c) { Note::ajoute("categories", m, c); },
                       [](const modele *m, void *c) { Note::ajoute("comptes_dico", m, c); },
                       [](const modele *m, const double *totaux, void *c) {
                         // The totals are those of the counts: "the" 3 of AT's 4.
                         Note::ajoute(("totaux_dico AT=" + std::to_string(totaux[1])).c_str(), m, c);
                       },
                       [](const modele *m, void *c) { Note::ajoute("probas_dico", m, c); },
                       [](const modele *m, void *c) { Note::ajoute("comptes_bigram", m, c); },
                       [](const modele *m, void *c) { Note::ajoute("probas_bigram", m, c); }, &vus};
  modele *m = cree(d, &r);
  ASSERT_NE(m, nullptr);
  const std::vector<std::string> attendu = {
      "categories 4",
      "comptes_dico the=3.000000 4",
      "totaux_dico AT=4.000000 the=3.000000 4",
      "probas_dico the=0.750000 4",
      "comptes_bigram the=0.750000 AT>NN=3.000000 4",
      "probas_bigram the=0.750000 AT>NN=0.750000 4",
  };
  EXPECT_EQ(vus, attendu);
  libere_modele(m);
}

// A tag set without any category is an error value: nothing printed, no model, the
// message and status the program gives it.
TEST(ModelFromCounts, EmptyTagSetIsReturnedAsAnError) {
  for (const char *tags : {"", "\n\n\r\n", "no line feed"}) {
    std::map<std::string, std::string> fichiers = kComptes;
    fichiers["brown.tagset"] = tags;
    Dossier d(fichiers);
    modele *m = reinterpret_cast<modele *>(1);
    testing::internal::CaptureStdout();
    erreur_donnees erreur = cree_modele_comptes(d.chemin, nullptr, &m);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(erreur);
    EXPECT_EQ(erreur.statut, 255);
    EXPECT_EQ(erreur.sortie, "");
    EXPECT_EQ(erreur.message, d.chemin + "/brown.tagset: the tag set holds no category");
    EXPECT_EQ(m, nullptr);
  }
}

// The decoding entry gives the enumeration's best path, framed or not, known and
// unknown words alike.
TEST(DecodingEntry, GivesTheBestPathOfTheModelFromCounts) {
  Dossier d(kComptes);
  modele *m = cree(d);
  ASSERT_NE(m, nullptr);
  Reference ref;
  const std::vector<std::vector<std::string>> phrases = {
      {"<s>", "the", "dog", "barks", "</s>"}, {"<s>", "a", "dog", "runs", "</s>"},
      {"the", "runs", "dog", "</s>"},         {"<s>", "the", "zebra", "barks", "</s>"},
      {"dog"},                                {"<s>", "the", "dog", "dog", "runs", "barks", "</s>"},
  };
  espace_decodage e;
  initialise_espace_decodage(&e);
  for (const auto &p : phrases) {
    std::vector<int> attendu = meilleur_chemin(ref.emissions(p), ref.pi, ref.a);
    EXPECT_EQ(decode(m, &e, p), attendu) << p[1];
  }
  libere_espace_decodage(&e);
  libere_modele(m);
}

// One workspace decodes two models, in turn, whose emission rows lie at the same
// address (one buffer, rewritten between them) and that have as many categories: the
// entry must forget what the workspace remembers of the first model's rows.
TEST(DecodingEntry, OneWorkspaceOverTwoModelsWhoseRowsShareAnAddress) {
  static double ligne[3];
  struct Hmm {
    std::vector<double> pi;
    std::vector<std::vector<double>> a;
    std::vector<double> b;
  };
  const std::vector<Hmm> hmms = {
      {{0.5, 0.25, 0.25}, {{0.5, 0.25, 0.25}, {0.25, 0.5, 0.25}, {0.25, 0.25, 0.5}}, {0.5, 0, 0.25}},
      {{0.25, 0.5, 0.25}, {{0.25, 0.5, 0.25}, {0.125, 0.75, 0.125}, {0.5, 0.25, 0.25}}, {0.125, 0.5, 0}},
  };
  source_emissions source = {[](const void *, const char *const *, int n, const double **lignes) {
                               for (int t = 0; t < n; t++) lignes[t] = ligne;
                             },
                             nullptr};
  espace_decodage e;
  initialise_espace_decodage(&e);
  char noms[3][2] = {"A", "B", "C"};
  char *tab_cat[3] = {noms[0], noms[1], noms[2]};
  for (const Hmm &h : hmms) {
    std::vector<double *> a;
    for (const auto &l : h.a) a.push_back(const_cast<double *>(l.data()));
    modele m = {};
    m.genre = &GENRE_HMM1;
    m.numero = nouveau_numero_modele();
    m.nb_cat = 3;
    m.tab_cat = tab_cat;
    tables_comptes tables = {};
    tables.pi = const_cast<double *>(h.pi.data());
    tables.bigram = a.data();
    m.donnees = &tables;
    m.source = source;
    for (int j = 0; j < 3; j++) ligne[j] = h.b[j];
    const std::vector<std::string> p(5, "w");
    std::vector<int> attendu = meilleur_chemin(std::vector<std::vector<double>>(5, h.b), h.pi, h.a);
    for (int fois = 0; fois < 2; fois++) EXPECT_EQ(decode(&m, &e, p), attendu) << "sentence " << fois;
  }
  libere_espace_decodage(&e);
}

// Two different models tag two texts at once, on two threads of one process, each
// tagging stage with decoding threads of its own: each result is its single-threaded one.
TEST(DecodingEntry, TwoModelsDecodeOnTwoThreadsAtOnce) {
  std::map<std::string, std::string> autres = kComptes;
  autres["brown.tagset"] = "ZTRM\nNN\nVB\nAT\nJJ\n";
  autres["dico"] += "4 big JJ\n1 dog JJ\n";
  autres["brown.train.2g"] += "2 AT JJ\n3 JJ NN\n1 JJ JJ\n";
  Dossier d1(kComptes), d2(autres);
  modele *m1 = cree(d1), *m2 = cree(d2);
  ASSERT_NE(m1, nullptr);
  ASSERT_NE(m2, nullptr);
  std::string texte;
  const std::vector<std::string> mots = {"the", "dog", "big", "runs", "barks", "a", "zebra", "dog"};
  for (int k = 0; k < 40000; k++) texte += mots[(k * 7 + k / 5) % mots.size()] + (k % 9 == 8 ? " </s>\n" : " ");
  auto etiquette = [&texte](const modele *m, int fils) {
    FILE *in = tmpfile(), *out = tmpfile(), *console = fopen("/dev/null", "w");
    fwrite(texte.data(), 1, texte.size(), in);
    rewind(in);
    EXPECT_TRUE(etiquette_texte(in, "test", out, console, static_cast<long long>(texte.size()), m, fils));
    std::string r;
    rewind(out);
    char tampon[65536];
    size_t lus;
    while ((lus = fread(tampon, 1, sizeof tampon, out)) > 0) r.append(tampon, lus);
    fclose(in);
    fclose(out);
    fclose(console);
    return r;
  };
  const std::string seul1 = etiquette(m1, 1), seul2 = etiquette(m2, 1);
  EXPECT_NE(seul1, seul2);
  std::string r1, r2;
  std::thread f1([&] { r1 = etiquette(m1, 3); });
  std::thread f2([&] { r2 = etiquette(m2, 3); });
  f1.join();
  f2.join();
  EXPECT_TRUE(r1 == seul1);
  EXPECT_TRUE(r2 == seul2);
  libere_modele(m1);
  libere_modele(m2);
}

// A bad data folder: the maker returns the readers' error to its caller (the process
// goes on), and etiqueteur, given the same files, prints that very error and ends with
// its status after the reports of the tables read before it.
TEST(ModelFromCounts, AReadersErrorIsReturnedAndTheProgramPrintsIt) {
  struct Cas {
    const char *fichier;
    const char *contenu;  // the file's new bytes (null: the file removed)
    size_t taille;
    std::string sortie, message;    // the error's, with the folder written DATA
  } cas[] = {
      {"dico", "2 the AT\n1 dog XYZ\n", 19, "", "DATA/dico:2: tag is not in the tag set: \"XYZ\""},
      {"brown.train.2g", "2 ZTRM AT\n-1 AT NN\n", 19, "", "DATA/brown.train.2g:2: count is negative: \"-1\""},
      {"brown.tagset", "ZTRM\nA\0T\n", 9, "", "DATA/brown.tagset:2: tag holds a NUL byte: \"A\\0\""},
      {"dico", nullptr, 0, "Imposible d'ouvrir DATA/dico\n", "fopen: No such file or directory"},
      {"brown.tagset", "\n", 1, "", "DATA/brown.tagset: the tag set holds no category"},
  };
  for (const Cas &c : cas) {
    SCOPED_TRACE(std::string(c.fichier) + ": " + c.message);
    dossier_run d;
    for (const auto &[nom, contenu] : kComptes) d.ecrit(nom, contenu);
    if (c.contenu == nullptr)
      std::filesystem::remove(d.data() + "/" + c.fichier);
    else
      d.ecrit(c.fichier, std::string(c.contenu, c.taille));
    auto remplace = [](std::string s, const std::string &dossier) {
      for (size_t p; (p = s.find("DATA")) != std::string::npos;) s.replace(p, 4, dossier);
      return s;
    };
    modele *m = reinterpret_cast<modele *>(1);
    testing::internal::CaptureStdout();
    erreur_donnees e = cree_modele_comptes(d.data(), nullptr, &m);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(e.statut, 255);
    EXPECT_EQ(e.sortie, remplace(c.sortie, d.data()));
    EXPECT_EQ(e.message, remplace(c.message, d.data()));
    // The maker for tagging refuses the same files with the same error.
    erreur_donnees e2 = cree_modele_comptes_etiquetage(d.data(), &m);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(e2.statut, e.statut);
    EXPECT_EQ(e2.sortie, e.sortie);
    EXPECT_EQ(e2.message, e.message);

    d.ecrit("app_seul", "");
    d.ecrit("test", "the dog </s>\n");
    resultat_run r = d.lance();
    EXPECT_EQ(r.statut, e.statut);
    EXPECT_EQ(r.erreurs, remplace(c.message, "../data") + "\n");
    const std::string sortie = remplace(c.sortie, "../data");
    ASSERT_GE(r.sortie.size(), sortie.size());
    EXPECT_EQ(r.sortie.substr(r.sortie.size() - sortie.size()), sortie);
  }
}
