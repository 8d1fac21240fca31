#include "parallele.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <thread>

namespace {

// Threads beyond the calling one, at the most: the loops split here gain little past it.
const int MAX_AIDES = 7;

struct groupe {
  int nb_aides = 0;
  pthread_t aides[MAX_AIDES];
  std::atomic<unsigned> generation{0};  // one more for each task handed out
  std::atomic<int> restants{0};         // helpers still running the current task
  const std::function<void(int, int)> *tache = nullptr;
  int n = 0, nb_tranches = 0;
};

groupe g;

void tranche(int k, int nb, int n, int *debut, int *fin) {
  *debut = static_cast<int>(static_cast<long long>(n) * k / nb);
  *fin = static_cast<int>(static_cast<long long>(n) * (k + 1) / nb);
}

void *boucle_aide(void *arg) {
  int k = static_cast<int>(reinterpret_cast<intptr_t>(arg));  // slice k + 1 of each task
  unsigned vue = 0;
  for (;;) {
    // A short spin catches the next task of a pass without a system call.
    unsigned gen = g.generation.load(std::memory_order_acquire);
    for (int essai = 0; gen == vue && essai < 2000; essai++) {
      __builtin_ia32_pause();
      gen = g.generation.load(std::memory_order_acquire);
    }
    if (gen == vue) {
      g.generation.wait(vue, std::memory_order_acquire);
      continue;
    }
    vue = gen;
    if (k + 1 < g.nb_tranches) {
      int debut, fin;
      tranche(k + 1, g.nb_tranches, g.n, &debut, &fin);
      (*g.tache)(debut, fin);
    }
    if (g.restants.fetch_sub(1, std::memory_order_acq_rel) == 1) g.restants.notify_one();
  }
  return nullptr;
}


void demarre() {
  unsigned coeurs = static_cast<unsigned>(nb_processeurs());
  int voulus = coeurs > 1 ? static_cast<int>(coeurs) - 1 : 0;
  if (voulus > MAX_AIDES) voulus = MAX_AIDES;
  for (int k = 0; k < voulus; k++) {
    if (!lance_fil(&g.aides[k], boucle_aide, reinterpret_cast<void *>(static_cast<intptr_t>(k)))) break;
    pthread_detach(g.aides[k]);
    g.nb_aides++;
  }
}

}  // namespace

bool lance_fil(pthread_t *fil, void *(*f)(void *), void *arg) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool lance = pthread_attr_setstacksize(&attr, PILE_FIL) == 0 && pthread_create(fil, &attr, f, arg) == 0;
  pthread_attr_destroy(&attr);
  return lance;
}

int nb_fils() {
  static bool pret = (demarre(), true);
  (void)pret;
  return g.nb_aides + 1;
}

void en_tranches(int n, int grain, const std::function<void(int, int)> &f) {
  int fils = nb_fils();
  int nb = grain > 0 ? n / grain : n;
  if (nb > fils) nb = fils;
  if (nb < 2) {
    if (n > 0) f(0, n);
    return;
  }
  g.tache = &f;
  g.n = n;
  g.nb_tranches = nb;
  g.restants.store(g.nb_aides, std::memory_order_relaxed);
  g.generation.fetch_add(1, std::memory_order_release);
  g.generation.notify_all();
  int debut, fin;
  tranche(0, nb, n, &debut, &fin);
  f(debut, fin);
  for (int r; (r = g.restants.load(std::memory_order_acquire)) != 0;) g.restants.wait(r, std::memory_order_acquire);
}

int nb_processeurs() {
  cpu_set_t ensemble;
  if (sched_getaffinity(0, sizeof ensemble, &ensemble) == 0) {
    int n = CPU_COUNT(&ensemble);
    if (n > 0) return n;
  }
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}
