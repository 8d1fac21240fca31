// Re-estimation passes on generated data of the default run's size and sparsity:
// 105 categories, 59,000 lexicon entries with one to three categories each, a training
// text of 5,018 tokens drawn with Zipf frequencies. The traces go to standard output
// through a writer thread, as in the program (send it to /dev/null, or through
// filtre_console to time the pipe); the figures go to standard error.
//   bench_baum_welsh [google-benchmark flags]   timings, median of repetitions
//   bench_baum_welsh --passes K [--inconnus] [--categories N]   K whole passes, for
//                                                 /usr/bin/time -v
// --inconnus makes one token in 30 a word absent from the lexicon; --categories gives a
// tag set of N names instead of 105 (the training memory of a large tag set: ro takes
// room for the rows written, a few per token, not for T x N x N doubles).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "baum_welsh.h"
#include "bigram.h"
#include "dico.h"
#include "sortie_trace.h"

namespace {

const int E = 59000, T = 5018;
int N = 105;  // categories: --categories

char *copie(const std::string &s) {
  char *c = static_cast<char *>(malloc(s.size() + 1));
  memcpy(c, s.c_str(), s.size() + 1);
  return c;
}

struct etat {
  sdg_ht *dico = nullptr;
  double **trans = nullptr;
  double *pi = nullptr;
  std::vector<char *> texte;
  espace_apprentissage *e = nullptr;
};

// The model and lattices, built as the program builds them (1000-bucket lexicon,
// counts then probabilities per category, transition counts then rows).
etat *construit(bool inconnus) {
  etat *s = new etat;
  std::mt19937_64 gen(12345);
  std::uniform_int_distribution<int> lettre('a', 'z'), longueur(2, 9), nb_cats(1, 3), cat(0, N - 1), compte(1, 200);
  s->dico = sdg_ht_cree(1000);
  std::vector<char *> mots;
  for (int e = 0; e < E; e++) {
    std::string m;
    int l = longueur(gen);
    for (int k = 0; k < l; k++) m.push_back(static_cast<char>(lettre(gen)));
    m += std::to_string(e);
    char *clef = copie(m);
    mots.push_back(clef);
    int k = nb_cats(gen);
    for (int c = 0; c < k; c++) ajoute_entree_dico(s->dico, clef, cat(gen), compte(gen), N);
  }
  calcule_proba_dico(s->dico, N);
  s->trans = static_cast<double **>(malloc(sizeof(double *) * N));
  // No zero count: a random text must keep a non-zero likelihood.
  std::uniform_int_distribution<int> bigramme(1, 1000);
  for (int i = 0; i < N; i++) {
    s->trans[i] = static_cast<double *>(malloc(sizeof(double) * N));
    for (int j = 0; j < N; j++) {
      s->trans[i][j] = bigramme(gen);
    }
  }
  calcule_proba_bigram(s->trans, N);
  s->pi = static_cast<double *>(malloc(sizeof(double) * N));
  for (int i = 0; i < N; i++) s->pi[i] = 1.0 / N;
  // Zipf ranks over the words, most frequent first.
  std::vector<double> cumul(E);
  double total = 0;
  for (int e = 0; e < E; e++) cumul[e] = total += 1.0 / (e + 1);
  std::uniform_real_distribution<double> u(0, total);
  for (int t = 0; t < T; t++) {
    if (inconnus && t % 30 == 7) {
      s->texte.push_back(copie("inconnu" + std::to_string(t)));
      continue;
    }
    size_t r = std::lower_bound(cumul.begin(), cumul.end(), u(gen)) - cumul.begin();
    s->texte.push_back(copie(mots[r < mots.size() ? r : mots.size() - 1]));
  }
  s->e = cree_espace_apprentissage("texte", s->dico, s->texte.data(), T, N);
  espace_apprentissage *e = s->e;
  calcule_alpha(e->alpha, e->alpha_exp, s->dico, s->trans, s->pi, s->texte.data(), T, N, e->lignes_emis);
  calcule_beta(e->beta, e->beta_exp, s->dico, s->trans, s->texte.data(), T, N, e->lignes_emis);
  return s;
}

etat *g_etat = nullptr;
sortie_trace *g_sortie = nullptr;

void passe(etat *s) {
  char **texte = s->texte.data();
  espace_apprentissage *e = s->e;
  calcule_gamma(e->gamma, e->alpha, e->beta, T, N);
  calcule_ro(e->ro, e->reserve, s->dico, s->trans, e->alpha, e->beta, e->beta_exp, texte, T, N, e->lignes_emis);
  new_pi(s->pi, e->gamma, N);
  new_emis(s->dico, e->gamma, texte, T, N, e->emis, g_sortie);
  new_trans(s->trans, e->gamma, e->ro, e->reserve, texte, T, N);
  calcule_alpha_beta(e->alpha, e->alpha_exp, e->beta, e->beta_exp, s->dico, s->trans, s->pi, texte, T, N,
                     e->lignes_emis, g_sortie);
}

void BM_passe(benchmark::State &st) {
  for (auto _ : st) passe(g_etat);
}
void BM_gamma(benchmark::State &st) {
  espace_apprentissage *e = g_etat->e;
  for (auto _ : st) calcule_gamma(e->gamma, e->alpha, e->beta, T, N);
}
void BM_ro(benchmark::State &st) {
  etat *s = g_etat;
  espace_apprentissage *e = s->e;
  for (auto _ : st)
    calcule_ro(e->ro, e->reserve, s->dico, s->trans, e->alpha, e->beta, e->beta_exp, s->texte.data(), T, N,
               e->lignes_emis);
}
void BM_emis(benchmark::State &st) {
  espace_apprentissage *e = g_etat->e;
  for (auto _ : st) new_emis(g_etat->dico, e->gamma, g_etat->texte.data(), T, N, e->emis, g_sortie);
}
void BM_trans(benchmark::State &st) {
  etat *s = g_etat;
  espace_apprentissage *e = s->e;
  for (auto _ : st) new_trans(s->trans, e->gamma, e->ro, e->reserve, s->texte.data(), T, N);
}
void BM_alpha(benchmark::State &st) {
  etat *s = g_etat;
  espace_apprentissage *e = s->e;
  for (auto _ : st)
    calcule_alpha(e->alpha, e->alpha_exp, s->dico, s->trans, s->pi, s->texte.data(), T, N, e->lignes_emis);
}
void BM_beta(benchmark::State &st) {
  etat *s = g_etat;
  espace_apprentissage *e = s->e;
  for (auto _ : st)
    calcule_beta(e->beta, e->beta_exp, s->dico, s->trans, s->texte.data(), T, N, e->lignes_emis, g_sortie);
}
// The output of one pass alone (its words, the emission trace, the backward trace of
// the current lattice), waiting until the writer has written it.
void BM_traces(benchmark::State &st) {
  espace_apprentissage *e = g_etat->e;
  for (auto _ : st) {
    sortie_trace *sortie = g_sortie;
    for (const char *mot : {"amelioration\n", "gamma\n", "ro\n", "new_pi\n"}) sortie_trace_texte(sortie, mot);
    sortie_trace_emis(sortie, T, N);
    sortie_trace_texte(sortie, "new_emis\n");
    sortie_trace_texte(sortie, "new_trans\n");
    for (int t = T - 1; t >= 0; t--) sortie_trace_ligne_beta(sortie, e->beta[t], e->beta_exp[t], t, T, N);
    if (sortie_trace_vide(sortie) != 0) st.SkipWithError("standard output cannot be written");
  }
}

}  // namespace

