// The model from counts for tagging (cree_modele_comptes_etiquetage): its rows, made at
// each word's first lookup, against the emission table that cree_modele_comptes
// normalises; its other tables and its errors against that maker's; its rows made on
// several threads at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "modele_comptes.h"
#include "sdg_ht.h"

namespace {

struct Dossier {
  std::string chemin;
  explicit Dossier(const std::map<std::string, std::string> &fichiers) {
    char modele_chemin[] = "/tmp/test_emissions_paresseuses-XXXXXX";
    chemin = mkdtemp(modele_chemin);
    for (const auto &[nom, contenu] : fichiers) std::ofstream(chemin + "/" + nom, std::ios::binary) << contenu;
  }
  ~Dossier() { std::filesystem::remove_all(chemin); }
};

// A lexicon of many words over tags of very different totals: words met again far from
// their first entry, a word and its capitalised form, entries of count 0 (a word whose
// every count is 0 included), counts written in octal and in hexadecimal, counts that
// make the totals' low bits matter, and a tag that no entry names.
std::map<std::string, std::string> grand_lexique() {
  std::mt19937 alea(7);
  const std::vector<std::string> tags = {"ZTRM", "AT", "NN", "VB", "JJ", "RB", "XX"};
  std::string dico = "41 <s> ZTRM\n40 </s> ZTRM\n", bigrammes;
  for (int k = 0; k < 6000; k++) {
    int mot = static_cast<int>(alea() % 2500);
    std::string forme = (alea() % 7 == 0 ? "W" : "w") + std::to_string(mot);
    unsigned cpt = alea() % 3 == 0 ? alea() % 5 : alea() % 100000;
    std::string ecrit = alea() % 9 == 0 ? "0x" + [&] {
      char h[16];
      snprintf(h, sizeof h, "%x", cpt);
      return std::string(h);
    }() : std::to_string(cpt);
    dico += ecrit + " " + forme + " " + tags[1 + alea() % 5] + (alea() % 4 == 0 ? "\n\n" : "\n");
  }
  dico += "0 nul NN\n0 nul VB\n010 octal JJ\n";
  for (size_t i = 0; i < tags.size() - 1; i++)
    for (size_t j = 0; j < tags.size() - 1; j++) bigrammes += std::to_string(1 + (i * 7 + j * 3) % 11) + " " + tags[i] + " " + tags[j] + "\n";
  std::string jeu;
  for (const std::string &t : tags) jeu += t + "\n";
  return {{"brown.tagset", jeu}, {"dico", dico}, {"brown.train.2g", bigrammes}};
}

// The row that m's source gives mot (null for none).
const double *ligne_de(const modele *m, const char *mot) {
  const double *l = nullptr;
  m->source.remplit(m->source.donnees, &mot, 1, &l);
  return l;
}

bool memes_octets(const double *a, const double *b, int n) { return memcmp(a, b, sizeof(double) * n) == 0; }

void compare_modeles(const std::string &dossier) {
  modele *table = nullptr, *paresseux = nullptr;
  ASSERT_FALSE(cree_modele_comptes(dossier, nullptr, &table));
  ASSERT_FALSE(cree_modele_comptes_etiquetage(dossier, &paresseux));
  ASSERT_EQ(paresseux->nb_cat, table->nb_cat);
  int n = table->nb_cat;
  EXPECT_EQ(tables_de(paresseux)->dico_ht, nullptr);
  EXPECT_EQ(paresseux->genre, &GENRE_HMM1);
  EXPECT_EQ(nb_mots_modele_comptes(paresseux), nb_mots_modele_comptes(table));
  EXPECT_EQ(nb_mots_modele_comptes(table), static_cast<size_t>(sdg_ht_nb_entrees(tables_de(table)->dico_ht)));
  for (int c = 0; c < n; c++) {
    EXPECT_STREQ(paresseux->tab_cat[c], table->tab_cat[c]);
    EXPECT_TRUE(memes_octets(tables_de(paresseux)->bigram[c], tables_de(table)->bigram[c], n)) << c;
  }
  EXPECT_TRUE(memes_octets(tables_de(paresseux)->pi, tables_de(table)->pi, n));
  EXPECT_STREQ(paresseux->debut_phrase, table->debut_phrase);
  EXPECT_STREQ(paresseux->fin_phrase, table->fin_phrase);
  size_t vus = 0;
  for (sdg_ht_parcours p = sdg_ht_parcours_debut(tables_de(table)->dico_ht); sdg_lcn *l = sdg_ht_parcours_suivant(&p); vus++) {
    const double *attendu = static_cast<const double *>(l->val), *ligne = ligne_de(paresseux, l->clef);
    ASSERT_NE(ligne, nullptr) << l->clef;
    ASSERT_TRUE(memes_octets(ligne, attendu, n)) << l->clef;
    EXPECT_EQ(ligne_de(paresseux, l->clef), ligne) << "a row is made once: " << l->clef;
  }
  EXPECT_EQ(vus, nb_mots_modele_comptes(paresseux));
  for (const char *absent : {"", "not a word", "w999999 ", "<S> "}) EXPECT_EQ(ligne_de(paresseux, absent), nullptr) << absent;
  libere_modele(table);
  libere_modele(paresseux);
}

}  // namespace

