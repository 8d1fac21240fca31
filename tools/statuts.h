// The exit statuses of the tools etiquette, entraine, score and prepare_corpus: one per
// kind of failure, the same in each tool (docs/conventions.md). The seed program
// etiqueteur keeps its own (255 on a bad data file).
#ifndef OUTILS_STATUTS_H
#define OUTILS_STATUTS_H

// A file that cannot be opened, read or written, input data that cannot be used (the
// message names FILE:LINE, or the file), a model name not found, memory that runs out
// (STATUT_PLUS_DE_MEMOIRE, memoire.h, is the same).
constexpr int STATUT_ECHEC = 1;

// A usage error: an unknown option, a bad value, a missing argument, options that do
// not go together.
constexpr int STATUT_USAGE = 2;

#endif
