// reglage_perceptron CORPUS [--format F] [--passes N] [--features N] [--dictionary N] [--free P]
//                    [--batch N] [--threads N] [--seed N] [--repeat N] [--families N] [--folds N]
//                    [--fold-limit N] [--write MODEL] [--wordnet FOLDER]
//
// Chooses the perceptron's settings on held-out sentences of the training part, never on
// the test sentences: of the sentences prepare_corpus counts (k % 10 != 9), those with
// k % 10 == 8 are held out and the model learns from the others for N passes (8 by
// default; with --passes 0, entraine_perceptron's choice of passes on them is printed).
// The settings are those of parametres_perceptron: seuil_traits, seuil_dico, part_libres,
// lot, fils, graine, the feature families (reglage.familles, perceptron.h; -1 for
// version 1's features) and the parts of the lexicon features (plis, seuil_plis). Prints the held-out accuracy over all, known and unknown words (by the
// learning sentences), the errors by how often the learning sentences hold the word
// (unseen, 1, 2-4, 5-19, 20 times or more; "new tag": the word was never seen with the tag
// given), the unknown words' most frequent errors and the known words', the model's size and the times;
// --repeat N decodes the held-out sentences N times (for profiles); --write MODEL writes the
// model learnt (for the benchmarks of its tagging speed).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "entraine_perceptron.h"
#include "formats_corpus.h"

