// Tag set, lexicon and transition table, read from small files written by each test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bigram.h"
#include "cat.h"
#include "dico.h"

namespace {

// A file in a scratch folder, removed with the object.
struct fichier_temp {
  std::string chemin;
  explicit fichier_temp(const std::string &contenu) {
    static int numero = 0;
    chemin = (std::filesystem::temp_directory_path() /
              ("tables-" + std::to_string(getpid()) + "-" + std::to_string(numero++)))
                 .string();
    std::ofstream(chemin, std::ios::binary) << contenu;
  }
  ~fichier_temp() { std::filesystem::remove(chemin); }
};

sdg_ht *charge_categories(const std::string &contenu, int *nb_cat) {
  fichier_temp f(contenu);
  return lire_fichier_codes(f.chemin.c_str(), nb_cat);
}

std::vector<std::string> noms(sdg_ht *cat_ht, int nb_cat) {
  char **tab = sdg_ht_allcat(cat_ht, nb_cat);
  std::vector<std::string> v(tab, tab + nb_cat);
  free(tab);
  return v;
}

// Tables made by a test, freed at its end.
struct tables_a_liberer {
  std::vector<sdg_ht *> tables;
  std::vector<std::pair<double **, int>> bigrams;
  sdg_ht *garde(sdg_ht *t) { tables.push_back(t); return t; }
  double **garde(double **t, int n) { bigrams.push_back({t, n}); return t; }
  ~tables_a_liberer() {
    for (sdg_ht *t : tables) libere_table_modele(t);
    for (auto [t, n] : bigrams) libere_bigram(t, n);
  }
};

}  // namespace

TEST(TagSet, LinesGiveCodesInFileOrder) {
  struct cas {
    const char *contenu;
    std::vector<std::string> attendus;
  } table[] = {
      {"A\nB\n\nC\n", {"A", "B", "C"}},
      {"\n\nA\n\n\nB\n\n", {"A", "B"}},
      {"A\nB", {"A"}},                          // a last line without a line feed is no tag
      {"A\r\nB\r\n", {"A", "B"}},               // a carriage return that ends a line is dropped
      {"A\r\r\nB\rC\n", {"A\r", "B\rC"}},       // only that one
      {"\r\n  \nX\n", {"  ", "X"}},            // a line of a carriage return alone is empty; blanks are names
      {"", {}},
  };
  for (const cas &c : table) {
    int nb_cat = -1;
    tables_a_liberer l;
    sdg_ht *cat_ht = l.garde(charge_categories(c.contenu, &nb_cat));
    EXPECT_EQ(noms(cat_ht, nb_cat), c.attendus) << c.contenu;
    for (size_t i = 0; i < c.attendus.size(); i++) EXPECT_EQ(code_categorie(cat_ht, c.attendus[i].c_str()), int(i));
  }
}

TEST(TagSet, DuplicateNameTakesTwoCodesAndLookupFindsTheLater) {
  int nb_cat;
  tables_a_liberer l;
  sdg_ht *cat_ht = l.garde(charge_categories("A\nB\nA\n", &nb_cat));
  EXPECT_EQ(nb_cat, 3);
  EXPECT_EQ(noms(cat_ht, nb_cat), (std::vector<std::string>{"A", "B", "A"}));
  EXPECT_EQ(code_categorie(cat_ht, "A"), 2);
  EXPECT_EQ(code_categorie(cat_ht, "C"), -1);
}

TEST(TagSet, NameLongerThanAnyBufferIsKeptWhole) {
  std::string long_nom(100000, 'T');
  int nb_cat;
  tables_a_liberer l;
  sdg_ht *cat_ht = l.garde(charge_categories("AT\n" + long_nom + "\nNN\n", &nb_cat));
  EXPECT_EQ(nb_cat, 3);
  EXPECT_EQ(code_categorie(cat_ht, long_nom.c_str()), 1);
  EXPECT_EQ(noms(cat_ht, nb_cat)[1], long_nom);
}

namespace {

// Tag set X Y Z (codes 0 1 2).
struct modele_xyz : ::testing::Test {
  tables_a_liberer l;
  int nb_cat = 0;
  sdg_ht *cat_ht = l.garde(charge_categories("X\nY\nZ\n", &nb_cat));
  sdg_ht *dico(const std::string &contenu) {
    fichier_temp f(contenu);
    return l.garde(charge_dico(f.chemin.c_str(), cat_ht, nb_cat));
  }
  double **bigram(const std::string &contenu) {
    fichier_temp f(contenu);
    return l.garde(charge_bigram(f.chemin.c_str(), cat_ht, nb_cat), nb_cat);
  }
};

}  // namespace

