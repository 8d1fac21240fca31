// The perceptron model (perceptron.h) behind the one decoding entry (modele.h).
//
// Its tag set: the model's T tags, codes 0 .. T-1 in the model's order, and the frame's
// tag, code T. decode_phrase gives the frame's tag to the first token when it is the
// frame's opening token and to the last when it is the closing one, and decodes the
// tokens between them with decode_perceptron, which never gives a word the frame's tag.
#ifndef GENRE_PERCEPTRON_H
#define GENRE_PERCEPTRON_H

#include <string>

#include "fichier_modele.h"
#include "modele.h"
#include "perceptron.h"

extern const genre_modele GENRE_PERCEPTRON;

// A model of that kind from a loaded model file, which it takes over (its tables are used
// where they lie in the file's bytes). Returns no error and a new model in *m, owned by
// the caller (libere_modele), or an error of status 255 with *m null: a file of another
// kind ("PATH: a model of kind K, not perceptron") or lit_perceptron's message. Prints
// nothing.
erreur_donnees cree_modele_perceptron(fichier_modele &&f, modele **m);

// The same with the tables of p, copied (p's own tables, not views of a file's bytes).
modele *cree_modele_perceptron(const modele_perceptron &p);

#endif
