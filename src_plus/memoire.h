// Heap blocks that are never null: when memory runs out the run ends at once with one
// message on standard error ("etiqueteur : plus de memoire" unless the executable names
// another) and exit status 1. The only module of the program (with the container
// library's own allocation endings) that ends the process for want of memory.
#ifndef MEMOIRE_H
#define MEMOIRE_H

#include <cstddef>

// Exit status of a run that ran out of memory.
const int STATUT_PLUS_DE_MEMOIRE = 1;

// Flushes standard output, prints the message ("etiqueteur : plus de memoire" or the
// one installed) and a line feed on standard error and exits with STATUT_PLUS_DE_MEMOIRE.
[[noreturn]] void plus_de_memoire();

// New block of n elements of taille bytes (at least one byte), uninitialised; the
// caller frees it. Ends the run through plus_de_memoire when it cannot be had,
// n x taille passing SIZE_MAX included.
void *alloue(size_t n, size_t taille);

// The same, zero-filled.
void *alloue_zeros(size_t n, size_t taille);

// p (null or a block of this module) resized to n elements of taille bytes, as realloc
// does; the block may move. Fails like alloue, and p is then left as it was.
void *realloue(void *p, size_t n, size_t taille);

// New string holding the longueur bytes at s and a NUL; the caller frees it.
char *copie_octets(const char *s, size_t longueur);

// Makes plus_de_memoire the handler of a failed operator new, so that a container of
// the standard library that cannot grow ends the run the same way; message (a string
// that lives as long as the process, without line feed), when not null, becomes the
// one plus_de_memoire prints.
void installe_plus_de_memoire(const char *message = nullptr);

#endif