TEST_F(modele_xyz, LexiconCountsAddUpWhateverTheLayout) {
  const char *dispositions[] = {
      "3 the X\n2 the X\n1 The X\n010 a Y\n0x10 a Z\n+1 a Z\n",
      "3 the X 2 the X 1 The X 010 a Y 0x10 a Z +1 a Z",
      "\n\n  3\tthe X\n\n\n2 the\nX 1 The X\n010 a Y\n\n0x10 a Z\n+1 a Z\n\n",
  };
  for (const char *d : dispositions) {
    sdg_ht *ht = dico(d);
    EXPECT_EQ(sdg_ht_nb_entrees(ht), 3) << d;
    EXPECT_EQ(proba_mot_cat(ht, "the", 0), 5.0);
    EXPECT_EQ(proba_mot_cat(ht, "The", 0), 1.0);  // case matters
    EXPECT_EQ(proba_mot_cat(ht, "a", 1), 8.0);
    EXPECT_EQ(proba_mot_cat(ht, "a", 2), 17.0);
    EXPECT_EQ(proba_mot_cat(ht, "absent", 0), 0.0);
    EXPECT_EQ(proba_mot_all_cat(ht, "absent"), nullptr);
  }
}

TEST_F(modele_xyz, WordsOfAnyLengthAreKeptWhole) {
  std::string mot(1000000, 'w');
  sdg_ht *ht = dico("2 " + mot + " Y\n");
  EXPECT_EQ(proba_mot_cat(ht, mot.c_str(), 1), 2.0);
}

// A lexicon of 30,000 words whose entries come back far apart: each bucket's chain must
// hold each of its words once, the most recent first entry at the head, with the sums of
// its counts. Buckets and order are recomputed here from the hash rule (h x 65599 + byte
// as a signed char, on 32 bits, unsigned remainder by 1000).
TEST_F(modele_xyz, ChainsHoldEachWordOnceMostRecentFirstEntryFirst) {
  std::mt19937 gen(3);
  std::vector<std::string> mots;
  std::set<std::string> vus;
  while (mots.size() < 30000) {
    std::string m;
    for (int k = 0, n = 1 + static_cast<int>(gen() % 8); k < n; k++) m += static_cast<char>(gen() % 4 == 0 ? 0x80 + gen() % 0x7f : 'a' + gen() % 26);
    if (vus.insert(m).second) mots.push_back(m);
  }
  struct entree {
    int cpt;
    std::string mot;
    int cat;
  };
  std::vector<entree> entrees;
  for (const std::string &m : mots)
    for (int k = 0, n = 1 + static_cast<int>(gen() % 3); k < n; k++)
      entrees.push_back({static_cast<int>(gen() % 1000), m, static_cast<int>(gen() % 3)});
  std::shuffle(entrees.begin(), entrees.end(), gen);

  std::string contenu;
  std::map<std::string, std::vector<double>> sommes;
  std::vector<std::vector<std::string>> chaines(1000);  // head first
  for (const entree &e : entrees) {
    contenu += std::to_string(e.cpt) + " " + e.mot + " " + "XYZ"[e.cat] + "\n";
    auto [it, nouveau] = sommes.emplace(e.mot, std::vector<double>(3, 0.0));
    it->second[e.cat] += e.cpt;
    if (!nouveau) continue;
    uint32_t h = 0;
    for (char c : e.mot) h = h * 65599u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    std::vector<std::string> &ch = chaines[h % 1000u];
    ch.insert(ch.begin(), e.mot);
  }
  sdg_ht *ht = dico(contenu);
  ASSERT_EQ(ht->taille, 1000);
  EXPECT_EQ(sdg_ht_nb_entrees(ht), 30000);
  for (int b = 0; b < 1000; b++) {
    std::vector<std::string> lus;
    for (sdg_lcn *m = ht->tab[b]; m != nullptr; m = m->suiv) {
      lus.push_back(m->clef);
      const double *val = static_cast<const double *>(m->val);
      EXPECT_EQ(std::vector<double>(val, val + 3), sommes[m->clef]) << "bucket " << b;
    }
    ASSERT_EQ(lus, chaines[b]) << "bucket " << b;
  }
  // Normalisation visits every entry once: each cell becomes its count over its
  // category's total.
  std::vector<double> totaux(3, 0.0);
  for (const auto &[mot, ligne] : sommes)
    for (int c = 0; c < 3; c++) totaux[c] += ligne[c];
  calcule_proba_dico(ht, 3);
  for (const auto &[mot, ligne] : sommes)
    for (int c = 0; c < 3; c++) ASSERT_EQ(proba_mot_cat(ht, mot.c_str(), c), ligne[c] / totaux[c]) << mot << " " << c;
}

