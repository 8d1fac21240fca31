// libFuzzer target: the model file loader. Any bytes are refused with a message naming
// them or accepted with every section inside the file, aligned, in table order.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fichier_modele.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *donnees, size_t taille) {
  std::string_view octets(reinterpret_cast<const char *>(donnees), taille);
  fichier_modele m;
  std::string erreur = lit_fichier_modele(octets, "entree", m);
  if (!erreur.empty()) {
    if (erreur.rfind("entree: ", 0) != 0 || !m.sections.empty()) abort();
    return 0;
  }
  const char *debut = reinterpret_cast<const char *>(m.memoire.get()), *fin = debut + m.taille;
  if (m.taille != taille) abort();
  const char *suivant = debut + TAILLE_ENTETE_MODELE;
  for (const auto &s : m.sections) {
    if (s.nom.empty() || s.octets.data() < suivant || s.octets.data() + s.octets.size() > fin) abort();
    if (reinterpret_cast<uintptr_t>(s.octets.data()) % 8 != 0) abort();
    if (m.trouve(s.nom) != &s) abort();
    suivant = s.octets.data() + s.octets.size();
    lecteur_section l(s.octets);
    while (l.reste() > 0) (void)l.u8();
    if (!l.fini()) abort();
  }
  return 0;
}
