// The C interface when an allocation fails: a status, never the end of the host process.
// The test is linked with --wrap=malloc and --wrap=calloc, so that every malloc and calloc
// of the libraries linked in (api_c, modeles, texte, etiquetage) goes through the wrappers
// below, which fail the one call the test asks for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "etiquette.h"
#include "harness.h"

namespace fs = std::filesystem;

extern "C" void *__real_malloc(size_t n);
extern "C" void *__real_calloc(size_t n, size_t taille);

namespace {

// The number of the coming malloc or calloc that fails (1: the next one); 0: none.
int appel_qui_echoue = 0;

bool echoue() { return appel_qui_echoue > 0 && --appel_qui_echoue == 0; }

}  // namespace

extern "C" void *__wrap_malloc(size_t n) { return echoue() ? nullptr : __real_malloc(n); }
extern "C" void *__wrap_calloc(size_t n, size_t taille) { return echoue() ? nullptr : __real_calloc(n, taille); }

namespace {

// appel(erreur) with its first, second, ... allocation failing in turn until one run
// reaches no failure: each failed run is ETQ_MEMOIRE with its message, the last ETQ_OK.
// Returns the number of failed runs (AddressSanitizer's leak check sees what they left).
template <typename F>
int chaque_allocation_echoue(F appel) {
  for (int n = 1; n < 10000; n++) {
    appel_qui_echoue = n;
    etq_erreur e{};
    etq_statut s = appel(&e);
    const bool atteint = appel_qui_echoue == 0;
    appel_qui_echoue = 0;
    if (!atteint) {
      EXPECT_EQ(s, ETQ_OK) << e.message;
      return n - 1;
    }
    EXPECT_EQ(s, ETQ_MEMOIRE) << "allocation " << n << ": " << e.message;
    EXPECT_EQ(e.statut, ETQ_MEMOIRE);
    EXPECT_STREQ(e.message, "out of memory");
  }
  ADD_FAILURE() << "the call never succeeded";
  return 0;
}

// ETIQUETTE_MODELS set to a folder of the test while it lives, as it was after.
class chemin_de_test {
 public:
  explicit chemin_de_test(const std::string &dossier) {
    const char *v = getenv("ETIQUETTE_MODELS");
    avait_ = v != nullptr;
    if (avait_) avant_ = v;
    setenv("ETIQUETTE_MODELS", dossier.c_str(), 1);
  }
  ~chemin_de_test() {
    if (avait_) setenv("ETIQUETTE_MODELS", avant_.c_str(), 1);
    else unsetenv("ETIQUETTE_MODELS");
  }

 private:
  bool avait_ = false;
  std::string avant_;
};

}  // namespace

TEST(ApiMemoire, TheModelPathFunctionsReturnOutOfMemory) {
  dossier_run d;
  const std::string modeles = d.racine + "/modeles";
  fs::create_directories(modeles);
  std::ofstream(modeles + "/illisible.model") << "not a model\n";
  chemin_de_test chemin(modeles);

  EXPECT_GE(chaque_allocation_echoue([&](etq_erreur *e) {
              char *c = nullptr;
              etq_statut s = etq_chemin_modeles(modeles.c_str(), &c, e);
              if (s == ETQ_OK) {
                EXPECT_EQ(std::string(c).rfind(modeles + ":", 0), 0u) << c;
              }
              etq_libere_chaine(c);
              return s;
            }),
            1);
  EXPECT_GE(chaque_allocation_echoue([&](etq_erreur *e) {
              char *c = nullptr;
              etq_statut s = etq_trouve_modele("illisible", nullptr, &c, e);
              if (s == ETQ_OK) {
                EXPECT_EQ(std::string(c), modeles + "/illisible.model");
              }
              etq_libere_chaine(c);
              return s;
            }),
            1);
  // The list's block, its table and each of the five strings of an entry.
  EXPECT_GE(chaque_allocation_echoue([&](etq_erreur *e) {
              etq_liste_modeles *l = nullptr;
              etq_statut s = etq_repertorie_modeles(nullptr, &l, e);
              if (s == ETQ_OK) {
                EXPECT_GE(l->nb, 1u);
                if (l->nb >= 1) {
                  EXPECT_STREQ(l->modeles[0].nom, "illisible");
                }
                etq_libere_liste_modeles(l);
              } else {
                EXPECT_EQ(l, nullptr);
              }
              return s;
            }),
            7);
}

TEST(ApiMemoire, LoadingAModelByNameReturnsOutOfMemory) {
  dossier_run d;
  const std::string modeles = d.racine + "/modeles";
  fs::create_directories(modeles);
  std::ofstream(modeles + "/illisible.model") << "not a model\n";
  chemin_de_test chemin(modeles);
  // The path found, then the file read: a model that is not one is ETQ_DONNEES once
  // every allocation was had.
  int echecs = 0;
  for (int n = 1; n < 10000; n++) {
    appel_qui_echoue = n;
    etq_erreur e{};
    etq_modele *m = nullptr;
    etq_statut s = etq_charge_modele_nomme("illisible", &m, &e);
    const bool atteint = appel_qui_echoue == 0;
    appel_qui_echoue = 0;
    EXPECT_EQ(m, nullptr);
    if (!atteint) {
      EXPECT_EQ(s, ETQ_DONNEES) << e.message;
      break;
    }
    EXPECT_EQ(s, ETQ_MEMOIRE) << "allocation " << n << ": " << e.message;
    echecs++;
  }
  EXPECT_GE(echecs, 1);
}
