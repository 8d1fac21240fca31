// Runs the built etiqueteur the way a user does: from src_plus/ of a scratch folder
// whose data/ holds the given files.
#ifndef HARNESS_H
#define HARNESS_H

#include <map>
#include <string>
#include <vector>

struct resultat_run {
  int statut = -1;           // exit status as the shell sees it (0..255), -1 if killed
  std::string sortie;        // standard output
  std::string erreurs;       // standard error
  bool resultat_existe = false;
  std::string resultat;      // data/result_etiquetage_plus, when it exists
  std::string dossier;       // the scratch folder (removed by the destructor of dossier_run)
};

// A scratch folder holding src_plus/ and data/; removed when the object goes away.
struct dossier_run {
  std::string racine;
  dossier_run();
  ~dossier_run();
  dossier_run(const dossier_run &) = delete;
  dossier_run &operator=(const dossier_run &) = delete;
  std::string data() const { return racine + "/data"; }
  // Writes data/NAME with the given bytes.
  void ecrit(const std::string &nom, const std::string &contenu) const;
  // Copies every file of tests/fixtures/NAME/ into data/.
  void copie_fixture(const std::string &nom) const;
  // Runs the program from src_plus/ (optional extra arguments) after the shell commands
  // avant (limits, traps: "ulimit -f 6;"); waits for it.
  resultat_run lance(const std::string &arguments = "", const std::string &avant = "") const;
};

struct sortie_outil {
  int statut = -1;  // exit status as the shell sees it (0..255), -1 if killed
  std::string sortie;
  std::string erreurs;
};

// Runs a tool with its arguments (already quoted) and an optional standard input file,
// its outputs kept in d's folder; waits for it.
sortie_outil lance_outil(const dossier_run &d, const std::string &outil, const std::string &arguments,
                         const std::string &entree = "/dev/null");

// The lines of a text, without their line ends (none after a last line end).
std::vector<std::string> lignes_de(const std::string &texte);

// Whole contents of a file ("" when it cannot be read).
std::string lit_fichier(const std::string &chemin);

// Path of a committed fixture file under tests/fixtures/.
std::string fixture(const std::string &chemin_relatif);

#endif
