// Tagging of a test text: its sentences (runs of tokens up to and including a token
// "</s>") decoded by the model's decoding entry on several threads, their lines written in the order of the
// text, the progress bar advanced between sentences.
#ifndef ETIQUETAGE_H
#define ETIQUETAGE_H

#include <cstdio>

struct modele;

// Reads fic_in (the file at chemin, named in messages) from its current position to its
// end. Tokens are maximal runs of bytes that are not ASCII whitespace, of any length; a
// sentence has any number of tokens. Each sentence is decoded as it stands (its "</s>"
// included) by decode_jetons (modele.h) and gives one "token category\n" line per token
// in fic_out, the category named by the model's tab_cat. A token holding a NUL byte
// is written whole and decoded as the empty word. Tokens after the last "</s>" are
// neither decoded nor written.
// Progress bar: after each sentence, when total > 0, with progression the sum over the
// tokens read so far of their length plus 1 and palier starting at 0: while
// palier + 2 < progression x 100 / total, palier += 2, then "|" and a flush on console.
// nb_fils >= 1 threads decode, pieces of about 64 KB of text each, each thread in a
// decoding workspace of its own (espace_decodage) grown to the longest sentence it meets,
// on a 1 MB stack; with 1, or when no thread can be started, all the work is done in
// the calling thread. fic_out and console receive the same bytes, and the
// console the same flushes, whatever nb_fils. Memory held grows with nb_fils and the
// longest sentence, not with the text. The model is only read.
// Returns true; false when a write to fic_out failed, with errno telling why. Throws
// (erreur_donnees, lecture.h), once the sentences before have been written and shown on
// the bar, a read error (erreur_lecture) and a sentence whose decoding lattices cannot
// be held (verifie_besoin). Every thread has ended before it returns or throws.
bool etiquette_texte(FILE *fic_in, const char *chemin, FILE *fic_out, FILE *console, long long total,
                     const modele *m, int nb_fils);

#endif
