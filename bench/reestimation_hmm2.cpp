// reestimation_hmm2 BROWN_CORPUS PERCENT [TEXT_FILE]
//
// Where re-estimation helps: of the sentences prepare_corpus counts (k % 10 != 9), the
// j-th (in order) is tagged when j % 100 < PERCENT, the others become untagged text
// (written to TEXT_FILE, default a file in /tmp). The tagged sentences are learnt from,
// one in ten of them held out; the model is re-estimated on the text (reestime_hmm2.h)
// and both models are scored on the test sentences (k % 10 == 9, the sentences of
// data/test.gold): all, known and unknown words (by the supervised lexicon). Prints one
// line per pass, then "result PERCENT before ALL KNOWN UNKNOWN after ALL KNOWN UNKNOWN
// seconds S".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "phrases_corpus.h"
#include "reestime_hmm2.h"
#include "score_tenu.h"

namespace {

using score = score_tenu;

score evalue(const modele_hmm2 &m, const modele_hmm2 &lexique, const std::vector<phrase_apprise> &test) {
  score s;
  espace_hmm2 e;
  std::vector<std::string_view> mots;
  for (const phrase_apprise &p : test) {
    mots.clear();
    for (const jeton_appris &j : p) mots.push_back(j.mot);
    const uint32_t *tags = decode_hmm2(m, mots.data(), mots.size(), e);
    s.compte(m, lexique, p, tags);
  }
  return s;
}

void ecrit(const char *nom, const score &s) {
  long connus = s.mots - s.inconnus, cj = s.justes - s.inconnus_justes;
  printf(" %s %.2f %.2f %.2f", nom, 100.0 * s.justes / s.mots, connus ? 100.0 * cj / connus : 0.0,
         s.inconnus ? 100.0 * s.inconnus_justes / s.inconnus : 0.0);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3 || argc > 4) {
    fprintf(stderr, "usage: reestimation_hmm2 BROWN_CORPUS PERCENT [TEXT_FILE]\n");
    return 2;
  }
  const long pour_cent = atol(argv[2]);
  const std::string texte = argc == 4 ? argv[3] : "/tmp/reestimation_hmm2_" + std::to_string(pour_cent) + ".txt";
  std::vector<phrase_apprise> comptees, test;
  erreur_donnees lu =
      lit_phrases(argv[1], format_corpus::brown, colonne_conllu::upos, [](long k) { return phrase_comptee(k); }, comptees);
  if (!lu)
    lu = lit_phrases(argv[1], format_corpus::brown, colonne_conllu::upos, [](long k) { return !phrase_comptee(k); }, test);
  if (lu) {
    fprintf(stderr, "reestimation_hmm2: %s\n", lu.message.c_str());
    return lu.statut;
  }
  std::vector<phrase_apprise> apprises, tenues;
  FILE *f = fopen(texte.c_str(), "w");
  if (f == nullptr) return 1;
  long etiquetees = 0;
  for (size_t j = 0; j < comptees.size(); j++) {
    if (static_cast<long>(j % 100) < pour_cent) {
      (etiquetees++ % 10 == 9 ? tenues : apprises).push_back(comptees[j]);
    } else {
      for (size_t i = 0; i < comptees[j].size(); i++) fprintf(f, "%s%s", i ? " " : "", comptees[j][i].mot.c_str());
      fprintf(f, "\n");
    }
  }
  fclose(f);
  printf("%ld%%: learning from %zu sentences, %zu held out, %zu untagged\n", pour_cent, apprises.size(), tenues.size(),
         comptees.size() - static_cast<size_t>(etiquetees));
  auto debut = std::chrono::steady_clock::now();
  parametres_hmm2 p;
  resume_hmm2 r;
  std::vector<section_modele> base = entraine_hmm2(apprises, p, r);
  modele_en_memoire avant, apres;
  if (!charge_en_memoire(base, avant).empty()) return 1;
  reglage_reestimation reglage;
  std::string erreur;
  std::vector<section_modele> fin = reestime_hmm2(
      base, avant.modele, apprises, tenues, texte, reglage,
      [](const passe_reestimation &x) {
        printf("pass %d weight %.2f held-out %.3f log-likelihood %.1f %.2f s\n", x.passe, x.poids, 100 * x.precision,
               x.log_vraisemblance, x.secondes);
        fflush(stdout);
      },
      &erreur);
  if (!erreur.empty() || !charge_en_memoire(fin, apres).empty()) {
    fprintf(stderr, "%s\n", erreur.c_str());
    return 1;
  }
  double duree = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
  printf("result %ld", pour_cent);
  ecrit("before", evalue(avant.modele, avant.modele, test));
  ecrit("after", evalue(apres.modele, avant.modele, test));
  printf(" seconds %.1f\n", duree);
  return 0;
}
