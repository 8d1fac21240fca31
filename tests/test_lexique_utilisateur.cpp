// A user lexicon: sentences decoded with forced and restricted words against an
// enumeration of every path the lexicon allows, and its file's errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "chemins.h"
#include "enumeration_perceptron.h"
#include "genre_perceptron.h"
#include "lexique_utilisateur.h"
#include "modele_comptes.h"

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

// The model over the tables of kA and kPi, its tables_comptes in *t.
modele fait_modele(std::vector<double *> *lignes_a, tables_comptes *t) {
  for (const auto &l : kA) lignes_a->push_back(const_cast<double *>(l.data()));
  modele m = {};
  m.genre = &GENRE_HMM1;
  m.numero = nouveau_numero_modele();
  m.nb_cat = N;
  m.tab_cat = tab_cat;
  m.fin_phrase = "</s>";
  *t = {};
  t->pi = const_cast<double *>(kPi.data());
  t->bigram = lignes_a->data();
  m.donnees = t;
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
  tables_comptes tables;
  modele m = fait_modele(&lignes_a, &tables);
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
      // A no-break space or a byte order mark inside a line is no separator: shown as such.
      {"dog\xc2\xa0" "C\n", "1: the word \"dog\\u00a0C\" has no tag (only blanks and tabs separate the fields)"},
      {"dog C\xc2\xa0\n", "1: unknown tag \"C\\u00a0\" (only blanks and tabs separate the fields)"},
      {"dog C\n\xef\xbb\xbfold\n", "2: the word \"\\ufeffold\" has no tag (only blanks and tabs separate the fields)"},
      {"d\x1b[31mog\n", "1: the word \"d\\x1b[31mog\" has no tag"},
      // The frame's tag, given by the model.
      {"dog D\n", "1: \"D\" is the frame's tag"},
      {"old B D\n", "1: \"D\" is the frame's tag"},
      // A line past the bound, however it ends.
      {"dog C\nold " + std::string(MAX_LIGNE_LEXIQUE, 'B') + "\n", "2: a line longer than 1048576 bytes"},
      {"dog " + std::string(MAX_LIGNE_LEXIQUE + 5, 'C'), "1: a line longer than 1048576 bytes"},
  };
  std::vector<double *> lignes_a;
  tables_comptes tables;
  modele m = fait_modele(&lignes_a, &tables);
  m.tag_cadre = tab_cat[3];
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
  // A line of exactly the bound is read, CR and LF aside.
  Fichier juste("dog " + std::string(MAX_LIGNE_LEXIQUE - 4, 'C') + "\r\n");
  e = charge_lexique_utilisateur(juste.chemin, &m, &l);
  EXPECT_EQ(e.message, juste.chemin + ":1: unknown tag \"" + std::string(MAX_LIGNE_LEXIQUE - 4, 'C') + "\"");
}

// The byte order mark that editors write at the start of a file is not part of the
// first word: its entry holds as any other.
TEST(LexiqueUtilisateur, AByteOrderMarkAtTheStartIsSkipped) {
  std::vector<double *> lignes_a;
  tables_comptes tables;
  modele m = fait_modele(&lignes_a, &tables);
  for (const std::string debut : {"", "\xef\xbb\xbf"}) {
    Fichier f(debut + "dog C\nold B\n");
    lexique_utilisateur *l = nullptr;
    erreur_donnees e = charge_lexique_utilisateur(f.chemin, &m, &l);
    ASSERT_FALSE(e) << e.message;
    contrainte_jeton c = tags_permis(l, "dog");
    ASSERT_EQ(c.n, 1);
    EXPECT_EQ(c.codes[0], 2);
    EXPECT_EQ(tags_permis(l, "\xef\xbb\xbf" "dog").n, 0);
    EXPECT_EQ(tags_permis(l, "old").n, 1);
    EXPECT_EQ(tags_permis(l, "cat").n, 0);
    libere_lexique_utilisateur(l);
  }
}

}  // namespace

// Bytes held through operator new in this process, to weigh a lexicon: each block
// carries its size in front of it.
static std::atomic<long long> octets_tenus{0};
void *operator new(size_t n) {
  void *p = std::malloc(n + 16);
  if (p == nullptr) throw std::bad_alloc();
  *static_cast<size_t *>(p) = n;
  octets_tenus += static_cast<long long>(n);
  return static_cast<char *>(p) + 16;
}
void operator delete(void *p) noexcept {
  if (p == nullptr) return;
  void *b = static_cast<char *>(p) - 16;
  octets_tenus -= static_cast<long long>(*static_cast<size_t *>(b));
  std::free(b);
}
void operator delete(void *p, size_t) noexcept { operator delete(p); }

