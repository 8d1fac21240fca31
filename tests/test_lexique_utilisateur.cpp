// A user lexicon: sentences decoded with forced and restricted words against an
// enumeration of every path the lexicon allows, and its file's errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "chemins.h"
#include "lexique_utilisateur.h"
#include "modele.h"

namespace {

const int N = 4;
char noms[N][2] = {"A", "B", "C", "D"};
char *tab_cat[N] = {noms[0], noms[1], noms[2], noms[3]};
const std::vector<double> kPi = {0.4, 0.3, 0.2, 0.1};
const std::vector<std::vector<double>> kA = {
    {0.1, 0.5, 0.3, 0.1}, {0.3, 0.1, 0.2, 0.4}, {0.25, 0.25, 0.4, 0.1}, {0.6, 0.1, 0.1, 0.2}};
// Emission rows; a word absent emits nothing.
const std::map<std::string, std::vector<double>> kB = {
    {"the", {0.5, 0, 0, 0}},        {"dog", {0, 0.2, 0.01, 0.3}}, {"runs", {0.05, 0.3, 0.1, 0.02}},
    {"fast", {0.1, 0.1, 0.2, 0.1}}, {"</s>", {0, 0, 0, 0.2}},     {"old", {0.2, 0.05, 0.3, 0.1}},
};

void remplit(const void *, const char *const *mots, int n, const double **lignes) {
  for (int t = 0; t < n; t++) {
    auto it = kB.find(mots[t]);
    lignes[t] = it == kB.end() ? nullptr : it->second.data();
  }
}

struct Fichier {
  std::string chemin;
  explicit Fichier(const std::string &contenu) {
    chemin = (std::filesystem::temp_directory_path() / ("lexique_" + std::to_string(getpid()) + "_" +
                                                         std::to_string(reinterpret_cast<uintptr_t>(this))))
                 .string();
    std::ofstream(chemin, std::ios::binary) << contenu;
  }
  ~Fichier() { std::filesystem::remove(chemin); }
};

modele fait_modele(std::vector<double *> *lignes_a) {
  for (const auto &l : kA) lignes_a->push_back(const_cast<double *>(l.data()));
  modele m = {};
  m.genre = &GENRE_HMM1;
  m.numero = nouveau_numero_modele();
  m.nb_cat = N;
  m.tab_cat = tab_cat;
  m.fin_phrase = "</s>";
  m.pi = const_cast<double *>(kPi.data());
  m.bigram = lignes_a->data();
  m.source = {remplit, nullptr};
  return m;
}

// Best path by enumeration over the tags each word may take: a listed
// word its tags, with the model's values there, or 1.0 at each when none is positive;
// a word no category can emit emits 1.0 everywhere.
std::vector<int> chemin_permis(const std::vector<std::string> &phrase,
                                 const std::map<std::string, std::vector<int>> &permis) {
  std::vector<std::vector<double>> e;
  for (const std::string &w : phrase) {
    auto it = kB.find(w);
    std::vector<double> b = it == kB.end() ? std::vector<double>(N, 0) : it->second;
    auto p = permis.find(w);
    if (p != permis.end()) {
      std::vector<double> r(N, 0);
      bool positif = false;
      for (int c : p->second) positif = positif || b[c] > 0;
      for (int c : p->second) r[c] = positif ? b[c] : 1.0;
      b = r;
    } else {
      bool positif = false;
      for (double v : b) positif = positif || v > 0;
      if (!positif) b.assign(N, 1.0);
    }
    e.push_back(b);
  }
  return ::meilleur_chemin(e, kPi, kA);
}

TEST(LexiqueUtilisateur, ForcedAndRestrictedWordsAgainstEnumeration) {
  std::vector<double *> lignes_a;
  modele m = fait_modele(&lignes_a);
  // dog forced to C (a small value of its own), the to B (none: 1.0), zebra (unknown) to
  // D; runs restricted to A or C, old to B or D.
  Fichier f("dog C\n  the\tB \r\n\nzebra D\nruns A C\nold B D\n");
  const std::map<std::string, std::vector<int>> permis = {
      {"dog", {2}}, {"the", {1}}, {"zebra", {3}}, {"runs", {0, 2}}, {"old", {1, 3}}};
  lexique_utilisateur *l = nullptr;
  erreur_donnees e = charge_lexique_utilisateur(f.chemin, &m, &l);
  ASSERT_FALSE(e) << e.message;
  applique_lexique_utilisateur(&m, l);
  espace_decodage espace;
  initialise_espace_decodage(&espace);
  const std::vector<std::string> mots = {"the", "dog", "runs", "fast", "old", "zebra", "cat"};
  for (int k = 0; k < 60; k++) {
    std::vector<std::string> phrase;
    for (int t = 0; t < 1 + k % 6; t++) phrase.push_back(mots[(k * 5 + t * 3 + k / 7) % mots.size()]);
    phrase.push_back("</s>");
    std::vector<const char *> p;
    for (const std::string &s : phrase) p.push_back(s.c_str());
    const int *codes = decode_phrase(&m, &espace, p.data(), static_cast<int>(p.size()));
    std::vector<int> obtenu(codes, codes + p.size());
    EXPECT_EQ(obtenu, chemin_permis(phrase, permis)) << k;
    for (size_t t = 0; t < phrase.size(); t++) {
      auto it = permis.find(phrase[t]);
      if (it != permis.end()) {
        EXPECT_NE(std::find(it->second.begin(), it->second.end(), obtenu[t]), it->second.end());
      }
    }
  }
  libere_espace_decodage(&espace);
  libere_lexique_utilisateur(l);
}

TEST(LexiqueUtilisateur, FileErrorsNameTheLine) {
  using namespace std::string_literals;
  struct cas_erreur {
    std::string contenu;
    std::string message;  // after "PATH:"
  };
  const cas_erreur cas[] = {
      {"dog C\nruns\n", "2: the word \"runs\" has no tag"},
      {"dog C E\n", "1: unknown tag \"E\""},
      {"dog C\n\ndog B\n", "3: the word \"dog\" is listed already, on line 1"},
      {"</s> A\n", "1: \"</s>\" is the sentence frame"},
      {"dog C\nru\0ns B\n"s, "2: the line holds a NUL byte: \"ru\""},
      {"dog c\n", "1: unknown tag \"c\""},
  };
  std::vector<double *> lignes_a;
  modele m = fait_modele(&lignes_a);
  for (const cas_erreur &c : cas) {
    Fichier f(c.contenu);
    lexique_utilisateur *l = nullptr;
    erreur_donnees e = charge_lexique_utilisateur(f.chemin, &m, &l);
    EXPECT_EQ(e.statut, 1);
    EXPECT_EQ(e.message, f.chemin + ":" + c.message);
    EXPECT_EQ(l, nullptr);
  }
  // A stream of NUL bytes is refused at its first byte, not read to its end.
  lexique_utilisateur *l = nullptr;
  erreur_donnees e = charge_lexique_utilisateur("/dev/zero", &m, &l);
  EXPECT_EQ(e.message, "/dev/zero:1: the line holds a NUL byte: \"\"");
  EXPECT_EQ(l, nullptr);
  e = charge_lexique_utilisateur("/nonexistent/lexicon", &m, &l);
  EXPECT_EQ(e.statut, 1);
  EXPECT_EQ(e.message, "/nonexistent/lexicon: No such file or directory");
}

}  // namespace
