// A lexicon of the user's that forces or restricts the tags of words: lines
// "word TAG [TAG...]" (fields separated by blanks or tabs, a CR before the line feed
// ignored, empty lines skipped, a UTF-8 byte order mark at the start of the file
// skipped). A word listed with one tag is given that tag, a word listed with several the
// best of them; the rest of the sentence is decoded around them. The lexicon only says
// which tags a word may take: decode_phrase (modele.h) applies it to every kind by the one
// rule of contrainte_jeton.
#ifndef LEXIQUE_UTILISATEUR_H
#define LEXIQUE_UTILISATEUR_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lecture.h"
#include "modele.h"

typedef struct lexique_utilisateur lexique_utilisateur;

// Lines longer than this many bytes (line end excluded) are refused.
inline constexpr size_t MAX_LIGNE_LEXIQUE = size_t{1} << 20;

// Reads the file chemin against the tags of m (tab_cat, its frame's tokens and tag). It
// keeps each listed word's bytes and tag codes only: a few tens of bytes per word
// whatever the tag set. On success *l receives a new lexicon (owned by the caller:
// libere_lexique_utilisateur) and the result is empty. On an error *l is null and the
// result, of status 1, says "CHEMIN: reason" (the file cannot be opened or read) or
// "CHEMIN:LINE: reason": a word without a tag, a tag that m does not hold, the frame's
// tag (m->tag_cadre), a word listed twice, the frame's tokens, a line longer than
// MAX_LIGNE_LEXIQUE bytes, a line holding a NUL byte (shown up to that byte). Words and
// tags are quoted as mot_visible shows them.
erreur_donnees charge_lexique_utilisateur(const std::string &chemin, const modele *m, lexique_utilisateur **l);

// Makes m decode with l (which must outlive m's decoding; m is given a new serial):
// m->lexique is l. m must be the model l was read against.
void applique_lexique_utilisateur(modele *m, const lexique_utilisateur *l);

// The codes a listed word may take, in increasing order, owned by l; none (n == 0) for a
// word l does not list or a null l.
contrainte_jeton tags_permis(const lexique_utilisateur *l, std::string_view mot);

// Frees l; null is allowed. m, when l was applied to it, must not decode any more.
void libere_lexique_utilisateur(lexique_utilisateur *l);

// A word or tag of a lexicon line for a message: a NUL byte as \0, another control byte
// as \xHH, and a Unicode space that is no separator here (no-break spaces, the spaces of
// U+2000 to U+200B, U+3000, a byte order mark) as \uXXXX, so that it does not pass for a
// blank.
std::string mot_visible(std::string_view s);

#endif
