/*
 * Runs programs through std::system and hands back their exit status and captured output as
 * strings. The constructor makes the scratch folder, ecrit and copie_fixture fill its data/, and
 * lance then starts the program from src_plus/. lance_outil borrows the same folder for outil.out
 * and outil.err, which the next call overwrites; that is why results are read into strings before
 * returning.
 */
#include "harness.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

std::string lit_fichier(const std::string &chemin) {
  std::ifstream f(chemin, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string fixture(const std::string &chemin_relatif) { return std::string(FIXTURES_DIR) + "/" + chemin_relatif; }

dossier_run::dossier_run() {
  std::string modele = (fs::temp_directory_path() / "etiqueteur-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer; d points into modele and
  // is copied to racine.
  char *d = mkdtemp(modele.data());
  if (d == nullptr) throw std::runtime_error("mkdtemp");
  racine = d;
  fs::create_directory(racine + "/src_plus");
  fs::create_directory(racine + "/data");
}

dossier_run::~dossier_run() {
  // The error_code overloads keep the destructor from throwing; without write access to data/, its
  // entries could not be removed.
  std::error_code ec;
  // A test may have made data/ read-only.
  fs::permissions(racine + "/data", fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(racine, ec);
}

void dossier_run::ecrit(const std::string &nom, const std::string &contenu) const {
  std::ofstream f(data() + "/" + nom, std::ios::binary);
  f << contenu;
}

void dossier_run::copie_fixture(const std::string &nom) const {
  for (const auto &e : fs::directory_iterator(fixture(nom)))
    fs::copy_file(e.path(), data() + "/" + e.path().filename().string(), fs::copy_options::overwrite_existing);
}

resultat_run dossier_run::lance(const std::string &arguments, const std::string &avant) const {
  resultat_run r;
  r.dossier = racine;
  std::string sortie = racine + "/stdout.txt", erreurs = racine + "/stderr.txt";
  // The streams are redirected first: avant may limit the descriptors.
  std::string commande = "cd '" + racine + "/src_plus' && exec >'" + sortie + "' 2>'" + erreurs + "' </dev/null && " +
                         avant + " exec '" + ETIQUETEUR_BIN + "' " + arguments;
  int s = std::system(commande.c_str());
  r.statut = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  r.sortie = lit_fichier(sortie);
  r.erreurs = lit_fichier(erreurs);
  std::string resultat = data() + "/result_etiquetage_plus";
  r.resultat_existe = fs::exists(resultat);
  // Reading /dev/full would never end; resultat then stays empty while resultat_existe is true.
  if (fs::is_regular_file(resultat)) r.resultat = lit_fichier(resultat);  // not /dev/full
  return r;
}

sortie_outil lance_outil(const dossier_run &d, const std::string &outil, const std::string &arguments,
                         const std::string &entree) {
  std::string so = d.racine + "/outil.out", se = d.racine + "/outil.err";
  std::string commande = "'" + outil + "' " + arguments + " >'" + so + "' 2>'" + se + "' <'" + entree + "'";
  int s = std::system(commande.c_str());
  sortie_outil r;
  r.statut = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  r.sortie = lit_fichier(so);
  r.erreurs = lit_fichier(se);
  return r;
}

std::vector<std::string> lignes_de(const std::string &texte) {
  std::vector<std::string> l;
  // "a\n\nb\n" gives "a", "", "b": the last line end moves p to the size and stops the loop.
  for (size_t p = 0; p < texte.size();) {
    size_t f = texte.find('\n', p);
    if (f == std::string::npos) f = texte.size();
    l.push_back(texte.substr(p, f - p));
    p = f + 1;
  }
  return l;
}
