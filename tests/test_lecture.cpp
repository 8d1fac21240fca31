// The readers of the data files on their own: lines counted past any int, and a failed
// read that is never taken for the end of a file.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dico.h"

namespace {

// A reader on the bytes of s, its line counter starting at ligne.
struct lecteur_memoire {
  std::string octets;
  FILE *fic;
  lecteur_champs lec;
  lecteur_memoire(const std::string &s, long long ligne) : octets(s) {
    fic = fmemopen(octets.data(), octets.size(), "r");
    lec = {fic, "memoire", ligne};
  }
  ~lecteur_memoire() { fclose(fic); }
};

}  // namespace

TEST(Lecture, LinesAreCountedPastTheLargestInt) {
  // 2^31 line ends are too many for a test; a counter that starts near them is not.
  {
    lecteur_memoire m("\n\n1 x", INT_MAX);
    entree_comptee e;
    EXPECT_EXIT(lit_entree(&m.lec, &e), testing::ExitedWithCode(255),
                "^memoire:2147483649: file ends inside an entry, after \"x\"\n$");
  }
  {
    lecteur_memoire m("\n7 a\nb\n", 4294967296LL);
    entree_comptee e;
    ASSERT_TRUE(lit_entree(&m.lec, &e));
    EXPECT_EQ(e.cpt, 7);
    EXPECT_EQ(e.lignes[0], 4294967297LL);
    EXPECT_EQ(e.lignes[1], 4294967298LL);
    free(e.champs[0]);
    free(e.champs[1]);
  }
  {
    lecteur_memoire m(std::string("A\nB\0\n", 5), INT_MAX);
    size_t longueur;
    char *a = lit_ligne(&m.lec, &longueur, "tag holds a NUL byte:");
    EXPECT_STREQ(a, "A");
    free(a);
    EXPECT_EXIT(lit_ligne(&m.lec, &longueur, "tag holds a NUL byte:"), testing::ExitedWithCode(255),
                "^memoire:2147483648: tag holds a NUL byte: \"B\\\\0\"\n$");
  }
}

TEST(Lecture, AReadErrorEndsTheRunNamingTheFile) {
  // A folder opens for reading, and its first read fails.
  struct cas {
    const char *lecteur;
    void (*lit)(lecteur_champs *);
  } table[] = {
      {"lit_mot", [](lecteur_champs *l) { lit_mot(l, nullptr); }},
      {"lit_ligne", [](lecteur_champs *l) {
         size_t n;
         lit_ligne(l, &n, "tag holds a NUL byte:");
       }},
      {"lit_entree", [](lecteur_champs *l) {
         entree_comptee e;
         lit_entree(l, &e);
       }},
  };
  for (const cas &c : table) {
    SCOPED_TRACE(c.lecteur);
    FILE *fic = fopen(".", "r");
    ASSERT_NE(fic, nullptr);
    lecteur_champs lec = {fic, "un/dossier", 1};
    EXPECT_EXIT(c.lit(&lec), testing::ExitedWithCode(255), "^un/dossier: read error: Is a directory\n$");
    fclose(fic);
  }
}
