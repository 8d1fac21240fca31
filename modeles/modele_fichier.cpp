#include "modele_fichier.h"

#include "fichier_modele.h"
#include "genre_hmm2.h"
#include "genre_perceptron.h"
#include "hmm2.h"
#include "perceptron.h"

// Every kind a model file may hold; a new kind is one more row.
static const genre_de_fichier GENRES[] = {
    {TYPE_HMM2, cree_modele_hmm2, NB_TAGS_MAX},
    {TYPE_PERCEPTRON, cree_modele_perceptron, 65535},  // tags stored in 16 bits, the frame's included
};

const genre_de_fichier *genre_de_fichier_nomme(std::string_view type) {
  for (const genre_de_fichier &g : GENRES)
    if (type == g.nom) return &g;
  return nullptr;
}

erreur_donnees cree_modele_fichier(const std::string &chemin, modele **m) {
  *m = nullptr;
  fichier_modele f;
  std::string e = charge_fichier_modele(chemin, f);
  if (!e.empty()) return erreur_donnee(e);
  if (const genre_de_fichier *g = genre_de_fichier_nomme(f.type)) return g->cree(std::move(f), m);
  return erreur_donnee(chemin + ": a model of kind " + champ_visible(f.type) + ", which this program does not know");
}

bool genre_connu(std::string_view type) { return genre_de_fichier_nomme(type) != nullptr; }
