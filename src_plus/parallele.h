// Work split over the machine's cores, for loops whose iterations write disjoint data.
// Each iteration still runs its own sums in their stated order, so the results are the
// same bits whatever the number of threads.
#ifndef PARALLELE_H
#define PARALLELE_H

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

#endif
