// The one way the program ends when memory runs out: its message after everything
// already printed, status 1, whichever allocation failed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "memoire.h"

// Under AddressSanitizer an allocation that cannot be had returns null, as it does
// without it, instead of ending the process with the sanitizer's report.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// Runs f with standard output sent to standard error, after a line of report left
// in the buffer: the death test then sees the order of both streams.
template <typename F>
void apres_rapport(F f) {
  dup2(2, 1);
  printf("rapport en cours");
  f();
}

// (The sanitizer may warn before it.)
const char *const MESSAGE = "rapport en coursetiqueteur : plus de memoire\n$";

}  // namespace

TEST(Memoire, EveryFailedAllocationEndsWithTheProgramsMessage) {
  struct cas {
    const char *quoi;
    void (*f)();
  } table[] = {
      {"n x taille past SIZE_MAX", [] { alloue(SIZE_MAX / 8 + 1, 16); }},
      {"zero-filled, past SIZE_MAX", [] { alloue_zeros(SIZE_MAX / 2, 4); }},
      {"more than the address space", [] { alloue(SIZE_MAX / 4, 1); }},
      {"zero-filled, more than the address space", [] { alloue_zeros(SIZE_MAX / 32, 8); }},
      {"resized past SIZE_MAX", [] { realloue(alloue(4, 1), SIZE_MAX / 2, 3); }},
      {"resized beyond the address space", [] { realloue(alloue(4, 1), SIZE_MAX / 4, 1); }},
      {"a copy that cannot be held", [] { copie_octets("", SIZE_MAX); }},
      {"a failed operator new", [] {
         installe_plus_de_memoire();
         std::new_handler h = std::get_new_handler();
         if (h != nullptr) h();
       }},
  };
  for (const cas &c : table) {
    SCOPED_TRACE(c.quoi);
    EXPECT_EXIT(apres_rapport(c.f), testing::ExitedWithCode(STATUT_PLUS_DE_MEMOIRE), MESSAGE);
  }
  EXPECT_EQ(STATUT_PLUS_DE_MEMOIRE, 1);
}

// An executable that names itself gets its own message, by every way of failing.
TEST(Memoire, AnInstalledMessageReplacesTheProgramsOne) {
  const std::vector<void (*)()> echecs = {
      [] { alloue(SIZE_MAX / 4, 1); },
      [] { std::get_new_handler()(); },
  };
  for (void (*f)() : echecs)
    EXPECT_EXIT(apres_rapport([f] {
                  installe_plus_de_memoire("etiquette: out of memory");
                  f();
                }),
                testing::ExitedWithCode(STATUT_PLUS_DE_MEMOIRE), "rapport en coursetiquette: out of memory\n$");
}

TEST(Memoire, BlocksOfNothingAreStillBlocks) {
  // A table of 0 categories still gets a block that free takes and that is unique.
  void *a = alloue(0, 8), *b = alloue_zeros(5, 0), *c = realloue(nullptr, 0, 0);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_NE(c, nullptr);
  EXPECT_NE(a, b);
  free(a);
  free(b);
  free(c);
  double *z = static_cast<double *>(alloue_zeros(1000, sizeof(double)));
  for (int i = 0; i < 1000; i++) EXPECT_EQ(z[i], 0.0);
  z = static_cast<double *>(realloue(z, 2000, sizeof(double)));
  EXPECT_EQ(z[999], 0.0) << "resizing keeps the contents";
  free(z);
  char *s = copie_octets("ab\0cd", 5);
  EXPECT_EQ(std::string(s, 6), std::string("ab\0cd\0", 6));
  free(s);
}

// The one matrix layout: row t at t x colonnes elements into one block, zero-filled when
// asked; a matrix of no row still holds its block; a size past SIZE_MAX is the
// program's out-of-memory ending.
TEST(Memoire, MatricesAreRowPointersOverOneBlock) {
  const struct {
    size_t lignes, colonnes;
  } tailles[] = {{0, 5}, {1, 1}, {3, 7}, {1000, 105}, {4, 0}};
  for (const auto &t : tailles) {
    SCOPED_TRACE(testing::Message() << t.lignes << " x " << t.colonnes);
    double **z = alloue_matrice<double>(t.lignes, t.colonnes, true);
    int **m = alloue_matrice<int>(t.lignes, t.colonnes, false);
    ASSERT_NE(z[0], nullptr);
    ASSERT_NE(m[0], nullptr);
    for (size_t l = 0; l < t.lignes; l++) {
      EXPECT_EQ(z[l], z[0] + l * t.colonnes);
      EXPECT_EQ(m[l], m[0] + l * t.colonnes);
      for (size_t c = 0; c < t.colonnes; c++) {
        EXPECT_EQ(z[l][c], 0.0);
        m[l][c] = static_cast<int>(l * 1000 + c);  // every cell is the block's
      }
    }
    libere_matrice(z);
    libere_matrice(m);
  }
  libere_matrice(static_cast<double **>(nullptr));
  EXPECT_EXIT(apres_rapport([] { alloue_matrice<double>(SIZE_MAX / 2, 4, false); }),
              testing::ExitedWithCode(STATUT_PLUS_DE_MEMOIRE), MESSAGE);
}
