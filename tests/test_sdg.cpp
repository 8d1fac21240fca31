/*
 * Checks a hash table with string keys and chained buckets, along with two linked lists: one of
 * bare values, one of links that carry a key and a value. The tests read the structures' own
 * fields as well as calling the functions, so bucket numbers, link order and pointer identity are
 * all part of what is fixed here. Many operations are reached through both a long and a short
 * name, which must behave alike. Ownership runs through every test: the table and the lists store
 * the caller's pointers, and destroying a table does not free its links, so these are released
 * first.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sdg_ht.h"
#include "sdg_lc.h"
#include "sdg_lcn.h"

namespace {

// The insertion functions want a non-const pointer although the tests pass literals. Nothing may
// write through the result, since changing a literal is undefined behaviour.
char *k(const char *s) { return const_cast<char *>(s); }

// Frees the links of every bucket, then the table; keys and values stay the caller's.
void libere(sdg_ht *table) {
  for (int i = 0; i < table->taille; i++)
    for (sdg_lcn *m = table->tab[i]; m != nullptr;) {
      // The next link is read before the free, as the current one cannot be touched afterwards.
      // The bucket heads are left dangling, which is harmless only because sdg_ht_detruit does not
      // follow them.
      sdg_lcn *suiv = m->suiv;
      free(m);
      m = suiv;
    }
  sdg_ht_detruit(table);
}

// Gathers the pointers themselves, so comparing two results tests identity and order, not what the
// values point to.
std::vector<void *> valeurs(sdg_lc *l) {
  std::vector<void *> v;
  for (; l != nullptr; l = l->suiv) v.push_back(l->val);
  return v;
}

std::string clefs_affichees(sdg_ht *table) {
  // Text still waiting in the stdio buffer would otherwise be written after the capture starts and
  // be taken for the table's output.
  fflush(stdout);
  testing::internal::CaptureStdout();
  sdg_ht_affiche_clefs(table);
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST(SdgHt, CodesAndBuckets) {
  struct {
    const char *clef;
    // The codes agree with multiplying by 65599 and adding the next byte, in 32 bits: "CD" gives
    // 67 * 65599 + 68 = 4395201. A byte above 127 counts as negative, hence -23 for 0xE9. The
    // bucket is the remainder of the unsigned pattern: 4294967273 % 20 = 13, where the signed
    // remainder would be -3 and no valid index.
    int code, alveole20, alveole109;
  } cas[] = {
      {"", 0, 0, 0},
      {"CD", 4395201, 1, 103},
      {"abc", 807794786, 6, 37},
      {"ZTRM", -2062250507, 9, 29},  // pattern 0x85148DF5
      {"\xE9", -23, 13, 52},         // pattern 0xFFFFFFE9
  };
  sdg_ht *t20 = sdg_ht_cree(20);
  sdg_ht *t109 = sdg_ht_cree_std();
  ASSERT_EQ(t109->taille, 109);
  int v = 0;
  for (const auto &c : cas) {
    SCOPED_TRACE(testing::Message() << "key \"" << c.clef << "\"");
    EXPECT_EQ(sdg_ht_code(c.clef), c.code);
    EXPECT_EQ(h_code(c.clef), c.code);
    sdg_ht_insere(t20, k(c.clef), &v);
    sdg_ht_insere(t109, k(c.clef), &v);
    ASSERT_NE(t20->tab[c.alveole20], nullptr);
    // Both sides are char pointers, so this compares addresses: the table keeps the caller's key
    // and makes no copy. The five keys fall in five different buckets of each table, so each one
    // is the head of its chain.
    EXPECT_EQ(t20->tab[c.alveole20]->clef, c.clef);
    ASSERT_NE(t109->tab[c.alveole109], nullptr);
    EXPECT_EQ(t109->tab[c.alveole109]->clef, c.clef);
    EXPECT_EQ(sdg_ht_recherche(t20, c.clef), &v);
    EXPECT_EQ(sdg_ht_recherche(t109, c.clef), &v);
  }
  EXPECT_EQ(sdg_ht_nb_entrees(t20), 5);
  EXPECT_EQ(sdg_ht_nb_entrees(t109), 5);
  libere(t20);
  libere(t109);
}

TEST(SdgHt, DuplicateKeysInsertReplaceLookup) {
  sdg_ht *t = sdg_ht_cree_std();
  // Three arrays with the same bytes but different addresses: a lookup that compared pointers
  // would not find "mot" through autre.
  char clef1[] = "mot", clef2[] = "mot", autre[] = "mot";
  int v1 = 1, v2 = 2, v3 = 3, v4 = 4;
  sdg_ht_insere(t, clef1, &v1);
  // Inserting an equal key is not refused. The new link goes to the head of the chain and hides
  // the older one from lookups.
  h_insere(t, clef2, &v2);
  EXPECT_EQ(sdg_ht_nb_entrees(t), 2);
  EXPECT_EQ(sdg_ht_recherche(t, autre), &v2);  // keys are compared by bytes
  EXPECT_EQ(clefs_affichees(t), " mot mot");

  // Only the first matching link gets the new value. It also keeps its own key, clef2, and does
  // not take the pointer passed here.
  sdg_ht_remplace(t, autre, &v3);
  EXPECT_EQ(sdg_ht_nb_entrees(t), 2);
  EXPECT_EQ(h_recherche(t, "mot"), &v3);
  // The cast comes before the remainder because a code may be negative, which would give a
  // negative index.
  sdg_lcn *tete = t->tab[static_cast<unsigned>(sdg_ht_code("mot")) % 109u];
  ASSERT_NE(tete, nullptr);
  ASSERT_NE(tete->suiv, nullptr);
  EXPECT_EQ(tete->clef, clef2);
  EXPECT_EQ(tete->suiv->val, &v1);  // the older link keeps its value

  // Absent key: inserted at the head of its bucket.
  EXPECT_EQ(sdg_ht_remplace(t, k("ZTRM"), &v4), t);
  EXPECT_EQ(sdg_ht_nb_entrees(t), 3);
  EXPECT_EQ(sdg_ht_recherche(t, "ZTRM"), &v4);
  EXPECT_EQ(t->tab[29]->clef, std::string("ZTRM"));
  EXPECT_EQ(sdg_ht_recherche(t, "mo"), nullptr);
  libere(t);
}

TEST(SdgHt, VideForgetsEntriesWithoutFreeingThem) {
  sdg_ht *t = sdg_ht_cree(3);
  int v = 0;
  // With three buckets and the codes 97 to 100, "a" and "d" share bucket 1, so a chain of two
  // links is covered too.
  for (const char *s : {"a", "b", "c", "d"}) sdg_ht_insere(t, strdup(s), &v);
  // The heads are copied first because, once the table is emptied, nothing else leads to the
  // links.
  std::vector<sdg_lcn *> chaines(t->tab, t->tab + t->taille);
  h_vide_table(t);
  EXPECT_EQ(sdg_ht_nb_entrees(t), 0);
  EXPECT_EQ(sdg_ht_recherche(t, "a"), nullptr);
  EXPECT_EQ(sdg_ht_clefs(t), nullptr);
  EXPECT_EQ(clefs_affichees(t), "");
  // The links outlive vide; lcn_detruit_liste frees them with their heap keys.
  for (sdg_lcn *c : chaines) lcn_detruit_liste(c);
  lcn_detruit_liste(nullptr);
  sdg_ht_detruit(t);
}

// Walk order is bucket order, each chain from its most recent insertion; the key list
// is that order reversed and holds the table's own key pointers.
TEST(SdgHt, KeyListingAndKeyListOrder) {
  const char *dans_l_ordre[] = {"", "CD", "abc", "ZTRM", "\xE9"};  // buckets 0, 1, 6, 9, 13 of 20
  sdg_ht *t = sdg_ht_cree(20);
  // The shuffled insertion order proves that the listing follows bucket numbers and not the order
  // of arrival.
  for (int i : {3, 0, 4, 1, 2}) sdg_ht_insere(t, k(dans_l_ordre[i]), nullptr);
  // Each key is printed after one space, so the empty key shows up only as the first of the two
  // leading spaces.
  EXPECT_EQ(clefs_affichees(t), "  CD abc ZTRM \xE9");
  sdg_lc *l = sdg_ht_clefs(t);
  EXPECT_EQ(valeurs(l), (std::vector<void *>{k(dans_l_ordre[4]), k(dans_l_ordre[3]), k(dans_l_ordre[2]),
                                             k(dans_l_ordre[1]), k(dans_l_ordre[0])}));
  sdg_lc_detruit(l, nullptr);
  libere(t);

  sdg_ht *une = sdg_ht_cree(1);
  char a[] = "a", b[] = "b";
  sdg_ht_insere(une, a, nullptr);
  sdg_ht_insere(une, b, nullptr);
  EXPECT_EQ(clefs_affichees(une), " b a");
  l = h_clefs(une);
  // The chain reads b then a, and the key list, being the walk reversed, reads a then b.
  EXPECT_EQ(valeurs(l), (std::vector<void *>{a, b}));
  sdg_lc_detruit(l, nullptr);
  libere(une);
}

// Walk order from the bucket numbers known from the hash codes above: buckets upward,
// each chain from its newest link; empty buckets, the first and the last are crossed.
TEST(SdgHt, WalkVisitsEveryLinkInBucketOrder) {
  // Only the addresses are used, as marks that tell the links apart, notably the two with key
  // "abc"; the ints are never read.
  int v[6];
  struct {
    const char *clef;
    int *val;
  } insertions[] = {{"abc", &v[0]}, {"ZTRM", &v[1]}, {"CD", &v[2]}, {"", &v[3]}, {"\xE9", &v[4]}, {"abc", &v[5]}};
  sdg_ht *t = sdg_ht_cree(20);
  for (const auto &e : insertions) sdg_ht_insere(t, k(e.clef), e.val);
  // buckets 0 (""), 1 (CD), 6 (abc twice, the newer first), 9 (ZTRM), 13 (0xE9)
  std::vector<std::pair<std::string, void *>> attendu = {
      {"", &v[3]}, {"CD", &v[2]}, {"abc", &v[5]}, {"abc", &v[0]}, {"ZTRM", &v[1]}, {"\xE9", &v[4]}};
  std::vector<std::pair<std::string, void *>> vus;
  sdg_ht_parcours p = sdg_ht_parcours_debut(t);
  while (sdg_lcn *m = sdg_ht_parcours_suivant(&p)) vus.push_back({m->clef, m->val});
  EXPECT_EQ(vus, attendu);
  EXPECT_EQ(sdg_ht_parcours_suivant(&p), nullptr) << "a finished walk stays finished";

  // Each link freed as soon as it is handed out (AddressSanitizer sees a later read).
  int liberes = 0;
  // The body frees m before the next call, so the walk must have saved its way forward before
  // handing m out. Reading m->suiv on the following call would be a use after free.
  for (sdg_ht_parcours q = sdg_ht_parcours_debut(t); sdg_lcn *m = sdg_ht_parcours_suivant(&q); liberes++) free(m);
  EXPECT_EQ(liberes, 6);
  sdg_ht_detruit(t);

  sdg_ht *vide = sdg_ht_cree(7);
  sdg_ht_parcours r = sdg_ht_parcours_debut(vide);
  EXPECT_EQ(sdg_ht_parcours_suivant(&r), nullptr);
  sdg_ht_detruit(vide);

  // One bucket, which is also the last: newest link first.
  sdg_ht *un = sdg_ht_cree(1);
  for (int i = 0; i < 3; i++) sdg_ht_insere(un, k("x"), &v[i]);
  std::vector<void *> ordre;
  for (sdg_ht_parcours q = sdg_ht_parcours_debut(un); sdg_lcn *m = sdg_ht_parcours_suivant(&q);) ordre.push_back(m->val);
  EXPECT_EQ(ordre, (std::vector<void *>{&v[2], &v[1], &v[0]}));
  libere(un);
}

TEST(SdgHt, ChainStatistics) {
  struct {
    int taille;
    std::vector<const char *> clefs;
    // The figures are taken over buckets, empty ones included, and not over keys. For lengths 0
    // and 1 the mean is 0.5 and the deviation sqrt(1/2 - 1/4) = 0.5.
    const char *min_max_moyenne_ecart;
  } cas[] = {
      {109, {}, "longueur min = 0\nlongueur max = 0\nlongueur moyenne = 0.000000\necart type = 0.000000\n"},
      {1, {"a", "b", "c"}, "longueur min = 3\nlongueur max = 3\nlongueur moyenne = 3.000000\necart type = 0.000000\n"},
      // "a" is 97: bucket 1 of 2, bucket 0 stays empty.
      {2, {"a"}, "longueur min = 0\nlongueur max = 1\nlongueur moyenne = 0.500000\necart type = 0.500000\n"},
      // Buckets of 3: "c" and "f" in 0, none in 1, "b" in 2; sqrt(5/3 - 1).
      {3, {"c", "f", "b"}, "longueur min = 0\nlongueur max = 2\nlongueur moyenne = 1.000000\necart type = 0.816497\n"},
  };
  for (const auto &c : cas) {
    SCOPED_TRACE(c.taille);
    sdg_ht *t = sdg_ht_cree(c.taille);
    for (const char *s : c.clefs) sdg_ht_insere(t, k(s), nullptr);
    char *texte = nullptr;
    size_t longueur = 0;
    FILE *flot = open_memstream(&texte, &longueur);
    ASSERT_NE(flot, nullptr);
    sdg_ht_taux_remplissage(flot, t);
    // The stream must be closed before texte and longueur are read, as they are only brought up to
    // date by a flush or a close. The buffer then belongs to the caller, who frees it.
    fclose(flot);
    EXPECT_EQ(std::string(texte, longueur),
              std::string("------------------\n") + c.min_max_moyenne_ecart + "------------------\n");
    free(texte);
    libere(t);
  }
}

TEST(SdgHt, CreeWithoutBucketsExits) {
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the tests, and matches
  // the pattern against what the child writes to stderr.
  EXPECT_EXIT(sdg_ht_cree(0), testing::ExitedWithCode(1), "sdg_ht : .+");
  EXPECT_EXIT(h_cree_table(-5), testing::ExitedWithCode(1), "sdg_ht : .+");
}

// Orders the values, which are int pointers: qsort hands over addresses of value pointers.
int par_entier(const void *x, const void *y) {
  int a = **static_cast<int *const *>(x), b = **static_cast<int *const *>(y);
  // Gives -1, 0 or 1 without subtracting the values, a difference that could overflow an int.
  return (a > b) - (a < b);
}

TEST(SdgLc, SortMovesValuesNotLinks) {
  int n[] = {5, -1, 3, 3, 0};
  sdg_lc *l = nullptr;
  // Each link is put in front of the previous ones, so the list starts out as the array reversed.
  for (int &x : n) l = sdg_lc_cree(&x, l);  // 0, 3, 3, -1, 5
  std::vector<sdg_lc *> maillons;
  for (sdg_lc *m = l; m != nullptr; m = m->suiv) maillons.push_back(m);
  EXPECT_EQ(sdg_lc_trie(l, par_entier), l);
  std::vector<int> tries;
  std::vector<sdg_lc *> apres;
  for (sdg_lc *m = l; m != nullptr; m = m->suiv) {
    tries.push_back(*static_cast<int *>(m->val));
    apres.push_back(m);
  }
  EXPECT_EQ(tries, (std::vector<int>{-1, 0, 3, 3, 5}));
  // The same links in the same order as before the sort: only the values changed places, so
  // pointers to links held elsewhere stay valid but may now lead to another value.
  EXPECT_EQ(apres, maillons);
  sdg_lc_detruit(l, nullptr);

  EXPECT_EQ(sdg_lc_trie(nullptr, par_entier), nullptr);
  sdg_lc *un = sdg_lc_cree(&n[0], nullptr);
  EXPECT_EQ(sdg_lc_trie(un, par_entier), un);
  EXPECT_EQ(un->val, &n[0]);
  EXPECT_EQ(un->suiv, nullptr);
  sdg_lc_detruit(un, nullptr);
}

TEST(SdgLc, SearchIsByIdentity) {
  // Separate arrays are needed because two equal literals may share one address, which would make
  // autre_x match x by accident.
  char x[] = "x", y[] = "y", autre_x[] = "x";
  sdg_lc *l = lc_cree_maillon(x, sdg_lc_cree(y, nullptr));
  EXPECT_EQ(sdg_lc_recherche(l, y), y);
  EXPECT_EQ(lc_recherche(l, x), x);
  EXPECT_EQ(sdg_lc_recherche(l, autre_x), nullptr);
  EXPECT_EQ(sdg_lc_recherche(nullptr, x), nullptr);
  lc_detruit(l, nullptr);
}

TEST(SdgLc, AppendCopyLength) {
  int a, b, c;
  sdg_lc *l1 = sdg_lc_cree(&a, sdg_lc_cree(&b, nullptr));
  sdg_lc *l2 = sdg_lc_cree(&c, nullptr);
  // Appending to an empty list returns the second list itself, so callers must use the returned
  // head.
  EXPECT_EQ(sdg_lc_ajoute_queue(nullptr, l2), l2);
  EXPECT_EQ(sdg_lc_ajoute_queue(nullptr, nullptr), nullptr);
  EXPECT_EQ(lc_ajoute_queue(l1, nullptr), l1);
  EXPECT_EQ(valeurs(l1), (std::vector<void *>{&a, &b}));
  EXPECT_EQ(sdg_lc_ajoute_queue(l1, l2), l1);
  EXPECT_EQ(valeurs(l1), (std::vector<void *>{&a, &b, &c}));
  EXPECT_EQ(l1->suiv->suiv, l2);  // linked, not copied
  EXPECT_EQ(lc_longueur_liste(l1), 3);
  EXPECT_EQ(sdg_lc_longueur(nullptr), 0);

  sdg_lc *copie = sdg_lc_duplique(l1);
  EXPECT_EQ(valeurs(copie), valeurs(l1));
  // Walks both lists in step to show that the copy has links of its own, which is why each can be
  // destroyed separately.
  for (sdg_lc *m = copie, *o = l1; m != nullptr; m = m->suiv, o = o->suiv) EXPECT_NE(m, o);
  EXPECT_EQ(sdg_lc_duplique(nullptr), nullptr);
  sdg_lc_detruit(copie, nullptr);
  // Destroying l1 also frees the link of l2, now its tail; freeing l2 as well would release that
  // link twice.
  sdg_lc_detruit(l1, nullptr);
}

// The callbacks receive nothing but the value, so what they see is recorded in this shared vector.
// It must be cleared before each use.
std::vector<void *> vus;
void note(void *v) { vus.push_back(v); }
void *suivant(void *v) { return static_cast<int *>(v) + 1; }

TEST(SdgLc, VisitCleanDestroyHeadFirst) {
  // The fourth element is there so that moving the last value on by one still gives the address of
  // a real element.
  int t[4] = {};
  sdg_lc *l = sdg_lc_cree(&t[0], sdg_lc_cree(&t[1], sdg_lc_cree(&t[2], nullptr)));
  vus.clear();
  lc_affiche(l, note);
  EXPECT_EQ(vus, (std::vector<void *>{&t[0], &t[1], &t[2]}));
  // Each value is replaced by what the function returns for it, here the address of the next int.
  sdg_lc_nettoie(l, suivant);
  EXPECT_EQ(valeurs(l), (std::vector<void *>{&t[1], &t[2], &t[3]}));
  vus.clear();
  // The destruction is tried on a copy, so l and its values remain for the last checks.
  sdg_lc *copie = sdg_lc_duplique(l);
  sdg_lc_detruit(copie, note);
  EXPECT_EQ(vus, (std::vector<void *>{&t[1], &t[2], &t[3]}));
  lc_nettoie(l, nullptr);
  EXPECT_EQ(valeurs(l), (std::vector<void *>{nullptr, nullptr, nullptr}));
  sdg_lc_detruit(l, nullptr);  // links only
}

TEST(SdgLcn, SearchCopyAppendDestroy) {
  int v1, v2, v3;
  // The keys are on the heap because lcn_detruit_liste frees them along with the links; a literal
  // here would be an invalid free.
  sdg_lcn *c = sdg_lcn_cree(strdup("un"), &v1, sdg_lcn_cree(strdup("deux"), &v2, nullptr));
  EXPECT_EQ(sdg_lcn_recherche_maillon(c, "deux"), c->suiv);
  EXPECT_EQ(sdg_lcn_recherche(c, "deux"), &v2);
  EXPECT_EQ(sdg_lcn_recherche(c, "trois"), nullptr);
  EXPECT_EQ(sdg_lcn_recherche_maillon(nullptr, "un"), nullptr);

  sdg_lcn *d = sdg_lcn_cree(strdup("deux"), &v3, nullptr);
  EXPECT_EQ(sdg_lcn_ajoute_queue(nullptr, d), d);
  EXPECT_EQ(sdg_lcn_ajoute_queue(c, nullptr), c);
  EXPECT_EQ(sdg_lcn_longueur(c), 2);
  // From here on the link of d and its key belong to c and are released with it.
  EXPECT_EQ(sdg_lcn_ajoute_queue(c, d), c);
  EXPECT_EQ(sdg_lcn_longueur(c), 3);
  EXPECT_EQ(sdg_lcn_recherche(c, "deux"), &v2);  // the first equal key wins

  sdg_lcn *copie = sdg_lcn_duplique(c);
  std::vector<sdg_lcn *> vus_copie;
  for (sdg_lcn *m = copie, *o = c; o != nullptr; m = m->suiv, o = o->suiv) {
    // The loop is driven by the original list, so this stops a copy that is too short before m is
    // dereferenced.
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m, o);
    // Compares addresses, not text: the copy points to the very same keys as the original.
    EXPECT_EQ(m->clef, o->clef);
    EXPECT_EQ(m->val, o->val);
    vus_copie.push_back(m);
  }
  EXPECT_EQ(vus_copie.back()->suiv, nullptr);
  EXPECT_EQ(sdg_lcn_duplique(nullptr), nullptr);
  // The links are freed one by one with plain free, since lcn_detruit_liste would also release
  // keys that c still holds.
  for (sdg_lcn *m : vus_copie) free(m);  // the copy shares the keys
  lcn_detruit_liste(c);                  // frees the three keys: a leak or double free shows
}

}  // namespace
