// The C interface's version and its models found by name (etiquette.h), over
// chemins_modeles.h.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chemins_modeles.h"
#include "etiquette.h"
#include "fichier_modele.h"
#include "protection.h"

// Turns the std::string results of the model search into malloc'd C strings and lists that the
// caller must free through this interface. The entry points that can fail refuse a null output
// pointer first. They then work inside etq_protege, so that a throw from copie or a container
// becomes a status, except the load by name, which chains two entry points. Outputs are assigned
// only once their copies are complete, so a failed call leaves them as they were.
static etq_statut statut_de(etq_erreur *erreur, etq_statut statut, const std::string &message) {
  if (erreur != nullptr) {
    erreur->statut = statut;
    snprintf(erreur->message, sizeof erreur->message, "%s", message.c_str());
  }
  return statut;
}

// A new C string (free); throws std::bad_alloc, which etq_protege turns into a status.
static char *copie(const std::string &s) {
  // The extra byte holds the terminating NUL, so an empty string still gets a block of its own.
  char *c = static_cast<char *>(malloc(s.size() + 1));
  if (c == nullptr) throw std::bad_alloc();
  memcpy(c, s.c_str(), s.size() + 1);
  return c;
}

// The folders of a ':'-separated list (null: none), empty entries skipped.
static std::vector<std::string> dossiers(const char *liste) {
  std::vector<std::string> d;
  if (liste == nullptr) return d;
  const std::string s = liste;
  // With no ':' left, find gives npos and min brings it back to the end, so the last folder is
  // taken too. For "a::b", debut goes 0, 2, 3, 5: "a" is kept, the empty entry at 2 skipped, "b"
  // kept.
  for (size_t debut = 0; debut <= s.size();) {
    size_t fin = std::min(s.find(':', debut), s.size());
    if (fin > debut) d.push_back(s.substr(debut, fin - debut));
    debut = fin + 1;
  }
  return d;
}

extern "C" {

const char *etq_version(void) { return ETIQUETEUR_VERSION; }

const char *etq_modele_par_defaut(void) { return MODELE_PAR_DEFAUT; }

etq_statut etq_chemin_modeles(const char *propres, char **chemin, etq_erreur *erreur) {
  if (chemin == nullptr) return statut_de(erreur, ETQ_ARGUMENT, "null argument");
  return etq_protege(erreur, [&] {
    std::string s;
    for (const std::string &d : chemin_modeles(dossiers(propres))) s += (s.empty() ? "" : ":") + d;
    *chemin = copie(s);
    return statut_de(erreur, ETQ_OK, "");
  });
}

etq_statut etq_trouve_modele(const char *nom, const char *propres, char **chemin, etq_erreur *erreur) {
  if (chemin == nullptr) return statut_de(erreur, ETQ_ARGUMENT, "null argument");
  return etq_protege(erreur, [&] {
    std::string trouve;
    // The returned string is the error message, and trouve is used only when it is empty.
    std::string e = trouve_modele(nom == nullptr ? MODELE_PAR_DEFAUT : nom, &trouve, dossiers(propres));
    if (!e.empty()) return statut_de(erreur, ETQ_FICHIER_ABSENT, e);
    *chemin = copie(trouve);
    return statut_de(erreur, ETQ_OK, "");
  });
}

etq_statut etq_charge_modele_nomme(const char *nom, etq_modele **modele, etq_erreur *erreur) {
  if (modele == nullptr) return statut_de(erreur, ETQ_ARGUMENT, "null argument");
  char *chemin = nullptr;
  // On failure chemin is still null, so the early return has nothing to free.
  etq_statut s = etq_trouve_modele(nom, nullptr, &chemin, erreur);
  if (s != ETQ_OK) return s;
  s = etq_charge_modele(chemin, modele, erreur);
  free(chemin);
  return s;
}

void etq_libere_chaine(char *chaine) { free(chaine); }

etq_statut etq_repertorie_modeles(const char *propres, etq_liste_modeles **liste, etq_erreur *erreur) {
  if (liste == nullptr) return statut_de(erreur, ETQ_ARGUMENT, "null argument");
  // Declared outside the body so that a list left half filled by an exception can still be freed
  // below.
  etq_liste_modeles *r = nullptr;
  etq_statut s = etq_protege(erreur, [&] {
    std::vector<modele_repertorie> l = repertorie_modeles(dossiers(propres));
    r = static_cast<etq_liste_modeles *>(calloc(1, sizeof(etq_liste_modeles)));
    if (r == nullptr) throw std::bad_alloc();
    // One entry more than needed, because calloc of zero entries may return null, which would pass
    // for exhausted memory. Zeroed entries also make strings not yet copied null, which free
    // ignores.
    r->modeles = static_cast<etq_modele_trouve *>(calloc(l.size() + 1, sizeof(etq_modele_trouve)));
    if (r->modeles == nullptr) throw std::bad_alloc();
    for (size_t i = 0; i < l.size(); i++) {
      etq_modele_trouve &m = r->modeles[i];
      r->nb = i + 1;  // what etq_libere_liste_modeles frees if a copy below fails
      m.nom = copie(l[i].nom);
      m.chemin = copie(l[i].chemin);
      m.genre = copie(l[i].genre);
      m.precision = copie(l[i].precision);
      m.erreur = copie(l[i].erreur);
      m.masque = l[i].masque ? 1 : 0;
    }
    r->nb = l.size();
    return statut_de(erreur, ETQ_OK, "");
  });
  if (s != ETQ_OK) {
    // r is still null if the failure came before its allocation.
    etq_libere_liste_modeles(r);
    return s;
  }
  *liste = r;
  return s;
}

void etq_libere_liste_modeles(etq_liste_modeles *liste) {
  if (liste == nullptr) return;
  // If the allocation of modeles failed, nb is still 0 and the null array is not read.
  for (size_t i = 0; i < liste->nb; i++)
    for (const char *s : {liste->modeles[i].nom, liste->modeles[i].chemin, liste->modeles[i].genre,
                          liste->modeles[i].precision, liste->modeles[i].erreur})
      free(const_cast<char *>(s));
  free(liste->modeles);
  free(liste);
}

}  // extern "C"
