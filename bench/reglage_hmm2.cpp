// reglage_hmm2 CORPUS [--format F] [--grid]
//
// Chooses the hmm2 parameters on held-out sentences of the training part, never on the
// test sentences: of the sentences prepare_corpus counts (k % 10 != 9), those with
// k % 10 == 8 are held out and the model learns from the others. Prints, per setting,
// the held-out accuracy (all, known, unknown words by the learnt lexicon) and, for the
// beam settings, the sentences whose pruned decode differs from the unpruned one
// (the beam off and every guessed tag kept) and the tokens it changes.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "entraine_hmm2.h"
#include "phrases_corpus.h"
#include "score_tenu.h"

namespace {

struct score : score_tenu {
  long phrases_differentes = 0, jetons_differents = 0;
};

void affiche(const char *reglage, const score &s) {
  long connus = s.mots - s.inconnus, connus_justes = s.justes - s.inconnus_justes;
  printf("%-44s all %6.3f  known %6.3f  unknown %6.3f", reglage, 100.0 * s.justes / s.mots,
         100.0 * connus_justes / connus, 100.0 * s.inconnus_justes / s.inconnus);
  if (s.phrases_differentes >= 0) printf("  search errors: %ld sentences, %ld tokens", s.phrases_differentes, s.jetons_differents);
  printf("\n");
  fflush(stdout);
}

// Decodes the held-out sentences with m's parameters; with reference, also counts the
// differences from the unpruned decode.
score evalue(const modele_hmm2 &m, const std::vector<phrase_apprise> &tenues, bool erreurs_de_recherche) {
  score s;
  if (!erreurs_de_recherche) s.phrases_differentes = -1;
  espace_hmm2 e, e_ref;
  std::vector<std::string_view> mots;
  std::vector<uint32_t> ref;
  for (const phrase_apprise &p : tenues) {
    mots.clear();
    for (const jeton_appris &j : p) mots.push_back(j.mot);
    const uint32_t *tags = decode_hmm2(m, mots.data(), mots.size(), e);
    if (erreurs_de_recherche) {
      if (e_ref.cand.size() < mots.size()) e_ref.cand.resize(mots.size());
      for (size_t i = 0; i < mots.size(); i++) candidats_de(m, mots[i], i == 0, 0.0, e_ref, e_ref.cand[i]);
      const uint32_t *r = decode_candidats(m, mots.size(), 0.0, e_ref);
      long d = 0;
      for (size_t i = 0; i < mots.size(); i++) d += r[i] != tags[i];
      s.jetons_differents += d;
      s.phrases_differentes += d > 0;
    }
    s.compte(m, m, p, tags);
  }
  return s;
}

// Learns a model of p's settings, decoded unpruned, into mm; false when it does not load.
bool apprend_sans_faisceau(const std::vector<phrase_apprise> &apprises, parametres_hmm2 p, modele_en_memoire &mm) {
  p.faisceau = 0.0;
  p.coupe_inconnus = 0.0;
  resume_hmm2 r;
  return charge_en_memoire(entraine_hmm2(apprises, p, r), mm).empty();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: reglage_hmm2 BROWN_CORPUS\n");
    return 2;
  }
  std::vector<phrase_apprise> apprises, tenues;
  erreur_donnees lu = lit_apprises_et_tenues(argv[1], apprises, tenues);
  if (lu) {
    fprintf(stderr, "reglage_hmm2: %s\n", lu.message.c_str());
    return lu.statut;
  }
  printf("learning from %zu sentences, %zu held out\n", apprises.size(), tenues.size());

  // The guesser's settings, unpruned. The suffix length and the weight factor act at
  // decoding only: one model per threshold and capitalisation setting.
  for (bool initiale : {true, false})
    for (bool trait : {true, false})
    for (uint32_t seuil : {3u, 5u, 10u, 20u}) {
      parametres_hmm2 p;
      p.seuil_rares = seuil;
      p.initiale_a_part = initiale;
      p.trait_a_part = trait;
      p.minuscule_partout = false;
      p.longueur_suffixe = 10;
      resume_hmm2 r;
      auto t0 = std::chrono::steady_clock::now();
      modele_en_memoire mm;
      std::string e = charge_en_memoire(entraine_hmm2(apprises, p, r), mm);
      if (!e.empty()) {
        fprintf(stderr, "%s\n", e.c_str());
        return 1;
      }
      double duree = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      printf("threshold %u, first words %s, hyphenated words %s: learnt in %.2f s, weights %.4f %.4f %.4f\n", seuil,
             initiale ? "apart" : "with names", trait ? "apart" : "with the others", duree, r.lambdas[0], r.lambdas[1],
             r.lambdas[2]);
      for (double facteur : {1.0, 10.0, 20.0, 40.0})
        for (uint32_t longueur : {4u, 5u, 6u, 8u, 10u}) {
          mm.modele.parametres.longueur_suffixe = longueur;
          mm.modele.parametres.facteur_theta = facteur;
          mm.modele.parametres.faisceau = 0.0;
          mm.modele.parametres.coupe_inconnus = 0.0;
          char reglage[128];
          snprintf(reglage, sizeof reglage, "  theta x %g, suffix %2u", facteur, longueur);
          affiche(reglage, evalue(mm.modele, tenues, false));
        }
    }
  // Capitalised words that fall back on their lowercase form: the first ones, or all.
  for (bool partout : {false, true}) {
    parametres_hmm2 p;
    p.minuscule_partout = partout;
    modele_en_memoire mm;
    if (!apprend_sans_faisceau(apprises, p, mm)) return 1;
    affiche(partout ? "  lowercase form for any capitalised word" : "  lowercase form for first words only",
            evalue(mm.modele, tenues, false));
  }
  // Words holding a digit guessed from their shape or their bytes; then the weights of a
  // first capitalised word's lowercase form and of a hyphenated word's last element.
  for (bool forme : {false, true}) {
    parametres_hmm2 p;
    p.forme_chiffres = forme;
    modele_en_memoire mm;
    if (!apprend_sans_faisceau(apprises, p, mm)) return 1;
    for (double minuscule : {0.0, 0.3, 0.5, 0.7})
      for (double element : {0.0, 0.15, 0.25, 0.35}) {
        if (!forme && (minuscule != 0.0 || element != 0.0)) continue;
        mm.modele.parametres.poids_minuscule = minuscule;
        mm.modele.parametres.poids_element = element;
        char reglage[128];
        snprintf(reglage, sizeof reglage, "  digit %s, lowercase form %.2f, element %.2f", forme ? "shapes" : "bytes",
                 minuscule, element);
        affiche(reglage, evalue(mm.modele, tenues, false));
      }
  }
  // The beam and the cut of guessed tags, on the default other settings.
  parametres_hmm2 p;
  resume_hmm2 r;
  modele_en_memoire mm;
  std::string e = charge_en_memoire(entraine_hmm2(apprises, p, r), mm);
  if (!e.empty()) return 1;
  for (double faisceau : {10.0, 100.0, 1000.0, 1e4})
    for (double coupe : {1e-2, 1e-3, 1e-4}) {
      mm.modele.parametres.faisceau = faisceau;
      mm.modele.parametres.coupe_inconnus = coupe;
      char reglage[128];
      snprintf(reglage, sizeof reglage, "  beam %g, guessed tags cut at %g", faisceau, coupe);
      affiche(reglage, evalue(mm.modele, tenues, true));
    }
  return 0;
}
