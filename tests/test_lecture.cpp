// The readers of the data files on their own: lines counted past any int, and a failed
// read that is never taken for the end of a file.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lecture.h"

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

namespace {

struct fin_lecture {
  int statut;
};

[[noreturn]] void lance_fin(int statut) { throw fin_lecture{statut}; }

// Reads every entry; returns how many.
int lit_entrees(lecteur_champs *l) {
  entree_comptee e;
  int n = 0;
  for (; lit_entree(l, &e); n++) {
    free(e.champs[0]);
    free(e.champs[1]);
  }
  return n;
}

}  // namespace

TEST(Lecture, AnInstalledEndingCatchesEveryErrorInProcess) {
  // Each kind of error comes back as the status it would exit with; whatever a reader
  // had allocated is released (the leak check of the sanitizer build sees the rest).
  struct cas {
    const char *quoi;
    std::string octets;
    int (*lit)(lecteur_champs *);
  } table[] = {
      {"a bad count", "1 a A\n1x b B\n", lit_entrees},
      {"a NUL byte in the last field", std::string("1 a A\n2 b B\0C\n", 14), lit_entrees},
      {"a file ending inside an entry", "1 a A\n2 b", lit_entrees},
      {"a NUL byte in a long line", "ZTRM\n" + std::string(5000, 'x') + std::string(1, '\0') + "\n",
       [](lecteur_champs *l) {
         size_t n;
         int lignes = 0;
         for (char *s; (s = lit_ligne(l, &n, "tag holds a NUL byte:")) != nullptr; lignes++) free(s);
         return lignes;
       }},
  };
  fin_erreur_lecture avant = installe_fin_erreur_lecture(lance_fin);
  for (const cas &c : table) {
    SCOPED_TRACE(c.quoi);
    lecteur_memoire m(c.octets, 1);
    int statut = 0;
    try {
      c.lit(&m.lec);
    } catch (const fin_lecture &f) {
      statut = f.statut;
    }
    EXPECT_EQ(statut, 255);
  }
  int statut = 0;
  try {
    ouvre_fichier_modele("/absent/file");
  } catch (const fin_lecture &f) {
    statut = f.statut;
  }
  EXPECT_EQ(statut, -1) << "an open failure ends with exit(-1)";
  EXPECT_EQ(installe_fin_erreur_lecture(avant), lance_fin);
}
