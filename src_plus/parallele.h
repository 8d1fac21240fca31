// Work split over the machine's cores, for loops whose iterations write disjoint data.
// Each iteration still runs its own sums in their stated order, so the results are the
// same bits whatever the number of threads.
//
// The threads belong to a group (groupe_fils). A caller (a binding, a server, a test)
// may make groups of its own and choose one for its thread; a thread that chooses none
// uses the process's shared group, made at its first use. A group runs one loop at a
// time: a loop asked of a group that is busy (another thread's loop, or a loop asked
// from inside one of its slices) runs whole on the calling thread instead, with the
// same results. So any number of threads may split loops at once.
#ifndef PARALLELE_H
#define PARALLELE_H

#include <pthread.h>

#include <cstddef>
#include <functional>

// A group of helper threads, owned by whoever made it (cree_groupe_fils).
struct groupe_fils;

// A new group of nb - 1 helper threads (nb threads with the calling one), at the most
// 8 threads; fewer when they cannot be started (then the loops run on fewer threads,
// with the same results). nb <= 0: one thread per core the process may use. Free it
// with libere_groupe_fils once no loop runs in it.
groupe_fils *cree_groupe_fils(int nb);

// Stops and joins the group's threads and frees it; null is allowed.
void libere_groupe_fils(groupe_fils *g);

// Makes g the group of the calling thread's loops (null: the process's shared group)
// and returns the group chosen before. The group must outlive the choice.
groupe_fils *choisit_groupe_fils(groupe_fils *g);

// Runs f(debut, fin) over contiguous slices that cover [0, n) once, one slice per thread
// of the calling thread's group, the calling thread taking the first; returns when every
// slice is done. Slices hold at least grain iterations: fewer than 2 x grain iterations
// run on the calling thread alone, as does everything in a process allowed on one core
// only (taskset) and every loop asked of a busy group (see above). The helper threads
// have 1 MB stacks and take their blocks from the one malloc heap: f may allocate, must
// not need a deep stack and must not throw.
void en_tranches(int n, int grain, const std::function<void(int debut, int fin)> &f);

// The number of threads of the calling thread's group, the calling one included (at
// least 1).
int nb_fils();

// Starts a thread running f(arg) on a stack of PILE_FIL bytes, not the default one (8 MB
// of address space for each thread). True when it started, into *fil (to join or
// detach); false when it could not be made.
bool lance_fil(pthread_t *fil, void *(*f)(void *), void *arg);

// Stack of the threads of lance_fil: every thread of the program needs a few kilobytes.
const size_t PILE_FIL = 1 << 20;

// Number of processors this process may run on (taskset, cgroups), at least 1.
int nb_processeurs();

#endif
