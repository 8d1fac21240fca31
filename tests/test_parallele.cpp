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

}  // namespace
