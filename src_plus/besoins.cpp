#include "besoins.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "lecture.h"

double octets_necessaires(table_run table, long long taille, long long nb_cat) {
  double t = static_cast<double>(taille), n = static_cast<double>(nb_cat);
  const double d = sizeof(double), p = sizeof(void *), e = sizeof(int);
  switch (table) {
    case TABLE_TRANSITIONS:  // N rows of N doubles and their pointers; pi
      return n * n * d + n * p + n * d;
    case TABLE_EMISSIONS:  // a row of N doubles per word
      return t * n * d;
    case TREILLIS_APPRENTISSAGE:
      // ro: T x N row pointers and marks (its rows are counted by the training
      // workspace, which knows how many can be written); alpha, beta, gamma: T rows of
      // N doubles; per token, three row pointers, an emission row pointer and two
      // exponents.
      return t * n * (p + 1) + 3 * t * n * d + t * (4 * p + 2 * e);
    case TREILLIS_DECODAGE:  // delta (T x N doubles), psi (T x N ints), the path (see besoins.h)
      return t * n * (d + e) + t * (2 * p + e);
  }
  return 0;
}

double octets_disponibles() {
  static double disponibles = 0;  // the limits do not change during a run
  if (disponibles > 0) return disponibles;
  double physique = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE));
  struct rlimit limite;
  if (getrlimit(RLIMIT_AS, &limite) == 0 && limite.rlim_cur != RLIM_INFINITY &&
      static_cast<double>(limite.rlim_cur) < physique)
    disponibles = static_cast<double>(limite.rlim_cur);
  else
    disponibles = physique;
  return disponibles;
}

static const char *nom_table(table_run table) {
  switch (table) {
    case TABLE_TRANSITIONS:
      return "the transition table";
    case TABLE_EMISSIONS:
      return "the emission rows of";
    case TREILLIS_APPRENTISSAGE:
      return "the training lattices of";
    case TREILLIS_DECODAGE:
      return "the decoding lattices of a sentence of";
  }
  return "";
}

void verifie_besoin(const char *chemin, table_run table, long long taille, long long nb_cat) {
  verifie_octets(chemin, table, taille, nb_cat, octets_necessaires(table, taille, nb_cat));
}

// printf's formatting of one value into a string.
template <typename T>
static std::string format(const char *f, T valeur) {
  char tampon[64];
  snprintf(tampon, sizeof tampon, f, valeur);
  return tampon;
}

void verifie_octets(const char *chemin, table_run table, long long taille, long long nb_cat, double besoin) {
  double disponible = octets_disponibles();
  if (besoin <= disponible) return;
  std::string m = std::string(chemin) + ": " + format("%lld", nb_cat) + " categories need " +
                  format("%.1f", besoin / 1e9) + " GB for " + nom_table(table);
  if (table == TABLE_EMISSIONS) m += format(" %lld words", taille);
  if (table == TREILLIS_APPRENTISSAGE || table == TREILLIS_DECODAGE) m += format(" %lld tokens", taille);
  m += ", more than the " + format("%.1f", disponible / 1e9) + " GB this machine can give";
  leve_erreur_donnee(m);
}
