// libFuzzer target: a whole run of the program on a data folder cut from the input
// (see verifs::decoupe_run). A run that fails must leave the earlier result file as
// it was; a run that returns must have written every line of every closed sentence.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cible.h"

int etiqueteur_main(int, char **);

// The program catches the signals that end a process so that its new result file goes
// away with it (ecriture_en_place.h), SIGALRM among them; libFuzzer's timer raises
// SIGALRM to find the inputs that run too long, so its own handler stays in place (the
// link wraps the program's call, mangled name and all).
extern "C" void __real__Z30retire_provisoires_aux_signauxv();
extern "C" void __wrap__Z30retire_provisoires_aux_signauxv() {
  struct sigaction minuterie;
  sigaction(SIGALRM, nullptr, &minuterie);
  __real__Z30retire_provisoires_aux_signauxv();
  sigaction(SIGALRM, &minuterie, nullptr);
}

static const char *const ANCIEN = "earlier run\n";

static std::string lit(const std::string &chemin) {
  std::string s;
  FILE *f = fopen(chemin.c_str(), "rb");
  if (f == nullptr) return "(absent)";
  char tampon[4096];
  size_t n;
  while ((n = fread(tampon, 1, sizeof tampon, f)) > 0) s.append(tampon, n);
  fclose(f);
  return s;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *donnees, size_t taille) {
  static std::string racine;
  if (racine.empty()) {
    racine = dossier_cible();
    if (mkdir((racine + "/src_plus").c_str(), 0700) != 0 || mkdir((racine + "/data").c_str(), 0700) != 0)
      verifs::echec("scratch folder");
  }
  std::vector<std::string> parts =
      verifs::decoupe_run(std::string(reinterpret_cast<const char *>(donnees), taille));
  if (!verifs::petit_dossier(parts)) return -1;
  for (size_t k = 0; k < 5; k++) {
    std::string chemin = racine + "/data/" + verifs::FICHIERS_RUN[k];
    if (k < parts.size())
      verifs::ecrit(chemin, parts[k]);
    else
      unlink(chemin.c_str());
  }
  std::string resultat = racine + "/data/result_etiquetage_plus";
  verifs::ecrit(resultat, ANCIEN);
  // The program reads ../data from its working folder; libFuzzer's own paths are
  // relative to the folder it was started in.
  int ici = open(".", O_RDONLY | O_DIRECTORY);
  if (ici < 0 || chdir((racine + "/src_plus").c_str()) != 0) verifs::echec("chdir");
  garde_debut();
  bool fini = false;
  try {
    etiqueteur_main(0, nullptr);
    fini = true;
  } catch (const sortie_processus &s) {
    garde_fin();
    if (fchdir(ici) != 0) verifs::echec("fchdir");
    close(ici);
    if ((s.statut & 0xff) != 255) verifs::echec("run ended with status " + std::to_string(s.statut));
    if (lit(resultat) != ANCIEN) verifs::echec("a failed run changed the earlier result");
    return 0;
  }
  if (fchdir(ici) != 0 || !fini) verifs::echec("fchdir");
  close(ici);
  if (garde_fin() != 0) verifs::echec("blocks left allocated after the run");
  std::string faute = verifs::faute_resultat(parts, lit(resultat));
  if (!faute.empty()) verifs::echec(faute);
  return 0;
}