static double depuis(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

int main(int argc, char **argv) {
  std::string corpus;
  format_corpus format = format_corpus::brown;
  parametres_perceptron p;
  p.passes = 8;
  int repete = 1;
  std::string ecrit;  // where the model learnt is written, "" for nowhere
  for (int k = 1; k < argc; k++) {
    std::string a = argv[k];
    auto valeur = [&]() { return k + 1 < argc ? argv[++k] : (fprintf(stderr, "missing value\n"), exit(1), ""); };
    if (a == "--format") lit_nom_format(valeur(), format);
    else if (a == "--passes") p.passes = atoi(valeur());
    else if (a == "--features") p.seuil_traits = atoi(valeur());
    else if (a == "--dictionary") p.seuil_dico = atoi(valeur());
    else if (a == "--free") p.part_libres = atof(valeur());
    else if (a == "--batch") p.lot = atoi(valeur());
    else if (a == "--threads") p.fils = atoi(valeur());
    else if (a == "--repeat") repete = atoi(valeur());
    else if (a == "--families") {
      int f = atoi(valeur());
      p.reglage = f < 0 ? reglage_traits{} : reglage_traits{VERSION_TRAITS, static_cast<uint32_t>(f)};
    }
    else if (a == "--folds") p.plis = atoi(valeur());
    else if (a == "--fold-limit") p.seuil_plis = atoi(valeur());
    else if (a == "--write") ecrit = valeur();
    else if (a == "--wordnet") p.wordnet = valeur();
    else if (a == "--seed") p.graine = strtoull(valeur(), nullptr, 10);
    else corpus = a;
  }
  auto t0 = std::chrono::steady_clock::now();
  std::vector<phrase_perceptron> apprises, tenues;
  long k = 0;
  std::vector<jeton_corpus> ph;
  std::vector<std::string> fichiers;
  auto verifie = [](const erreur_donnees &e) {
    if (!e) return;
    fprintf(stderr, "reglage_perceptron: %s\n", e.message.c_str());
    exit(e.statut);
  };
  verifie(fichiers_corpus(corpus, format, fichiers));
  for (const std::string &f : fichiers) {
    lecteur_corpus l;
    verifie(ouvre_corpus(f, format, colonne_conllu::upos, l));
    erreur_donnees e;
    while (phrase_suivante(l, ph, e)) {
      long r = k++ % 10;
      if (r == 9) continue;
      phrase_perceptron x;
      for (const jeton_corpus &j : ph) {
        x.mots.emplace_back(j.mot);
        x.tags.push_back(j.tag);
      }
      (r == 8 ? tenues : apprises).push_back(std::move(x));
    }
    verifie(e);
  }
  printf("read %zu + %zu sentences in %.2f s\n", apprises.size(), tenues.size(), depuis(t0));
  // Each learning word's count and tags.
  std::unordered_map<std::string, std::pair<long, std::set<std::string>>> vus;
  for (const phrase_perceptron &x : apprises)
    for (size_t i = 0; i < x.mots.size(); i++) {
      auto &v = vus[x.mots[i]];
      v.first++;
      v.second.insert(x.tags[i]);
    }
  auto bande = [](long n) { return n == 0 ? 0 : n == 1 ? 1 : n < 5 ? 2 : n < 20 ? 3 : 4; };
  const char *const NOMS_BANDES[5] = {"unseen", "1", "2-4", "5-19", "20+"};
  long jetons_bande[5] = {}, erreurs_bande[5] = {}, nouveaux_bande[5] = {};

  t0 = std::chrono::steady_clock::now();
  resume_perceptron r;
  std::vector<phrase_perceptron> toutes = apprises;
  std::vector<bool> reservee(apprises.size(), false);
  if (p.passes == 0) {
    toutes.insert(toutes.end(), tenues.begin(), tenues.end());
    reservee.resize(toutes.size(), true);
  }
  modele_perceptron m = entraine_perceptron(toutes, reservee, p, r, [&](const std::string &l) {
    printf("  %s (%.1f s)\n", l.c_str(), depuis(t0));
    fflush(stdout);
  });
  printf("learnt in %.2f s: %d passes, %zu features, %zu weights, %zu dictionary words\n", depuis(t0), r.passes,
         r.traits, r.poids, r.mots);
  if (!ecrit.empty()) {
    std::string e = ecrit_fichier_modele(ecrit, TYPE_PERCEPTRON, sections_perceptron(m));
    if (!e.empty()) fprintf(stderr, "reglage_perceptron: %s\n", e.c_str());
  }
  if (p.passes == 0) return 0;

  espace_perceptron w;
  std::vector<std::string_view> vue;
  for (int k = 1; k < repete; k++)
    for (const phrase_perceptron &x : tenues) {
      vue.assign(x.mots.begin(), x.mots.end());
      decode_perceptron(m, w, vue.data(), static_cast<int>(vue.size()));
    }
  t0 = std::chrono::steady_clock::now();
  long n = 0, justes = 0, inc = 0, inc_justes = 0;
  std::map<std::string, long> confusions, confusions_connus;
  std::vector<std::string_view> mots;
  for (const phrase_perceptron &x : tenues) {
    mots.assign(x.mots.begin(), x.mots.end());
    const int *t = decode_perceptron(m, w, mots.data(), static_cast<int>(mots.size()));
    for (size_t i = 0; i < mots.size(); i++) {
      auto v = vus.find(x.mots[i]);
      bool juste = m.tags[t[i]] == x.tags[i], inconnu = v == vus.end();
      int b = bande(inconnu ? 0 : v->second.first);
      jetons_bande[b]++;
      erreurs_bande[b] += !juste;
      nouveaux_bande[b] += !juste && !inconnu && !v->second.second.count(m.tags[t[i]]);
      n++;
      justes += juste;
      inc += inconnu;
      inc_justes += juste && inconnu;
      if (inconnu && !juste) confusions[x.tags[i] + " -> " + m.tags[t[i]]]++;
      if (!inconnu && !juste) confusions_connus[x.mots[i] + " " + x.tags[i] + " -> " + m.tags[t[i]]]++;
    }
  }
  double s = depuis(t0);
  printf("held out: all %.3f %%  known %.3f %%  unknown %.3f %% (%ld)  decoded %ld tokens in %.3f s (%.0f k/s)\n",
         100.0 * justes / n, 100.0 * (justes - inc_justes) / (n - inc), 100.0 * inc_justes / inc, inc, n, s,
         n / s / 1000);
  for (int b = 0; b < 5; b++)
    printf("  seen %-6s %7ld tokens %6ld errors (%.2f %%), %ld of them a new tag\n", NOMS_BANDES[b], jetons_bande[b],
           erreurs_bande[b], jetons_bande[b] ? 100.0 * erreurs_bande[b] / jetons_bande[b] : 0.0, nouveaux_bande[b]);
  std::vector<std::pair<long, std::string>> c;
  for (auto &[k, v] : confusions) c.emplace_back(-v, k);
  std::sort(c.begin(), c.end());
  for (size_t i = 0; i < c.size() && i < 12; i++) printf("  unknown %-14s %ld\n", c[i].second.c_str(), -c[i].first);
  c.clear();
  for (auto &[k, v] : confusions_connus) c.emplace_back(-v, k);
  std::sort(c.begin(), c.end());
  for (size_t i = 0; i < c.size() && i < 20; i++) printf("  known %-24s %ld\n", c[i].second.c_str(), -c[i].first);
  size_t octets = 0;
  for (const section_modele &x : sections_perceptron(m)) octets += x.octets.size();
  printf("model %.1f MB\n", octets / 1e6);
}
