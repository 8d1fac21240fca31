// What every entry point of the C interface (etiquette.h) wraps its body in, so that no
// C++ exception leaves the interface and memory that runs out is a status: internal to
// the library (api/*.cpp), not installed.
#ifndef ETIQUETTE_PROTECTION_H
#define ETIQUETTE_PROTECTION_H

#include <cstdio>
#include <exception>
#include <new>

#include "etiquette.h"
#include "memoire.h"

// statut with message into erreur (when not null); returns statut. Allocates nothing.
inline etq_statut etq_echec(etq_erreur *erreur, etq_statut statut, const char *message) {
  if (erreur != nullptr) {
    erreur->statut = statut;
    snprintf(erreur->message, sizeof erreur->message, "%s", message);
  }
  return statut;
}

// corps() (an etq_statut), with every failure as a status: memory that runs out
// (plus_de_memoire throws on this thread while the guard lives, operator new throws
// std::bad_alloc) is ETQ_MEMOIRE, any other exception ETQ_INTERNE with its message.
template <typename F>
etq_statut etq_protege(etq_erreur *erreur, F &&corps) noexcept {
  try {
    memoire_en_exception garde;
    return corps();
  } catch (const std::bad_alloc &) {
    return etq_echec(erreur, ETQ_MEMOIRE, "out of memory");
  } catch (const std::exception &x) {
    return etq_echec(erreur, ETQ_INTERNE, x.what());
  } catch (...) {
    return etq_echec(erreur, ETQ_INTERNE, "unexpected failure in the tagging library");
  }
}

#endif
