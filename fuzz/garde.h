// Force-included into every source of a fuzz target: the readers' exit() becomes a
// C++ exception the target catches, and the C-style allocations and open files are
// tracked, so that one input that ends "the process" leaves nothing behind for the
// next one. Only the fuzz build sees this file.
#ifndef GARDE_H
#define GARDE_H

// Every header that declares a function renamed below comes first: the renaming must
// not reach its declarations.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// What the code under test passed to exit().
struct sortie_processus {
  int statut;
};

[[noreturn]] void garde_exit(int statut);
FILE *garde_fopen(const char *chemin, const char *mode);
int garde_fclose(FILE *fic);
void *garde_malloc(size_t taille);
void *garde_calloc(size_t n, size_t taille);
void *garde_realloc(void *p, size_t taille);
void garde_free(void *p);

// Standard error of the code under test: while an input runs, a buffer read by
// garde_message.
FILE *garde_erreurs();
// What the code under test wrote on standard error during the last input.
const std::string &garde_message();

// Starts recording allocations and open files for one input.
void garde_debut();
// Ends the input: closes the files and frees the blocks still recorded; returns how
// many blocks were still held (a leak when the code returned normally).
size_t garde_fin();

#define exit garde_exit
#define fopen garde_fopen
#define fclose garde_fclose
#define malloc garde_malloc
#define calloc garde_calloc
#define realloc garde_realloc
#define free garde_free
#undef stderr
#define stderr garde_erreurs()

#endif
