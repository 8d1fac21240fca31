// The hmm2 model (hmm2.h) as a kind of the model type (modele.h), decoded through
// decode_phrase like any other.
#ifndef GENRE_HMM2_H
#define GENRE_HMM2_H

#include <string>

#include "fichier_modele.h"
#include "modele.h"

extern const genre_modele GENRE_HMM2;

// The model of the model file at chemin (written by entraine). Sentences are framed by
// "<s>" and "</s>" (debut_phrase, fin_phrase): decode_phrase takes them as the frame,
// gives them code 0 and decodes the words between them; no word is given a frame. The
// tag set is the model's (tab_cat; cat_ht stays null), the emission source empty (the
// kind computes its own scores). On success *m receives a new model, owned by the caller
// (libere_modele), and the result is empty; else *m is null and the result is the
// loader's message naming the file, status 255.
erreur_donnees cree_modele_hmm2(const std::string &chemin, modele **m);

// The same from a model file already loaded, taken over by the model.
erreur_donnees cree_modele_hmm2(fichier_modele &&f, modele **m);

#endif
