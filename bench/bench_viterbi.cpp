// Decoder throughput on a generated model the size of the default data: 105 categories,
// 53,000 words in the program's 1000-bucket emission table (built from model files by
// the program's own loaders), one to three categories per word, and a generated test
// text of 100,000 tokens in sentences of 8 to 37 words closed by "</s>".
//
//   bench_viterbi [--benchmark_repetitions=9 ...] [DIR]
//
// DIR, when given, receives the generated model files and test texts in the layout of
// the run (DIR/data/brown.tagset, dico, brown.train.2g, app_seul, test, test_chaud) and
// keeps them, with an empty DIR/src_plus to start the whole run from (the training
// text is empty); otherwise they go to a temporary folder that is removed at the end.
//
// When the default data exists (data/ of the source tree, made by `make run`), the same
// decoder also runs on the real default model from counts (uniform start distribution)
// and the sentences of data/test, looked up as the tagging stage looks them up: through
// index_emissions, and through the 1000-bucket table for comparison.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bigram.h"
#include "cat.h"
#include "dico.h"
#include "commun.h"
#include "lecture.h"
#include "modele_comptes.h"
#include "viterbi.h"

namespace {

const int kNbCat = 105;
const int kNbMots = 53000;
const int kNbJetons = 100000;
const double kInconnus = 0.026;  // share of test tokens absent from the lexicon

struct Donnees {
  int nb_cat = 0;
  sdg_ht *dico = nullptr;       // 1000 buckets, as the program loads it
  sdg_ht *dico_large = nullptr;  // the same rows in 65536 buckets, for comparison
  double **bigram = nullptr;
  std::vector<double> pi;
  std::vector<std::vector<char *>> phrases, phrases_chaudes;
  long jetons = 0, jetons_chauds = 0;
};

Donnees *donnees = nullptr;

// The default data's model from counts and its test text, when data/ exists.
struct DonneesDefaut {
  modele *m = nullptr;
  int nb_cat = 0;
  sdg_ht *dico = nullptr, *index = nullptr;  // the model's
  double **bigram = nullptr;
  std::vector<double> pi;
  std::vector<std::vector<char *>> phrases;
  long jetons = 0;
};

DonneesDefaut *defaut = nullptr;

std::string mot_aleatoire(std::mt19937 &gen, const char *prefixe) {
  static const char lettres[] = "abcdefghijklmnopqrstuvwxyz";
  int longueur = 2 + static_cast<int>(gen() % 6) + static_cast<int>(gen() % 6);
  std::string m = prefixe;
  for (int k = 0; k < longueur; k++) m += lettres[gen() % 26];
  return m;
}

void genere(const std::string &dossier) {
  std::mt19937 gen(12345);
  std::filesystem::create_directories(dossier + "/data");
  std::filesystem::create_directories(dossier + "/src_plus");  // the run starts here
  std::string d = dossier + "/data/";

  FILE *f = fopen((d + "brown.tagset").c_str(), "w");
  for (int c = 0; c < kNbCat; c++) fprintf(f, "T%d\n", c);
  fclose(f);

  // Lexicon: words in random order, counts falling with the rank of the word (Zipf),
  // each word under one to three categories; "</s>" under one category of its own.
  std::set<std::string> vus;
  std::vector<std::string> mots;
  while (static_cast<int>(mots.size()) < kNbMots - 1) {
    std::string m = mot_aleatoire(gen, "");
    if (vus.insert(m).second) mots.push_back(m);
  }
  std::vector<int> rang(mots.size());
  for (size_t k = 0; k < rang.size(); k++) rang[k] = static_cast<int>(k) + 1;
  std::shuffle(rang.begin(), rang.end(), gen);  // file order unrelated to frequency
  const int cat_fin = kNbCat - 1;
  f = fopen((d + "dico").c_str(), "w");
  for (size_t k = 0; k < mots.size(); k++) {
    int nb = 1 + static_cast<int>(gen() % 3);
    int compte = std::max(1, 1000000 / rang[k]);
    for (int c = 0; c < nb; c++) {
      int cat = static_cast<int>(gen() % (kNbCat - 1));
      fprintf(f, "%d %s T%d\n", std::max(1, compte >> c), mots[k].c_str(), cat);
    }
  }
  fprintf(f, "40000 </s> T%d\n", cat_fin);
  fclose(f);

  // Tag bigrams: nearly every pair seen, with heavy-tailed counts.
  f = fopen((d + "brown.train.2g").c_str(), "w");
  for (int i = 0; i < kNbCat; i++)
    for (int j = 0; j < kNbCat; j++)
      if (gen() % 20 != 0) fprintf(f, "%d T%d T%d\n", 1 + static_cast<int>(gen() % 1000) * static_cast<int>(gen() % 8), i, j);
  fclose(f);
  f = fopen((d + "app_seul").c_str(), "w");
  fclose(f);

  // Test text: words drawn by rank with probability proportional to 1 / rank.
  std::vector<std::string> par_rang(mots.size());
  for (size_t k = 0; k < mots.size(); k++) par_rang[rang[k] - 1] = mots[k];
  std::vector<double> cumul(par_rang.size());
  double s = 0;
  for (size_t r = 0; r < cumul.size(); r++) cumul[r] = s += 1.0 / static_cast<double>(r + 1);
  std::uniform_real_distribution<double> u(0, 1);
  f = fopen((d + "test").c_str(), "w");
  for (long n = 0; n < kNbJetons;) {
    int longueur = 8 + static_cast<int>(gen() % 30);
    for (int k = 0; k < longueur; k++, n++) {
      if (u(gen) < kInconnus) {
        fprintf(f, "%s\n", mot_aleatoire(gen, "Q").c_str());
      } else {
        size_t r = std::lower_bound(cumul.begin(), cumul.end(), u(gen) * s) - cumul.begin();
        fprintf(f, "%s\n", par_rang[std::min(r, par_rang.size() - 1)].c_str());
      }
    }
    fprintf(f, "</s>\n");
    n++;
  }
  fclose(f);

  // The same sentence lengths over the 300 most frequent words only: rows and links
  // stay in cache, which leaves the decoder's own work.
  f = fopen((d + "test_chaud").c_str(), "w");
  for (long n = 0; n < kNbJetons;) {
    int longueur = 8 + static_cast<int>(gen() % 30);
    for (int k = 0; k < longueur; k++, n++) fprintf(f, "%s\n", par_rang[gen() % 300].c_str());
    fprintf(f, "</s>\n");
    n++;
  }
  fclose(f);
}

// Sentences of a test text, each closed by "</s>"; returns the number of tokens.
long lit_phrases(const std::string &chemin, std::vector<std::vector<char *>> *phrases) {
  FILE *f = fopen(chemin.c_str(), "r");
  lecteur_champs lec = {f, chemin.c_str(), 1};
  std::vector<char *> phrase;
  long jetons = 0;
  char *mot;
  while ((mot = lit_mot(&lec, nullptr)) != nullptr) {
    phrase.push_back(mot);
    if (strcmp(mot, "</s>") == 0) {
      jetons += static_cast<long>(phrase.size());
      phrases->push_back(phrase);
      phrase.clear();
    }
  }
  for (char *m : phrase) free(m);
  fclose(f);
  return jetons;
}

void charge(const std::string &dossier) {
  Donnees *dn = new Donnees;
  std::string d = dossier + "/data/";
  sdg_ht *cat_ht = nullptr;
  sans_sortie([&] {
    cat_ht = lire_fichier_codes((d + "brown.tagset").c_str(), &dn->nb_cat);
    dn->dico = charge_dico((d + "dico").c_str(), cat_ht, dn->nb_cat);
    calcule_proba_dico(dn->dico, dn->nb_cat);
    dn->bigram = charge_bigram((d + "brown.train.2g").c_str(), cat_ht, dn->nb_cat);
    calcule_proba_bigram(dn->bigram, dn->nb_cat);
  });
  dn->pi.assign(dn->nb_cat, 1.0 / dn->nb_cat);
  // The same rows, keyed by the same strings, in a table with chains of about one link.
  dn->dico_large = sdg_ht_cree(65536);
  for (sdg_ht_parcours p = sdg_ht_parcours_debut(dn->dico); sdg_lcn *m = sdg_ht_parcours_suivant(&p);)
    sdg_ht_insere(dn->dico_large, m->clef, m->val);

  dn->jetons = lit_phrases(d + "test", &dn->phrases);
  dn->jetons_chauds = lit_phrases(d + "test_chaud", &dn->phrases_chaudes);
  donnees = dn;
}

template <typename D>
void decode_avec(benchmark::State &state, D &d, sdg_ht *dico, std::vector<std::vector<char *>> &phrases, long jetons) {
  long somme = 0;
  for (auto _ : state) {
    for (std::vector<char *> &p : phrases) {
      int *c = viterbi(d.pi.data(), dico, d.bigram, p.data(), static_cast<int>(p.size()), d.nb_cat);
      somme += c[0];
      free(c);
    }
    benchmark::DoNotOptimize(somme);
  }
  state.SetItemsProcessed(state.iterations() * jetons);
}

// The model's decoding entry in one workspace kept over the sentences, as each tagging
// thread decodes.
void decode_dans_espace(benchmark::State &state, const modele *m, std::vector<std::vector<char *>> &phrases,
                        long jetons) {
  espace_decodage e;
  initialise_espace_decodage(&e);
  long somme = 0;
  for (auto _ : state) {
    for (std::vector<char *> &p : phrases) somme += decode_phrase(m, &e, p.data(), static_cast<int>(p.size()))[0];
    benchmark::DoNotOptimize(somme);
  }
  libere_espace_decodage(&e);
  state.SetItemsProcessed(state.iterations() * jetons);
}

void decode(benchmark::State &state, sdg_ht *dico, std::vector<std::vector<char *>> &phrases, long jetons) {
  decode_avec(state, *donnees, dico, phrases, jetons);
}

template <typename D>
void recherche_avec(benchmark::State &state, D &d, sdg_ht *dico) {
  for (auto _ : state) {
    for (std::vector<char *> &p : d.phrases)
      for (char *m : p) benchmark::DoNotOptimize(proba_mot_all_cat(dico, m));
  }
  state.SetItemsProcessed(state.iterations() * d.jetons);
}

void recherche(benchmark::State &state, sdg_ht *dico) { recherche_avec(state, *donnees, dico); }

bool charge_defaut(const std::string &d) {
  for (const char *f : {"brown.tagset", "dico", "brown.train.2g", "test"})
    if (!std::filesystem::exists(d + "/" + f)) return false;
  DonneesDefaut *dn = new DonneesDefaut;
  erreur_donnees erreur = cree_modele_comptes(d, nullptr, &dn->m);
  if (erreur) exit(affiche_erreur_donnees(erreur));
  dn->nb_cat = dn->m->nb_cat;
  dn->dico = tables_de(dn->m)->dico_ht;
  dn->index = tables_de(dn->m)->index;
  dn->bigram = tables_de(dn->m)->bigram;
  dn->pi.assign(tables_de(dn->m)->pi, tables_de(dn->m)->pi + dn->nb_cat);
  dn->jetons = lit_phrases(d + "/test", &dn->phrases);
  defaut = dn;
  return true;
}

// The decoder on the default model, with the tagging stage's lookups, through viterbi
// (its lattices allocated for each sentence).
void BM_ViterbiDefaut(benchmark::State &state) {
  decode_avec(state, *defaut, defaut->index, defaut->phrases, defaut->jetons);
}
// The same as the tagging stage calls it: one workspace for all the sentences.
void BM_ViterbiDefautEspace(benchmark::State &state) {
  decode_dans_espace(state, defaut->m, defaut->phrases, defaut->jetons);
}
// Its emission lookups alone, one per token.
void BM_RecherchesDefaut(benchmark::State &state) { recherche_avec(state, *defaut, defaut->index); }
// The decoder through the 1000-bucket emission table itself.
void BM_ViterbiDefautTable1000(benchmark::State &state) {
  decode_avec(state, *defaut, defaut->dico, defaut->phrases, defaut->jetons);
}

// The decoder on the table the program builds.
void BM_Viterbi(benchmark::State &state) { decode(state, donnees->dico, donnees->phrases, donnees->jetons); }
// The emission lookups alone, one per token, as the decoder makes them.
void BM_Recherches(benchmark::State &state) { recherche(state, donnees->dico); }
// The same with chains of about one link: what the long chains cost.
void BM_ViterbiTableLarge(benchmark::State &state) { decode(state, donnees->dico_large, donnees->phrases, donnees->jetons); }
void BM_RecherchesTableLarge(benchmark::State &state) { recherche(state, donnees->dico_large); }
// Short chains and frequent words only: the decoder's own work.
void BM_ViterbiChaud(benchmark::State &state) {
  decode(state, donnees->dico_large, donnees->phrases_chaudes, donnees->jetons_chauds);
}

BENCHMARK(BM_Viterbi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Recherches)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViterbiTableLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecherchesTableLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViterbiChaud)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  bool temporaire;
  std::string dossier = dossier_genere(argc, argv, "bench_viterbi", &temporaire);
  genere(dossier);
  charge(dossier);
  if (temporaire) std::filesystem::remove_all(dossier);
  fprintf(stderr, "%d categories, %d words, %zu sentences, %ld tokens\n", donnees->nb_cat,
          sdg_ht_nb_entrees(donnees->dico), donnees->phrases.size(), donnees->jetons);
  if (charge_defaut(ETIQUETEUR_DONNEES)) {
    fprintf(stderr, "default data %s: %d categories, %d words, %zu sentences, %ld tokens\n", ETIQUETEUR_DONNEES,
            defaut->nb_cat, sdg_ht_nb_entrees(defaut->dico), defaut->phrases.size(), defaut->jetons);
    benchmark::RegisterBenchmark("BM_ViterbiDefaut", BM_ViterbiDefaut)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ViterbiDefautEspace", BM_ViterbiDefautEspace)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_RecherchesDefaut", BM_RecherchesDefaut)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ViterbiDefautTable1000", BM_ViterbiDefautTable1000)->Unit(benchmark::kMillisecond);
  } else {
    fprintf(stderr, "no default data in %s: the benchmarks on it are left out\n", ETIQUETEUR_DONNEES);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