namespace {

// A listed word costs its bytes and its codes, not a row of every tag: 20,000 words
// against 1,000 tags take less than 100 bytes each (a row would take 8,000).
TEST(LexiqueUtilisateur, AListedWordCostsItsTagsNotARowOfEveryTag) {
  const int T = 1000;
  std::vector<std::string> noms;
  std::vector<char *> tab;
  for (int t = 0; t < T; t++) noms.push_back("T" + std::to_string(t));
  for (std::string &n : noms) tab.push_back(n.data());
  modele m = {};
  m.genre = &GENRE_HMM1;
  m.nb_cat = T;
  m.tab_cat = tab.data();
  m.fin_phrase = "</s>";
  m.source = {remplit, nullptr};
  std::string texte;
  const int W = 20000;
  for (int w = 0; w < W; w++) texte += "mot" + std::to_string(w) + " T" + std::to_string(w % T) + " T" + std::to_string((w * 7) % T) + "\n";
  Fichier f(texte);
  lexique_utilisateur *l = nullptr;
  const long long avant = octets_tenus;
  erreur_donnees e = charge_lexique_utilisateur(f.chemin, &m, &l);
  const long long cout = octets_tenus - avant;
  ASSERT_FALSE(e) << e.message;
  EXPECT_LT(cout, 64LL * W) << cout / W << " bytes per word";
  contrainte_jeton c = tags_permis(l, "mot1234");
  ASSERT_EQ(c.n, 2);
  EXPECT_EQ(c.codes[0], 234);
  EXPECT_EQ(c.codes[1], (1234 * 7) % T);
  for (int w = 0; w < W; w += 97) EXPECT_GE(tags_permis(l, "mot" + std::to_string(w)).n, 1) << w;
  EXPECT_EQ(tags_permis(l, "mot20000").n, 0);
  libere_lexique_utilisateur(l);
}

}  // namespace

namespace {

// A perceptron of 4 tags whose words' own features have random weights, "the" and "of"
// limited by the dictionary to tag 0 and 1: the lexicon below lists them with tags
// outside those candidates.
modele_perceptron perceptron_aleatoire(const std::vector<std::string> &vocabulaire, uint64_t graine) {
  const int T = 4;
  std::mt19937_64 g(graine);
  std::uniform_real_distribution<float> u(-2, 2);
  modele_perceptron p;
  for (int t = 0; t < T; t++) p.tags.push_back(std::string(1, static_cast<char>('A' + t)));
  p.tag_cadre = "ZTRM";
  p.debut = "<s>";
  p.fin = "</s>";
  std::map<uint64_t, std::vector<poids_tag>> poids;
  for (const std::string &w : vocabulaire) {
    uint64_t cles[NB_TRAITS_PROPRES_MAX];
    int n = traits_propres(w, cles);
    for (int j = 0; j < n; j++)
      if (!poids.count(cles[j]))
        for (int t = 0; t < T; t++) poids[cles[j]].push_back({static_cast<uint32_t>(t), u(g)});
  }
  std::vector<uint64_t> cles;
  std::vector<uint32_t> debuts = {0};
  for (auto &[k, v] : poids) {
    cles.push_back(k);
    p.poids.insert(p.poids.end(), v.begin(), v.end());
    debuts.push_back(static_cast<uint32_t>(p.poids.size()));
  }
  p.traits = table_plages::construit(cles, debuts);
  for (int x = 0; x < (T + 1) * (T + 1); x++) p.transitions.push_back(u(g));
  p.mots = table_plages::construit({cle_mot("the"), cle_mot("of")}, std::vector<uint32_t>{0, 1, 2});
  p.tags_mots = {0, 1};
  p.libres = {0, 1, 2, 3};
  return p;
}

// The best tags by enumeration under the lexicon's rule, from the full rows of scores
// (scores_perceptron):
// a listed word keeps those of its candidates that it lists, or takes every tag it lists
// with a score of 0 when it lists none of them.
std::vector<int> meilleur_perceptron(const modele_perceptron &p, const std::vector<std::string> &phrase,
                                     const std::map<std::string, std::vector<uint16_t>> &lexique) {
  const int T = p.nb_tags(), n = static_cast<int>(phrase.size());
  std::vector<std::string_view> mots(phrase.begin(), phrase.end());
  std::vector<double> e(static_cast<size_t>(n) * T);
  scores_perceptron(p, mots.data(), n, e.data());
  std::vector<std::vector<uint16_t>> c(n);
  for (int i = 0; i < n; i++) {
    const case_table *x = p.mots.cherche(cle_mot(mots[i]));
    std::vector<uint16_t> propres = x == nullptr ? p.libres : std::vector<uint16_t>(&p.tags_mots[x->debut], &p.tags_mots[x->debut] + x->nombre);
    auto l = lexique.find(phrase[i]);
    if (l == lexique.end()) {
      c[i] = propres;
      continue;
    }
    for (uint16_t t : propres)
      if (std::find(l->second.begin(), l->second.end(), t) != l->second.end()) c[i].push_back(t);
    if (c[i].empty()) {
      c[i] = l->second;
      for (uint16_t t : c[i]) e[static_cast<size_t>(i) * T + t] = 0.0;
    }
  }
  std::vector<int> chemin;
  meilleur_par_enumeration(n, T, e, std::vector<double>(p.transitions.begin(), p.transitions.end()), c, chemin);
  return chemin;
}

// The perceptron with a lexicon whose tags lie outside the candidates of "the" and "of":
// the tags of a sentence are those of the rule, the same in a new workspace and after
// any sentences decoded before in it (they used to depend on the scores those left).
TEST(LexiqueUtilisateur, PerceptronTagsDependOnTheSentenceOnly) {
  const std::vector<std::string> vocabulaire = {"the", "of", "dog", "runs", "fast", "cat", "Paris", "old"};
  Fichier f("the C B\nof B C\nfast D\n");
  const std::map<std::string, std::vector<uint16_t>> lexique = {{"the", {1, 2}}, {"of", {1, 2}}, {"fast", {3}}};
  std::mt19937_64 g(7);
  for (uint64_t graine = 1; graine <= 6; graine++) {
    const modele_perceptron p = perceptron_aleatoire(vocabulaire, graine);
    modele *m = cree_modele_perceptron(p);
    lexique_utilisateur *l = nullptr;
    erreur_donnees e = charge_lexique_utilisateur(f.chemin, m, &l);
    ASSERT_FALSE(e) << e.message;
    applique_lexique_utilisateur(m, l);
    espace_decodage commun;
    initialise_espace_decodage(&commun);
    for (int k = 0; k < 40; k++) {
      std::vector<std::string> phrase;
      for (size_t t = 0; t < 1 + g() % 5; t++) phrase.push_back(vocabulaire[g() % vocabulaire.size()]);
      std::vector<const char *> mots = {"<s>"};
      for (const std::string &w : phrase) mots.push_back(w.c_str());
      mots.push_back("</s>");
      const std::vector<int> attendu = meilleur_perceptron(p, phrase, lexique);
      espace_decodage neuf;
      initialise_espace_decodage(&neuf);
      const int *a = decode_phrase(m, &neuf, mots.data(), static_cast<int>(mots.size()));
      const int *b = decode_phrase(m, &commun, mots.data(), static_cast<int>(mots.size()));
      for (size_t i = 0; i < phrase.size(); i++) {
        EXPECT_EQ(a[i + 1], attendu[i]) << graine << " " << k << " " << i;
        EXPECT_EQ(b[i + 1], attendu[i]) << graine << " " << k << " " << i;
      }
      EXPECT_EQ(a[0], 4);
      EXPECT_EQ(b[mots.size() - 1], 4);
      libere_espace_decodage(&neuf);
    }
    libere_espace_decodage(&commun);
    libere_modele(m);
    libere_lexique_utilisateur(l);
  }
}

}  // namespace

