// Loading time of the lexicon: charge_dico on a generated lexicon of 1,000,000 lines
// (105 categories, 400,000 words with one to four entries each, entries of one word far
// apart), and on the default data's lexicon when data/ exists (made by `make run`).
//
//   bench_dico [--benchmark_repetitions=5 ...] [DIR]
//
// DIR, when given, receives the generated files in the layout of a run
// (DIR/data/brown.tagset, dico, brown.train.2g, an empty app_seul and test) and keeps
// them, with an empty DIR/src_plus to start the whole run from; otherwise they go to a
// temporary folder that is removed at the end.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cat.h"
#include "dico.h"
#include "commun.h"

namespace {

const int kNbCat = 105;
const int kNbLignes = 1000000;
const int kNbMots = 400000;

void genere(const std::string &dossier) {
  std::mt19937 gen(2024);
  std::filesystem::create_directories(dossier + "/data");
  std::filesystem::create_directories(dossier + "/src_plus");
  std::string d = dossier + "/data/";
  FILE *f = fopen((d + "brown.tagset").c_str(), "w");
  for (int c = 0; c < kNbCat; c++) fprintf(f, "T%d\n", c);
  fclose(f);
  f = fopen((d + "brown.train.2g").c_str(), "w");
  for (int c = 0; c < kNbCat; c++) fprintf(f, "1 T%d T%d\n", c, (c + 1) % kNbCat);
  fclose(f);
  for (const char *vide : {"app_seul", "test"}) fclose(fopen((d + vide).c_str(), "w"));

  std::set<std::string> vus;
  std::vector<std::string> mots;
  while (static_cast<int>(mots.size()) < kNbMots) {
    std::string m;
    for (int k = 0, n = 3 + static_cast<int>(gen() % 9); k < n; k++) m += static_cast<char>('a' + gen() % 26);
    if (vus.insert(m).second) mots.push_back(m);
  }
  // Every word once, then the other lines on words drawn at random, all shuffled.
  std::vector<int> lignes(kNbLignes);
  for (int k = 0; k < kNbLignes; k++) lignes[k] = k < kNbMots ? k : static_cast<int>(gen() % kNbMots);
  std::shuffle(lignes.begin(), lignes.end(), gen);
  f = fopen((d + "dico").c_str(), "w");
  for (int k : lignes) fprintf(f, "%d %s T%d\n", 1 + static_cast<int>(gen() % 500), mots[k].c_str(), static_cast<int>(gen() % kNbCat));
  fclose(f);
}

struct Lexique {
  std::string dico;
  sdg_ht *cat_ht = nullptr;
  int nb_cat = 0;
};

Lexique genere_lexique, defaut_lexique;

void charge(benchmark::State &state, Lexique &l) {
  for (auto _ : state) {
    sdg_ht *dico = nullptr;
    sans_sortie([&] { dico = charge_dico(l.dico.c_str(), l.cat_ht, l.nb_cat); });
    state.PauseTiming();
    state.counters["words"] = sdg_ht_nb_entrees(dico);
    libere_table_modele(dico);
    state.ResumeTiming();
  }
}

void BM_ChargeDico1M(benchmark::State &state) { charge(state, genere_lexique); }
void BM_ChargeDicoDefaut(benchmark::State &state) { charge(state, defaut_lexique); }

bool prepare(Lexique *l, const std::string &donnees) {
  if (!std::filesystem::exists(donnees + "/dico") || !std::filesystem::exists(donnees + "/brown.tagset")) return false;
  l->dico = donnees + "/dico";
  sans_sortie([&] { l->cat_ht = lire_fichier_codes((donnees + "/brown.tagset").c_str(), &l->nb_cat); });
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  bool temporaire;
  std::string dossier = dossier_genere(argc, argv, "bench_dico", &temporaire);
  genere(dossier);
  prepare(&genere_lexique, dossier + "/data");
  benchmark::RegisterBenchmark("BM_ChargeDico1M", BM_ChargeDico1M)->Unit(benchmark::kMillisecond)->Iterations(1);
  if (prepare(&defaut_lexique, ETIQUETEUR_DONNEES))
    benchmark::RegisterBenchmark("BM_ChargeDicoDefaut", BM_ChargeDicoDefaut)->Unit(benchmark::kMillisecond);
  else
    fprintf(stderr, "no default data in %s: its lexicon is left out\n", ETIQUETEUR_DONNEES);
  benchmark::RunSpecifiedBenchmarks();
  if (temporaire) std::filesystem::remove_all(dossier);
  benchmark::Shutdown();
  return 0;
}