TEST_F(modele_xyz, NormalisationPerCategoryLeavesAnEmptyCategoryAlone) {
  sdg_ht *ht = dico("3 a X\n1 b X\n7 c Y\n");
  // The totals' report is printed from the counts; the normalisation prints nothing.
  testing::internal::CaptureStdout();
  affiche_totaux_dico(ht, nb_cat);
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "*Nombre de mots etiquetes par la categorie cat : C(cat)\n"
            "( 0:      4) ( 1:      7) ( 2:      0) ");
  testing::internal::CaptureStdout();
  calcule_proba_dico(ht, nb_cat);
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(proba_mot_cat(ht, "a", 0), 0.75);
  EXPECT_EQ(proba_mot_cat(ht, "b", 0), 0.25);
  EXPECT_EQ(proba_mot_cat(ht, "c", 1), 1.0);
  for (const char *m : {"a", "b", "c"}) EXPECT_EQ(proba_mot_cat(ht, m, 2), 0.0);  // no NaN
}

TEST_F(modele_xyz, BigramRowIsTheFirstTag) {
  double **t = bigram("5 X Y\n3 X Y\n");
  EXPECT_EQ(proba_cat_cat(t, 0, 1), 8.0);
  EXPECT_EQ(proba_cat_cat(t, 1, 0), 0.0);
}

TEST_F(modele_xyz, RowsBecomeProbabilitiesAndAnEmptyRowStaysZero) {
  double **t = bigram("1 X X\n3 X Z\n2 Y Y\n");
  calcule_proba_bigram(t, nb_cat);
  EXPECT_EQ(t[0][0], 0.25);
  EXPECT_EQ(t[0][1], 0.0);
  EXPECT_EQ(t[0][2], 0.75);
  EXPECT_EQ(t[1][1], 1.0);
  for (int j = 0; j < nb_cat; j++) EXPECT_EQ(t[2][j], 0.0) << "Z never comes first: zeros, not 0/0";
  // The column of Z: how likely Z follows each category; a new array, not a view.
  double *colonne = proba_all_cat(t, 2, nb_cat);
  EXPECT_EQ(colonne[0], 0.75);
  EXPECT_EQ(colonne[1], 0.0);
  EXPECT_EQ(colonne[2], 0.0);
  colonne[0] = 9;
  EXPECT_EQ(t[0][2], 0.75);
  free(colonne);
}

TEST_F(modele_xyz, SmoothedRowsAddOne) {
  double **t = bigram("1 X X\n3 X Z\n");
  calcule_proba_bigram_lisse(t, nb_cat);
  EXPECT_EQ(t[0][0], 2.0 / 7);
  EXPECT_EQ(t[0][1], 1.0 / 7);
  EXPECT_EQ(t[0][2], 4.0 / 7);
  for (int j = 0; j < nb_cat; j++) EXPECT_EQ(t[1][j], 1.0 / 3);  // no counts: uniform
  // A row total at the largest int still gets its nb_cat added exactly.
  double **grand = bigram("2147483647 X Y\n");
  calcule_proba_bigram_lisse(grand, nb_cat);
  EXPECT_EQ(grand[0][1], 2147483648.0 / 2147483650.0);
  EXPECT_EQ(grand[0][0], 1.0 / 2147483650.0);
}

namespace {

// Which rows a token emits: the table's own row, or null (1.0 in every category) for a
// word absent from the table or whose values are all zero, of either sign.
TEST(EmissionRow, OnlyATokenSomeCategoryCanEmitHasARow) {
  struct {
    const char *mot;
    std::vector<double> valeurs;  // empty: the word is not in the table
    bool emet;
  } cas[] = {
      {"absent", {}, false},
      {"zeros", {0, 0, 0}, false},
      {"zeros_negatifs", {-0.0, 0, -0.0}, false},
      {"dernier", {0, 0, 0.25}, true},
      {"premier", {1e-300, 0, 0}, true},
      {"nan", {0, NAN, 0}, true},
  };
  sdg_ht *ht = sdg_ht_cree(3);
  std::vector<double *> lignes;
  for (auto &c : cas) {
    if (c.valeurs.empty()) continue;
    double *v = static_cast<double *>(malloc(sizeof(double) * 3));
    for (int i = 0; i < 3; i++) v[i] = c.valeurs[i];
    lignes.push_back(v);
    sdg_ht_insere(ht, const_cast<char *>(c.mot), v);
  }
  for (auto &c : cas) {
    SCOPED_TRACE(c.mot);
    const double *brute = proba_mot_all_cat(ht, c.mot);
    EXPECT_EQ(brute == nullptr, c.valeurs.empty());
    const double *attendu = c.emet ? brute : nullptr;
    EXPECT_EQ(ligne_emission(ht, c.mot, 3), attendu);
    EXPECT_EQ(ligne_emettrice(brute, 3), attendu);
  }
  for (sdg_ht_parcours p = sdg_ht_parcours_debut(ht); sdg_lcn *m = sdg_ht_parcours_suivant(&p);) free(m);
  sdg_ht_detruit(ht);
  for (double *v : lignes) free(v);
}

}  // namespace
