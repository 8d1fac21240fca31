#include "provenance.h"

#include <cstdio>

uint64_t somme_phrases(const std::vector<phrase_apprise> &phrases) {
  // Byte 0x1f after a word or a tag, 0x1e after a sentence: the corpus readers keep
  // neither inside a token, so two different corpora never serialise alike.
  std::string octets;
  for (const phrase_apprise &p : phrases) {
    for (const jeton_appris &j : p) {
      octets += j.mot;
      octets += '\x1f';
      octets += j.tag;
      octets += '\x1f';
    }
    octets += '\x1e';
  }
  return somme_controle(octets.data(), octets.size());
}

std::string texte_provenance(uint64_t somme_corpus, std::string_view genre, std::string_view version,
                             std::string_view options) {
  char hex[17];
  snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(somme_corpus));
  return "corpus " + std::string(hex) + "; trainer " + std::string(genre) + " " + std::string(version) + "; options " +
         std::string(options);
}

std::string texte_section(const fichier_modele &f, std::string_view nom) {
  const fichier_modele::section *s = f.trouve(nom);
  return s == nullptr ? std::string() : std::string(s->octets);
}

bool modele_a_jour(const std::string &chemin, const std::string &provenance) {
  fichier_modele f;
  if (!charge_fichier_modele(chemin, f).empty()) return false;
  const fichier_modele::section *s = f.trouve(SECTION_PROVENANCE);
  return s != nullptr && s->octets == provenance;
}
