// Shared by the benchmarks: where their generated files go, and quiet model loaders.
#ifndef BENCH_COMMUN_H
#define BENCH_COMMUN_H

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

// Runs f with standard output sent to /dev/null: the loaders print their reports.
template <typename F>
void sans_sortie(F f) {
  fflush(stdout);
  int sauve = dup(1);
  FILE *nul = fopen("/dev/null", "w");
  dup2(fileno(nul), 1);
  f();
  fflush(stdout);
  dup2(sauve, 1);
  close(sauve);
  fclose(nul);
}

// The folder of the generated files: the first argument left after the benchmark's own
// options, kept; otherwise a new folder /tmp/NAME.XXXXXX, *temporaire set, which the
// caller removes. Exits with status 1 when the folder cannot be made.
inline std::string dossier_genere(int argc, char **argv, const char *nom, bool *temporaire) {
  *temporaire = argc < 2;
  if (!*temporaire) return argv[1];
  std::string modele = std::string("/tmp/") + nom + ".XXXXXX";
  if (mkdtemp(modele.data()) == nullptr) {
    perror("mkdtemp");
    exit(1);
  }
  return modele;
}

#endif
