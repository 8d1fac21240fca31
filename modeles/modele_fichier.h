// The model of a model file, whatever its kind: the file's kind chooses the maker.
#ifndef MODELE_FICHIER_H
#define MODELE_FICHIER_H

#include <string>
#include <string_view>

#include "fichier_modele.h"
#include "modele.h"

// The model of the model file at chemin (written by entraine), of kind hmm2 or perceptron.
// On success *m receives a new model, owned by the caller (libere_modele), and the
// result is empty; else *m is null and the result, of status 255, is the loader's message
// naming the file ("PATH: a model of kind K, which this program does not know" for
// another kind).
erreur_donnees cree_modele_fichier(const std::string &chemin, modele **m);

// The kinds of model files this program reads: one row per kind, its name in the file's
// header, its loader and the most tags its file holds.
struct genre_de_fichier {
  const char *nom;
  erreur_donnees (*cree)(fichier_modele &&f, modele **m);
  size_t nb_tags_max;
};

// The row of the kind named type, or null for a kind this program does not know.
const genre_de_fichier *genre_de_fichier_nomme(std::string_view type);

// Whether cree_modele_fichier knows the kind named type.
bool genre_connu(std::string_view type);

#endif