TEST(EmissionsParesseuses, EveryWordHasTheEmissionTablesRowToTheBit) {
  Dossier d(grand_lexique());
  compare_modeles(d.chemin);
}

TEST(EmissionsParesseuses, TheDefaultDataGiveTheSameRows) {
  const std::string dossier = DONNEES_DEFAUT;
  for (const char *f : {"brown.tagset", "dico", "brown.train.2g"})
    if (!std::filesystem::exists(dossier + "/" + f)) GTEST_SKIP() << "no default data (make run prepares it)";
  compare_modeles(dossier);
}

// The same error values as cree_modele_comptes, for each reader's error and for a
// lexicon without the opening token.
TEST(EmissionsParesseuses, ErrorsAreThoseOfTheModelFromCounts) {
  const std::map<std::string, std::string> base = grand_lexique();
  const std::vector<std::pair<const char *, std::string>> cas = {
      {"dico", "2 the AT\n1 dog XYZ\n"},
      {"dico", "2 the AT\n1x dog NN\n"},
      {"dico", "2 the AT\n-3 dog NN\n"},
      {"dico", "2 the AT\n1 dog"},
      {"dico", std::string("2 the AT\n1 d\0g NN\n", 17)},
      {"brown.train.2g", "2 ZTRM AT\n-1 AT NN\n"},
      {"brown.tagset", "\n"},
  };
  for (const auto &[fichier, contenu] : cas) {
    SCOPED_TRACE(std::string(fichier) + ": " + contenu);
    std::map<std::string, std::string> f = base;
    f[fichier] = contenu;
    Dossier d(f);
    modele *a = nullptr, *b = reinterpret_cast<modele *>(1);
    erreur_donnees ea = cree_modele_comptes(d.chemin, nullptr, &a), eb = cree_modele_comptes_etiquetage(d.chemin, &b);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(eb.statut, 255);
    EXPECT_EQ(eb.statut, ea.statut);
    EXPECT_EQ(eb.sortie, ea.sortie);
    EXPECT_EQ(eb.message, ea.message);
  }
  Dossier absent({{"brown.tagset", "ZTRM\n"}, {"brown.train.2g", ""}});
  modele *b = reinterpret_cast<modele *>(1);
  erreur_donnees e = cree_modele_comptes_etiquetage(absent.chemin, &b);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(e.sortie, "Imposible d'ouvrir " + absent.chemin + "/dico\n");
  EXPECT_EQ(e.message, "fopen: No such file or directory");
  Dossier sans_debut({{"brown.tagset", "ZTRM\nAT\n"}, {"dico", "2 </s> ZTRM\n3 the AT\n"}, {"brown.train.2g", "1 AT ZTRM\n"}});
  ASSERT_FALSE(cree_modele_comptes_etiquetage(sans_debut.chemin, &b));
  EXPECT_EQ(b->debut_phrase, nullptr);
  libere_modele(b);
}

// Threads asking for the same words at once, each in its own order, all get the one
// row kept for each word, with the table's values.
TEST(EmissionsParesseuses, RowsAskedOnSeveralThreadsAtOnceAreMadeOnce) {
  Dossier d(grand_lexique());
  modele *table = nullptr, *paresseux = nullptr;
  ASSERT_FALSE(cree_modele_comptes(d.chemin, nullptr, &table));
  ASSERT_FALSE(cree_modele_comptes_etiquetage(d.chemin, &paresseux));
  std::vector<std::string> mots;
  for (sdg_ht_parcours p = sdg_ht_parcours_debut(tables_de(table)->dico_ht); sdg_lcn *l = sdg_ht_parcours_suivant(&p);)
    mots.push_back(l->clef);
  const int fils = 8;
  std::vector<std::vector<const double *>> lignes(fils, std::vector<const double *>(mots.size()));
  std::vector<std::thread> t;
  for (int f = 0; f < fils; f++)
    t.emplace_back([&, f] {
      std::vector<const char *> phrase;
      for (size_t k = 0; k < mots.size(); k++) phrase.push_back(mots[(k + 997 * static_cast<size_t>(f)) % mots.size()].c_str());
      std::vector<const double *> l(phrase.size());
      paresseux->source.remplit(paresseux->source.donnees, phrase.data(), static_cast<int>(phrase.size()), l.data());
      for (size_t k = 0; k < mots.size(); k++) lignes[f][(k + 997 * static_cast<size_t>(f)) % mots.size()] = l[k];
    });
  for (std::thread &x : t) x.join();
  for (size_t k = 0; k < mots.size(); k++) {
    for (int f = 1; f < fils; f++) ASSERT_EQ(lignes[f][k], lignes[0][k]) << mots[k];
    ASSERT_TRUE(memes_octets(lignes[0][k], static_cast<const double *>(sdg_ht_recherche(tables_de(table)->dico_ht, mots[k].c_str())),
                             table->nb_cat))
        << mots[k];
  }
  libere_modele(table);
  libere_modele(paresseux);
}
