// The readers of the data files on their own: lines counted past any int, and a failed
// read that is never taken for the end of a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cerrno>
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

// The error that f throws; an empty one when it throws none.
template <typename F>
erreur_donnees erreur_de(F f) {
  try {
    f();
  } catch (const erreur_donnees &e) {
    return e;
  }
  return {};
}

}  // namespace

TEST(Lecture, LinesAreCountedPastTheLargestInt) {
  // 2^31 line ends are too many for a test; a counter that starts near them is not.
  {
    lecteur_memoire m("\n\n1 x", INT_MAX);
    entree_comptee e;
    erreur_donnees err = erreur_de([&] { lit_entree(&m.lec, &e); });
    EXPECT_EQ(err.statut, 255);
    EXPECT_EQ(err.message, "memoire:2147483649: file ends inside an entry, after \"x\"");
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
    erreur_donnees err = erreur_de([&] { lit_ligne(&m.lec, &longueur, "tag holds a NUL byte:"); });
    EXPECT_EQ(err.statut, 255);
    EXPECT_EQ(err.message, "memoire:2147483648: tag holds a NUL byte: \"B\\0\"");
  }
}

TEST(Lecture, AReadErrorIsThrownNamingTheFile) {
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
    erreur_donnees err = erreur_de([&] { c.lit(&lec); });
    EXPECT_EQ(err.statut, 255);
    EXPECT_EQ(err.sortie, "");
    EXPECT_EQ(err.message, "un/dossier: read error: Is a directory");
    fclose(fic);
  }
}

namespace {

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

// A field is gathered in place up to about a hundred bytes and on the heap past them:
// fields on either side of that bound, and far past it, come back whole, at their
// length, the count and the line numbers right; a NUL byte past the bound is refused
// with the whole field up to it.
TEST(Lecture, FieldsOfAnyLengthAreReadWhole) {
  for (size_t n : {1, 126, 127, 128, 129, 255, 256, 5000}) {
    SCOPED_TRACE(n);
    const std::string mot(n, 'w'), tag(n, 'T'), compte = std::string(n > 3 ? n - 3 : 0, '0') + "012";
    lecteur_memoire m(compte + "\n" + mot + " " + tag + "\n" + mot, 1);
    entree_comptee e;
    ASSERT_TRUE(lit_entree(&m.lec, &e));
    EXPECT_EQ(e.cpt, 10);  // octal, whatever the zeros before it
    EXPECT_EQ(std::string(e.champs[0]), mot);
    EXPECT_EQ(std::string(e.champs[1]), tag);
    EXPECT_EQ(e.lignes[0], 2);
    EXPECT_EQ(e.lignes[1], 2);
    free(e.champs[0]);
    free(e.champs[1]);
    size_t longueur = 0;
    char *dernier = lit_mot(&m.lec, &longueur);
    ASSERT_NE(dernier, nullptr);
    EXPECT_EQ(longueur, n);
    EXPECT_EQ(std::string(dernier), mot);
    free(dernier);
    EXPECT_EQ(lit_mot(&m.lec, &longueur), nullptr);
  }
  lecteur_memoire m("1 " + std::string(300, 'a') + std::string(1, '\0') + "b A\n", 1);
  erreur_donnees e = erreur_de([&] { lit_entrees(&m.lec); });
  EXPECT_EQ(e.message, "memoire:1: field holds a NUL byte: \"" + std::string(300, 'a') + "\\0\"");
}

TEST(Lecture, EveryErrorIsThrownToTheCallerWithItsMessage) {
  // Each kind of error comes back with the message and status the program prints and
  // exits with; whatever a reader had allocated is released (the leak check of the
  // sanitizer build sees the rest).
  struct cas {
    const char *quoi;
    std::string octets;
    int (*lit)(lecteur_champs *);
    std::string message;
  } table[] = {
      {"a bad count", "1 a A\n1x b B\n", lit_entrees, "memoire:2: count is not a whole number: \"1x\""},
      {"a NUL byte in the last field", std::string("1 a A\n2 b B\0C\n", 14), lit_entrees,
       "memoire:2: field holds a NUL byte: \"B\\0\""},
      {"a file ending inside an entry", "1 a A\n2 b", lit_entrees, "memoire:2: file ends inside an entry, after \"b\""},
      {"a NUL byte in a long line", "ZTRM\n" + std::string(5000, 'x') + std::string(1, '\0') + "\n",
       [](lecteur_champs *l) {
         size_t n;
         int lignes = 0;
         for (char *s; (s = lit_ligne(l, &n, "tag holds a NUL byte:")) != nullptr; lignes++) free(s);
         return lignes;
       },
       "memoire:2: tag holds a NUL byte: \"" + std::string(5000, 'x') + "\\0\""},
  };
  for (const cas &c : table) {
    SCOPED_TRACE(c.quoi);
    lecteur_memoire m(c.octets, 1);
    erreur_donnees e = erreur_de([&] { c.lit(&m.lec); });
    EXPECT_EQ(e.statut, 255);
    EXPECT_EQ(e.sortie, "");
    EXPECT_EQ(e.message, c.message);
  }
  // A file that cannot be opened: the program's line on standard output, perror's line
  // on standard error, exit(-1)'s status as the shell sees it.
  erreur_donnees e = erreur_de([] { ouvre_fichier_modele("/absent/file"); });
  EXPECT_EQ(e.statut, 255);
  EXPECT_EQ(e.sortie, "Imposible d'ouvrir /absent/file\n");
  EXPECT_EQ(e.message, "fopen: No such file or directory");
}

// The whole-file reader: every byte, or up to the first NUL byte included; an open that
// fails and a read that fails told apart, with their reasons.
TEST(Lecture, WholeFileReaderTellsOpenAndReadFailuresApart) {
  char modele[] = "/tmp/test_lecture-XXXXXX";
  std::string dossier = mkdtemp(modele), chemin = dossier + "/f";
  const std::string octets = std::string("ab\ncd\0ef", 8) + std::string(200000, 'g');
  {
    FILE *f = fopen(chemin.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(octets.data(), 1, octets.size(), f);
    fclose(f);
  }
  struct {
    std::string chemin;
    bool jusqu_au_nul;
    int numero;
    bool ouvert;
    std::string contenu;
  } cas[] = {
      {chemin, false, 0, true, octets},
      {chemin, true, 0, true, std::string("ab\ncd\0", 6)},
      {dossier + "/absent", false, ENOENT, false, ""},
      {dossier, false, EISDIR, true, ""},
  };
  for (const auto &c : cas) {
    SCOPED_TRACE(c.chemin);
    std::string contenu = "stale";
    bool ouvert = !c.ouvert;
    EXPECT_EQ(lit_fichier_entier(c.chemin.c_str(), &contenu, c.jusqu_au_nul, &ouvert), c.numero);
    EXPECT_EQ(ouvert, c.ouvert);
    EXPECT_TRUE(contenu == c.contenu);
  }
  remove(chemin.c_str());
  rmdir(dossier.c_str());
}
