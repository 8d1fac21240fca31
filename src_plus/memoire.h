// Heap blocks that are never null: when memory runs out the run ends at once with one
// message on standard error ("etiqueteur : plus de memoire" unless the executable names
// another) and exit status 1. The only module of the program (with the container
// library's own allocation endings) that ends the process for want of memory.
#ifndef MEMOIRE_H
#define MEMOIRE_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Exit status of a run that ran out of memory.
const int STATUT_PLUS_DE_MEMOIRE = 1;

// Flushes standard output, prints the message ("etiqueteur : plus de memoire" or the
// one installed) and a line feed on standard error and exits with STATUT_PLUS_DE_MEMOIRE;
// on a thread where a memoire_en_exception lives, throws std::bad_alloc instead.
[[noreturn]] void plus_de_memoire();

// While one lives on a thread, plus_de_memoire throws std::bad_alloc on that thread
// instead of ending the process: a library that must never end its host process holds
// one in each entry point and turns the exception into a status.
class memoire_en_exception {
 public:
  memoire_en_exception();
  ~memoire_en_exception();
  memoire_en_exception(const memoire_en_exception &) = delete;
  memoire_en_exception &operator=(const memoire_en_exception &) = delete;
};

// New block of n elements of taille bytes (at least one byte), uninitialised; the
// caller frees it. Ends the run through plus_de_memoire when it cannot be had,
// n x taille passing SIZE_MAX included.
void *alloue(size_t n, size_t taille);

// The same, zero-filled.
void *alloue_zeros(size_t n, size_t taille);

// p (null or a block of this module) resized to n elements of taille bytes, as realloc
// does; the block may move. Fails like alloue, and p is then left as it was.
void *realloue(void *p, size_t n, size_t taille);

// A matrix in the program's one layout: lignes row pointers over one block of lignes x
// colonnes elements of T, zero-filled when zeros, uninitialised otherwise; m[0] is the
// block's start, even for no row. Free it with libere_matrice. Ends the run through
// plus_de_memoire when it cannot be had (lignes x colonnes past SIZE_MAX included).
template <typename T>
T **alloue_matrice(size_t lignes, size_t colonnes, bool zeros) {
  if (colonnes != 0 && lignes > SIZE_MAX / colonnes) plus_de_memoire();
  T **m = static_cast<T **>(alloue(lignes > 0 ? lignes : 1, sizeof(T *)));
  T *bloc = static_cast<T *>(zeros ? alloue_zeros(lignes * colonnes, sizeof(T)) : alloue(lignes * colonnes, sizeof(T)));
  m[0] = bloc;
  for (size_t t = 1; t < lignes; t++) m[t] = bloc + t * colonnes;
  return m;
}

// Frees a matrix of alloue_matrice; null is allowed.
template <typename T>
void libere_matrice(T **m) {
  if (m == nullptr) return;
  free(m[0]);
  free(m);
}

// New string holding the longueur bytes at s and a NUL; the caller frees it.
char *copie_octets(const char *s, size_t longueur);

// Makes plus_de_memoire the handler of a failed operator new, so that a container of
// the standard library that cannot grow ends the run the same way; message (a string
// that lives as long as the process, without line feed), when not null, becomes the
// one plus_de_memoire prints.
void installe_plus_de_memoire(const char *message = nullptr);

#endif
