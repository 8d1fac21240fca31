#include "modele_fichier.h"

#include "fichier_modele.h"
#include "genre_hmm2.h"
#include "genre_perceptron.h"

erreur_donnees cree_modele_fichier(const std::string &chemin, modele **m) {
  *m = nullptr;
  fichier_modele f;
  std::string e = charge_fichier_modele(chemin, f);
  if (!e.empty()) return erreur_donnee(e);
  if (f.type == TYPE_PERCEPTRON) return cree_modele_perceptron(f, m);
  if (f.type == "hmm2") return cree_modele_hmm2(std::move(f), m);
  return erreur_donnee(chemin + ": a model of kind " + champ_visible(f.type) + ", which this program does not know");
}

bool genre_connu(std::string_view type) { return type == TYPE_PERCEPTRON || type == "hmm2"; }
