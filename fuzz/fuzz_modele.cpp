// libFuzzer target: the model file loader and the hmm2 and perceptron model readers. Any
// bytes are refused with a message naming them or accepted with every section inside the
// file, aligned, in table order. The input is then given a correct size and checksum, so
// that the section table and the models' tables themselves are explored: a model they
// accept decodes sentences with tags of its own.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fichier_modele.h"
#include "hmm2.h"
#include "perceptron.h"

static void verifie_sections(const fichier_modele &m, size_t taille) {
  const char *debut = m.memoire.donnees(), *fin = debut + m.taille;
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
}

static const std::string_view phrases[][4] = {
    {"The", "dog", "barks", "."}, {"Unknown", "xyzzyings", "1961", "!?"}, {"", "a", "B", "c"}};

static void essaie_perceptron(const fichier_modele &m) {
  modele_perceptron p;
  std::string erreur = lit_perceptron(m, p);
  if (!erreur.empty()) {
    if (erreur.rfind("entree: ", 0) != 0) abort();
    return;
  }
  espace_perceptron e;
  for (const auto &ph : phrases)
    for (int n = 1; n <= 4; n++) {
      const int *t = decode_perceptron(p, e, ph, n);
      for (int i = 0; i < n; i++)
        if (t[i] < 0 || t[i] >= p.nb_tags()) abort();
    }
}

static void essaie(std::string_view octets) {
  fichier_modele m;
  std::string erreur = lit_fichier_modele(octets, "entree", m);
  if (!erreur.empty()) {
    if (erreur.rfind("entree: ", 0) != 0 || !m.sections.empty()) abort();
    return;
  }
  verifie_sections(m, octets.size());
  essaie_perceptron(m);
  modele_hmm2 h;
  erreur = lit_modele_hmm2(m, h);
  if (!erreur.empty()) {
    if (erreur.rfind("entree: ", 0) != 0 || !h.tags.empty()) abort();
    return;
  }
  espace_hmm2 e;
  for (const auto &p : phrases)
    for (size_t n = 1; n <= 4; n++) {
      const uint32_t *t = decode_hmm2(h, p, n, e);
      for (size_t i = 0; i < n; i++)
        if (t[i] >= h.nb_tags) abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *donnees, size_t taille) {
  std::string octets(reinterpret_cast<const char *>(donnees), taille);
  essaie(octets);
  if (octets.size() >= TAILLE_ENTETE_MODELE) {
    uint64_t charge = octets.size() - TAILLE_ENTETE_MODELE, somme = somme_controle(octets.data() + 64, charge);
    std::memcpy(&octets[48], &charge, 8);
    std::memcpy(&octets[56], &somme, 8);
    essaie(octets);
  }
  return 0;
}
