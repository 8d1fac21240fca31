// A lexicon of the user's that forces or restricts the tags of words: lines
// "word TAG [TAG...]" (fields separated by blanks or tabs, a CR before the line feed
// ignored, empty lines skipped). A word listed with one tag is given that tag, a word
// listed with several the best of them; the rest of the sentence is decoded around them.
//
// For a model that reads emission rows from its source (modele.h), the row of a listed
// word keeps the model's values at its tags and is 0 elsewhere; when none of its tags
// has a positive value (a word the model never saw with them), the row is 1.0 at its
// tags, so that the transitions choose among them. A kind that scores words otherwise
// (hmm2, perceptron) restricts a listed word's candidates to its tags (tags_permis),
// giving each the score of certainty when the model has none of them.
#ifndef LEXIQUE_UTILISATEUR_H
#define LEXIQUE_UTILISATEUR_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lecture.h"
#include "modele.h"

typedef struct lexique_utilisateur lexique_utilisateur;

// Reads the file chemin against the tags of m (tab_cat, its frame and its source:
// each listed word's row is computed once, here). On success *l receives a new lexicon
// (owned by the caller: libere_lexique_utilisateur) and the result is empty. On an error
// *l is null and the result, of status 1, says "CHEMIN: reason" (the file cannot be
// opened or read) or "CHEMIN:LINE: reason": a word without a tag, a tag that m does
// not hold, a word listed twice, the frame's tokens, a line holding a NUL byte (shown
// visibly, up to that byte).
erreur_donnees charge_lexique_utilisateur(const std::string &chemin, const modele *m, lexique_utilisateur **l);

// Makes m decode with l (which must outlive m's decoding; m is given a new serial): its
// source, when it has one, reads its rows through l, and m->lexique is l. m's source
// must be the one l was read against.
void applique_lexique_utilisateur(modele *m, const lexique_utilisateur *l);

// The codes a listed word may take, in increasing order, or null for a word l does not
// list (or a null l). Owned by l.
const std::vector<uint16_t> *tags_permis(const lexique_utilisateur *l, std::string_view mot);

// Frees l; null is allowed. m, when l was applied to it, must not decode any more.
void libere_lexique_utilisateur(lexique_utilisateur *l);

#endif
