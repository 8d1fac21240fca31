// The shared library holds the model library whole: loaded alone (nothing of it is
// linked into this test), it builds the model from counts of a data folder and decodes
// with it, as the program does.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modele_comptes.h"

namespace {

template <typename F>
F symbole(void *bibliotheque, const char *nom) {
  void *s = dlsym(bibliotheque, nom);
  EXPECT_NE(s, nullptr) << nom;
  return reinterpret_cast<F>(s);
}

}  // namespace

TEST(Bibliotheque, BuildsAndDecodesTheModelFromCounts) {
  void *b = dlopen(BIBLIOTHEQUE_PARTAGEE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(b, nullptr) << dlerror();
  auto cree = symbole<erreur_donnees (*)(const std::string &, const rapports_modele *, modele **)>(
      b, "_Z19cree_modele_comptesRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEPK15rapports_modelePP6modele");
  auto libere = symbole<void (*)(modele *)>(b, "_Z13libere_modeleP6modele");
  auto initialise = symbole<void (*)(espace_decodage *)>(b, "_Z26initialise_espace_decodageP15espace_decodage");
  auto libere_espace = symbole<void (*)(espace_decodage *)>(b, "_Z22libere_espace_decodageP15espace_decodage");
  auto decode =
      symbole<const int *(*)(const modele *, espace_decodage *, const char *const *, int)>(
          b, "_Z13decode_phrasePK6modeleP15espace_decodagePKPKci");
  ASSERT_TRUE(cree && libere && initialise && libere_espace && decode);
  modele *m = nullptr;
  erreur_donnees e = cree(FIXTURES_DIR "/rapports", nullptr, &m);
  ASSERT_FALSE(e) << e.message;
  // The tags that etiqueteur gives this sentence with the same files (see the tagging
  // stage's tests: "the dog runs fast ." and its closing token).
  const std::vector<const char *> phrase = {"the", "dog", "runs", "fast", ".", "</s>"};
  espace_decodage espace;
  initialise(&espace);
  const int *codes = decode(m, &espace, phrase.data(), static_cast<int>(phrase.size()));
  std::vector<std::string> tags;
  for (size_t t = 0; t < phrase.size(); t++) tags.push_back(m->tab_cat[codes[t]]);
  EXPECT_EQ(tags, (std::vector<std::string>{"AT", "NN", "VB", "RB", ".", "ZTRM"}));
  libere_espace(&espace);
  libere(m);
  dlclose(b);
}
