// The hashed tables of model files: a table without an empty slot would make the lookup
// of an absent word endless, so a file holding one is refused at load, whatever the
// table and the kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fichier_modele.h"
#include "harness.h"
#include "perceptron.h"
#include "table_mots.h"

namespace {

// A table of 16 slots, every one holding a key that sits at its own slot (the low bits of
// s + 16 j are s), entry s of one tag each.
table_plages table_pleine() {
  table_plages t;
  for (uint32_t s = 0; s < 16; s++) t.cases.push_back({s + 16 * (s + 1), s, 1});
  return t;
}

// A sound perceptron of 2 tags, no feature, no frequent word; version 2 with an empty
// lexicon when v2.
modele_perceptron perceptron_vide(bool v2) {
  modele_perceptron m;
  m.tags = {"A", "B"};
  m.tag_cadre = "ZTRM";
  m.debut = "<s>";
  m.fin = "</s>";
  m.traits = table_plages::construit(std::vector<uint64_t>{}, std::vector<uint32_t>{0});
  m.transitions.assign(9, 0.0f);
  m.mots = table_plages::construit(std::vector<uint64_t>{}, std::vector<uint32_t>{0});
  m.libres = {0, 1};
  if (v2) {
    m.reglage.version = 2;
    m.lexique.mots = table_plages::construit(std::vector<uint64_t>{}, std::vector<uint32_t>{0});
  }
  return m;
}

std::string charge(const dossier_run &d, const modele_perceptron &m) {
  const std::string chemin = d.racine + "/p.model";
  EXPECT_EQ(ecrit_fichier_modele(chemin, TYPE_PERCEPTRON, sections_perceptron(m)), "");
  fichier_modele f;
  EXPECT_EQ(charge_fichier_modele(chemin, f), "");
  modele_perceptron lu;
  std::string e = lit_perceptron(f, lu);
  return e.empty() ? e : e.substr(chemin.size() + 2);
}

}  // namespace

TEST(TablesModele, APerceptronTableWithoutAnEmptySlotIsRefused) {
  dossier_run d;
  ASSERT_EQ(charge(d, perceptron_vide(false)), "");
  ASSERT_EQ(charge(d, perceptron_vide(true)), "");
  {
    modele_perceptron m = perceptron_vide(false);
    m.mots = table_pleine();
    m.tags_mots.assign(16, 0);
    EXPECT_EQ(charge(d, m), "malformed word dictionary");
    m.mots.cases.back() = {};  // one slot free: sound
    EXPECT_EQ(charge(d, m), "");
  }
  {
    modele_perceptron m = perceptron_vide(false);
    m.traits = table_pleine();
    for (uint32_t s = 0; s < 16; s++) m.poids.push_back({s % 2, 0.5f});
    EXPECT_EQ(charge(d, m), "malformed feature weights");
    m.traits.cases.front() = {};
    EXPECT_EQ(charge(d, m), "");
  }
  {
    modele_perceptron m = perceptron_vide(true);
    m.lexique.mots = table_pleine();
    m.lexique.entrees.assign(16, tag_vu{1, 0, 3});
    EXPECT_EQ(charge(d, m), "missing or malformed lexicon");
    m.lexique.mots.cases[7] = {};
    EXPECT_EQ(charge(d, m), "");
  }
}

// hmm2's string tables (its words, its suffixes) are checked by vue_table_mots::verifie.
TEST(TablesModele, AStringTableWithoutAnEmptySlotIsRefused) {
  const std::vector<uint32_t> debuts = {0, 1, 2};
  const std::string octets = "ab";
  // The two ids where their hashes send them, in a table of two slots: no slot empty.
  std::vector<uint32_t> cases(2, 0);
  for (uint32_t id = 0; id < 2; id++) {
    size_t s = hache_mot(octets.substr(id, 1)) & 1;
    while (cases[s] != 0) s = (s + 1) & 1;
    cases[s] = id + 1;
  }
  vue_table_mots pleine = {cases, debuts, octets};
  EXPECT_EQ(pleine.verifie(), "string table too full");
  // Built for them, the table has room: sound, and an absent word is looked up.
  table_mots t({"a", "b"});
  EXPECT_EQ(t.vue().verifie(), "");
  EXPECT_EQ(t.vue().cherche("c"), -1);
  EXPECT_EQ(t.vue().cherche("b"), 1);
}
