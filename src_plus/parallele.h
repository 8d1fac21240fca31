// Work split over the machine's cores, for loops whose iterations write disjoint data.
// Each iteration still runs its own sums in their stated order, so the results are the
// same bits whatever the number of threads.
#ifndef PARALLELE_H
#define PARALLELE_H

#include <pthread.h>

#include <cstddef>
#include <functional>

// Runs f(debut, fin) over contiguous slices that cover [0, n) once, one slice per thread,
// the calling thread taking the first; returns when every slice is done. Slices hold at
// least grain iterations: fewer than 2 x grain iterations run on the calling thread
// alone, as does everything in a process allowed on one core only (taskset). There are
// as many threads as the cores the process may use, 8 at the most. f must not allocate
// (the threads have small stacks and no heap of their own) and must not throw. The
// threads are made at the first call and live until the process ends; if they cannot be
// made, everything runs on the calling thread. One caller at a time, and not reentrant:
// f must not call en_tranches.
void en_tranches(int n, int grain, const std::function<void(int debut, int fin)> &f);

// The number of threads en_tranches uses, the calling one included (at least 1).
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