namespace {

// The perceptron's frame's tag (code T, after the model's tags) is no word's: a lexicon
// naming it is refused, and a constraint holding it alone leaves the word its own tags.
TEST(LexiqueUtilisateur, ThePerceptronsFrameTagIsNoWordsTag) {
  const std::vector<std::string> vocabulaire = {"the", "dog", "runs"};
  modele *m = cree_modele_perceptron(perceptron_aleatoire(vocabulaire, 3));
  ASSERT_STREQ(m->tag_cadre, "ZTRM");
  for (const std::string contenu : {"dog ZTRM\n", "the A\ndog B ZTRM\n"}) {
    Fichier f(contenu);
    lexique_utilisateur *l = nullptr;
    erreur_donnees e = charge_lexique_utilisateur(f.chemin, m, &l);
    EXPECT_EQ(e.message, f.chemin + ":" + (contenu[0] == 'd' ? "1" : "2") + ": \"ZTRM\" is the frame's tag");
    EXPECT_EQ(l, nullptr);
  }
  const char *phrase[] = {"<s>", "the", "dog", "runs", "</s>"};
  const uint16_t cadre[] = {4}, b[] = {1};
  espace_decodage e;
  initialise_espace_decodage(&e);
  const int *libres = decode_phrase(m, &e, phrase, 5);
  const std::vector<int> attendu(libres, libres + 5);
  for (int i = 1; i <= 3; i++) {
    std::vector<contrainte_jeton> c(5, contrainte_jeton{nullptr, 0});
    c[static_cast<size_t>(i)] = {cadre, 1};
    const int *codes = m->genre->decode(m, &e, phrase, 5, c.data());
    EXPECT_EQ(std::vector<int>(codes, codes + 5), attendu) << i;
    c[static_cast<size_t>(i)] = {b, 1};
    EXPECT_EQ(m->genre->decode(m, &e, phrase, 5, c.data())[i], 1) << i;
  }
  libere_espace_decodage(&e);
  libere_modele(m);
}

}  // namespace
