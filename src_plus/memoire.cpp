#include "memoire.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// The message of an allocation that fails, set once at the start of the process.
static const char *message_plus_de_memoire = "etiqueteur : plus de memoire";

// How many memoire_en_exception live on this thread.
static thread_local int en_exception = 0;

memoire_en_exception::memoire_en_exception() { en_exception++; }
memoire_en_exception::~memoire_en_exception() { en_exception--; }

void plus_de_memoire() {
  if (en_exception > 0) throw std::bad_alloc();
  fflush(stdout);
  fprintf(stderr, "%s\n", message_plus_de_memoire);
  exit(STATUT_PLUS_DE_MEMOIRE);
}

// n x taille bytes, at least one; SIZE_MAX (which no allocation can give) on overflow.
static size_t octets(size_t n, size_t taille) {
  if (taille != 0 && n > SIZE_MAX / taille) return SIZE_MAX;
  return n * taille > 0 ? n * taille : 1;
}

void *alloue(size_t n, size_t taille) {
  size_t total = octets(n, taille);
  void *p = total == SIZE_MAX ? nullptr : malloc(total);
  if (p == nullptr) plus_de_memoire();
  return p;
}

// calloc, not malloc and memset: the pages of a large block that stay zero are never
// touched.
void *alloue_zeros(size_t n, size_t taille) {
  void *p = n > 0 && taille > 0 ? calloc(n, taille) : calloc(1, 1);
  if (p == nullptr) plus_de_memoire();
  return p;
}

void *realloue(void *p, size_t n, size_t taille) {
  size_t total = octets(n, taille);
  void *q = total == SIZE_MAX ? nullptr : realloc(p, total);
  if (q == nullptr) plus_de_memoire();
  return q;
}

char *copie_octets(const char *s, size_t longueur) {
  if (longueur == SIZE_MAX) plus_de_memoire();  // no room for the NUL
  char *copie = static_cast<char *>(alloue(longueur + 1, 1));
  memcpy(copie, s, longueur);
  copie[longueur] = '\0';
  return copie;
}

void installe_plus_de_memoire(const char *message) {
  if (message != nullptr) message_plus_de_memoire = message;
  std::set_new_handler(plus_de_memoire);
}
