// The frame of a reader target: one input, the reader's error (or exit) caught, every
// block and file released, and the reader's verdict checked against the independent
// reading.
#ifndef CIBLE_H
#define CIBLE_H

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "verifs.h"

typedef verifs::essai_t essai;

// A scratch folder for the target's files; standard output (the reports) is dropped.
inline const std::string &dossier_cible() {
  static std::string dossier;
  if (dossier.empty()) {
    // Memory-backed when the machine has it: every input is written to files.
    char modele_shm[] = "/dev/shm/etiqueteur-fuzz-XXXXXX", modele_tmp[] = "/tmp/etiqueteur-fuzz-XXXXXX";
    char *modele = mkdtemp(modele_shm);
    if (modele == nullptr) modele = mkdtemp(modele_tmp);
    if (modele == nullptr) verifs::echec("mkdtemp");
    dossier = modele;
    atexit([] { std::filesystem::remove_all(dossier_cible()); });
    if (freopen("/dev/null", "w", stdout) == nullptr) verifs::echec("/dev/null");
  }
  return dossier;
}

inline int lance_essai(essai f, const uint8_t *donnees, size_t taille) {
  std::string entree(reinterpret_cast<const char *>(donnees), taille);
  bool rejet = false;
  garde_debut();
  try {
    f(entree, dossier_cible(), &rejet);
  } catch (const erreur_donnees &e) {
    garde_fin();
    if (!rejet) verifs::echec("a good input was rejected: " + e.message);
    if (e.statut != 255) verifs::echec("rejected with status " + std::to_string(e.statut));
    if (!verifs::message_correct(e.message + "\n", dossier_cible() + "/")) verifs::echec("rejection message: " + e.message);
    return 0;
  } catch (const sortie_processus &s) {
    garde_fin();
    if (!rejet) verifs::echec("a good input was rejected, status " + std::to_string(s.statut));
    if (s.statut != 255) verifs::echec("rejected with status " + std::to_string(s.statut));
    if (!verifs::message_correct(garde_message(), dossier_cible() + "/"))
      verifs::echec("rejection message: " + garde_message());
    return 0;
  }
  if (garde_fin() != 0) verifs::echec("blocks left allocated after a normal return");
  return 0;
}

#define CIBLE_LECTEUR(fonction)                                                    \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t *donnees, size_t taille) { \
    return lance_essai(fonction, donnees, taille);                                 \
  }

#endif