int main(int argc, char **argv) {
  bool inconnus = false;
  int passes = -1;
  std::vector<char *> restants = {argv[0]};
  for (int k = 1; k < argc; k++) {
    if (strcmp(argv[k], "--inconnus") == 0)
      inconnus = true;
    else if (strcmp(argv[k], "--passes") == 0 && k + 1 < argc)
      passes = atoi(argv[++k]);
    else if (strcmp(argv[k], "--categories") == 0 && k + 1 < argc)
      N = atoi(argv[++k]);
    else
      restants.push_back(argv[k]);
  }
  g_etat = construit(inconnus);
  g_sortie = sortie_trace_ouvre(true);
  if (passes >= 0) {
    for (int k = 0; k < passes; k++) passe(g_etat);
    double m;
    int e;
    vraisemblance(g_etat->e->alpha, g_etat->e->alpha_exp, g_etat->e->beta, g_etat->e->beta_exp, 1, N, &m, &e);
    fprintf(stderr, "%d passes, likelihood %.17g x 2^%d\n", passes, m, e);
    return sortie_trace_ferme(g_sortie) == 0 ? 0 : 1;
  }
  // One pass first, so that every benchmark starts from re-estimated lattices.
  passe(g_etat);
  for (auto [nom, f] : std::vector<std::pair<const char *, void (*)(benchmark::State &)>>{
           {"passe", BM_passe}, {"gamma", BM_gamma}, {"ro", BM_ro}, {"new_emis", BM_emis},
           {"new_trans", BM_trans}, {"alpha", BM_alpha}, {"beta", BM_beta}, {"traces", BM_traces}})
    benchmark::RegisterBenchmark(nom, f)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
  int n = static_cast<int>(restants.size());
  benchmark::Initialize(&n, restants.data());
  benchmark::ConsoleReporter rapport;
  rapport.SetOutputStream(&std::cerr);
  rapport.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&rapport);
  return sortie_trace_ferme(g_sortie) == 0 ? 0 : 1;
}
