// Work split between threads: every iteration runs once, small loops stay on the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "parallele.h"

namespace {

TEST(Parallele, SlicesCoverEveryIterationOnce) {
  ASSERT_GE(nb_fils(), 1);
  struct {
    int n, grain;
  } cas[] = {{0, 1}, {1, 1}, {2, 1}, {7, 1}, {100, 3}, {5017, 256}, {105, 8}, {3, 100}};
  for (const auto &c : cas) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << " grain " << c.grain);
    std::vector<std::atomic<int>> vus(static_cast<size_t>(c.n));
    std::atomic<int> tranches{0};
    // Each task twice: the threads must pick up a second task after a first.
    for (int fois = 0; fois < 2; fois++)
      en_tranches(c.n, c.grain, [&](int debut, int fin) {
        EXPECT_LT(debut, fin);
        tranches++;
        for (int k = debut; k < fin; k++) vus[k]++;
      });
    for (int k = 0; k < c.n; k++) EXPECT_EQ(vus[k], 2) << "iteration " << k;
    int attendu_max = c.n / c.grain < nb_fils() ? c.n / c.grain : nb_fils();
    EXPECT_LE(tranches, 2 * (attendu_max < 1 ? 1 : attendu_max));
  }
}

TEST(Parallele, FewIterationsRunOnTheCallingThread) {
  std::thread::id appelant = std::this_thread::get_id(), vu;
  en_tranches(15, 8, [&](int debut, int fin) {
    EXPECT_EQ(debut, 0);
    EXPECT_EQ(fin, 15);
    vu = std::this_thread::get_id();
  });
  EXPECT_EQ(vu, appelant);
}

// A loop's result that shows any slice missed, repeated or mixed with another loop's:
// each iteration writes its own cell, the sum is then taken in order.
long long somme_en_tranches(int n, int grain, long long graine) {
  std::vector<long long> cellules(static_cast<size_t>(n), 0);
  en_tranches(n, grain, [&](int debut, int fin) {
    for (int k = debut; k < fin; k++) cellules[k] += graine * k + 1;
  });
  long long s = 0;
  for (long long c : cellules) s += c;
  return s;
}

long long somme_attendue(int n, long long graine) { return graine * n * (n - 1LL) / 2 + n; }

// Threads that split loops at once, on the shared group or on groups of their own:
// every loop of every thread covers its iterations once.
TEST(Parallele, SeveralThreadsSplitLoopsAtOnce) {
  for (bool propres : {false, true}) {
    SCOPED_TRACE(propres ? "groups of their own" : "the shared group");
    std::vector<std::thread> fils;
    std::atomic<int> fautes{0};
    for (int f = 0; f < 4; f++)
      fils.emplace_back([&, f] {
        groupe_fils *g = propres ? cree_groupe_fils(3) : nullptr;
        groupe_fils *avant = choisit_groupe_fils(g);
        for (int fois = 0; fois < 300; fois++) {
          int n = 50 + (fois * 37 + f * 11) % 900;
          if (somme_en_tranches(n, 8, f + 1) != somme_attendue(n, f + 1)) fautes++;
        }
        choisit_groupe_fils(avant);
        libere_groupe_fils(g);
      });
    for (std::thread &t : fils) t.join();
    EXPECT_EQ(fautes, 0);
  }
}

// A group of its own has the threads asked for (when they can be started), and only
// the thread that chose it uses it.
TEST(Parallele, AGroupOfItsOwnServesTheThreadThatChoseIt) {
  int commun = nb_fils();
  groupe_fils *g = cree_groupe_fils(2);
  EXPECT_EQ(choisit_groupe_fils(g), nullptr);
  EXPECT_GE(nb_fils(), 1);
  EXPECT_LE(nb_fils(), 2);
  std::atomic<int> tranches{0};
  en_tranches(1000, 1, [&](int, int) { tranches++; });
  EXPECT_EQ(tranches, nb_fils());
  int ailleurs = 0;
  std::thread([&] { ailleurs = nb_fils(); }).join();
  EXPECT_EQ(ailleurs, commun);
  EXPECT_EQ(choisit_groupe_fils(nullptr), g);
  EXPECT_EQ(nb_fils(), commun);
  libere_groupe_fils(g);
}

// A loop asked from inside a slice runs whole on the thread that asks, and the outer
// loop still covers its iterations once.
TEST(Parallele, ALoopInsideASliceRunsOnItsThread) {
  std::atomic<int> fautes{0};
  std::vector<long long> cellules(64, 0);
  en_tranches(64, 1, [&](int debut, int fin) {
    std::thread::id ici = std::this_thread::get_id();
    for (int k = debut; k < fin; k++) {
      en_tranches(100, 1, [&](int d, int f) {
        if (d != 0 || f != 100 || std::this_thread::get_id() != ici) fautes++;
      });
      cellules[k]++;
    }
  });
  EXPECT_EQ(fautes, 0);
  for (long long c : cellules) EXPECT_EQ(c, 1);
}

}  // namespace
