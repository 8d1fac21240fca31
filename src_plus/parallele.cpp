#include "parallele.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <thread>

// Threads beyond the calling one, at the most: the loops split here gain little past it.
static const int MAX_AIDES = 7;

// What a helper thread is given: its group and its slice of each task.
struct aide {
  groupe_fils *g;
  int k;  // slice k + 1 of each task
};

struct groupe_fils {
  int nb_aides = 0;
  pthread_t fils[MAX_AIDES];
  aide aides[MAX_AIDES];
  std::atomic<bool> occupe{false};      // a loop runs (taken by the thread that asked it)
  std::atomic<unsigned> generation{0};  // one more for each task handed out
  std::atomic<int> restants{0};         // helpers still running the current task
  std::atomic<bool> arret{false};       // the helpers end at the next generation
  const std::function<void(int, int)> *tache = nullptr;
  int n = 0, nb_tranches = 0;
};

static void tranche(int k, int nb, int n, int *debut, int *fin) {
  *debut = static_cast<int>(static_cast<long long>(n) * k / nb);
  *fin = static_cast<int>(static_cast<long long>(n) * (k + 1) / nb);
}

static void *boucle_aide(void *arg) {
  groupe_fils *g = static_cast<aide *>(arg)->g;
  int k = static_cast<aide *>(arg)->k;
  unsigned vue = 0;
  for (;;) {
    // A short spin catches the next task of a pass without a system call.
    unsigned gen = g->generation.load(std::memory_order_acquire);
    for (int essai = 0; gen == vue && essai < 2000; essai++) {
      __builtin_ia32_pause();
      gen = g->generation.load(std::memory_order_acquire);
    }
    if (gen == vue) {
      g->generation.wait(vue, std::memory_order_acquire);
      continue;
    }
    vue = gen;
    if (g->arret.load(std::memory_order_acquire)) break;
    if (k + 1 < g->nb_tranches) {
      int debut, fin;
      tranche(k + 1, g->nb_tranches, g->n, &debut, &fin);
      (*g->tache)(debut, fin);
    }
    if (g->restants.fetch_sub(1, std::memory_order_acq_rel) == 1) g->restants.notify_one();
  }
  return nullptr;
}

bool lance_fil(pthread_t *fil, void *(*f)(void *), void *arg) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool lance = pthread_attr_setstacksize(&attr, PILE_FIL) == 0 && pthread_create(fil, &attr, f, arg) == 0;
  pthread_attr_destroy(&attr);
  return lance;
}

groupe_fils *cree_groupe_fils(int nb) {
  groupe_fils *g = new groupe_fils;
  int voulus = (nb > 0 ? nb : nb_processeurs()) - 1;
  if (voulus > MAX_AIDES) voulus = MAX_AIDES;
  for (int k = 0; k < voulus; k++) {
    g->aides[k] = {g, k};
    if (!lance_fil(&g->fils[k], boucle_aide, &g->aides[k])) break;
    g->nb_aides++;
  }
  return g;
}

void libere_groupe_fils(groupe_fils *g) {
  if (g == nullptr) return;
  g->arret.store(true, std::memory_order_release);
  g->generation.fetch_add(1, std::memory_order_release);
  g->generation.notify_all();
  for (int k = 0; k < g->nb_aides; k++) pthread_join(g->fils[k], nullptr);
  delete g;
}

// The process's shared group: made at its first use, its threads live until the
// process ends.
static groupe_fils *groupe_commun() {
  static groupe_fils *commun = cree_groupe_fils(0);
  return commun;
}

// The group the calling thread chose, null for the shared one.
static thread_local groupe_fils *groupe_choisi = nullptr;

groupe_fils *choisit_groupe_fils(groupe_fils *g) {
  groupe_fils *avant = groupe_choisi;
  groupe_choisi = g;
  return avant;
}

static groupe_fils *groupe_courant() { return groupe_choisi != nullptr ? groupe_choisi : groupe_commun(); }

int nb_fils() { return groupe_courant()->nb_aides + 1; }

void en_tranches(int n, int grain, const std::function<void(int, int)> &f) {
  groupe_fils *g = groupe_courant();
  int nb = grain > 0 ? n / grain : n;
  if (nb > g->nb_aides + 1) nb = g->nb_aides + 1;
  bool libre = false;
  if (nb < 2 || !g->occupe.compare_exchange_strong(libre, true, std::memory_order_acquire)) {
    if (n > 0) f(0, n);
    return;
  }
  g->tache = &f;
  g->n = n;
  g->nb_tranches = nb;
  g->restants.store(g->nb_aides, std::memory_order_relaxed);
  g->generation.fetch_add(1, std::memory_order_release);
  g->generation.notify_all();
  int debut, fin;
  tranche(0, nb, n, &debut, &fin);
  f(debut, fin);
  for (int r; (r = g->restants.load(std::memory_order_acquire)) != 0;) g->restants.wait(r, std::memory_order_acquire);
  g->occupe.store(false, std::memory_order_release);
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
