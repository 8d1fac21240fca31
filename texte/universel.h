// The 17 universal part-of-speech tags (UPOS of Universal Dependencies) for the tags of
// a model: a table from the Brown corpus's tags, written from their definitions in the
// corpus's manual, and the UPOS tags themselves.
//
// A Brown tag is read as the corpus writes it: in either case, with "FW-" before a
// foreign word (X), "-TL", "-HL", "-NC" after a word of a title, a heading or a cited
// word (the tag without them), a contraction "A+B" (the tag of A, its first word:
// PPS+BEZ "it's" is PRON), and "*" after a verb form with "not" attached (the form's
// tag: BEZ* "isn't" is AUX). The tag "*" itself is "not" (PART). ZTRM, the tag of
// the sentence frame, is X.
#ifndef UNIVERSEL_H
#define UNIVERSEL_H

#include <string>
#include <string_view>
#include <vector>

// The UPOS tag of a Brown tag as the corpus writes it, or null when tag is none.
// Returns a static string.
const char *universel_brown(std::string_view tag);

// True when tag is one of the 17 UPOS tags.
bool est_universel(std::string_view tag);

// The UPOS names of a model's nb_cat tags, by code, into *noms: the tags themselves
// (tab_cat's own strings) when every one is a UPOS tag or ZTRM, their Brown table's
// tags (static strings) when every one is a Brown tag. Otherwise false, *noms
// unchanged, and *erreur names a tag that is neither.
bool noms_universels(const char *const *tab_cat, int nb_cat, std::vector<const char *> *noms, std::string *erreur);

#endif
