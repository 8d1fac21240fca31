/*
 * Builds the ordered list of folders that may hold models, then uses it to turn a name into a file
 * or to list every model found. Both trouve_modele and repertorie_modeles start from
 * chemin_modeles, so they search the same folders in the same order. A folder that cannot be
 * worked out travels as an empty string, which the list drops, so failures there need no separate
 * handling. No state is kept between calls.
 */
#include "chemins_modeles.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "fichier_modele.h"
#include "provenance.h"

// The folder of a file, without symbolic links; "" when it cannot be resolved.
static std::string dossier_de(const char *fichier) {
  // With a null second argument, realpath allocates the result, hence the free below.
  char *r = realpath(fichier, nullptr);
  if (r == nullptr) return "";
  std::string s = r;
  free(r);
  size_t barre = s.rfind('/');
  return barre == std::string::npos ? "" : s.substr(0, barre);
}

// DIR/../share/etiquette/models, its ".." taken lexically on the resolved DIR.
static std::string modeles_a_cote(const std::string &dossier) {
  // For example, /opt/x/bin gives /opt/x/share/etiquette/models. The empty string from a failed
  // dossier_de has no '/' and stays empty.
  size_t barre = dossier.rfind('/');
  if (barre == std::string::npos) return "";
  return dossier.substr(0, barre) + "/" + DOSSIER_MODELES_INSTALLES;
}

std::vector<std::string> chemin_modeles(const std::vector<std::string> &propres) {
  std::vector<std::string> dossiers;
  auto ajoute = [&](const std::string &d) {
    if (!d.empty() && std::find(dossiers.begin(), dossiers.end(), d) == dossiers.end()) dossiers.push_back(d);
  };
  if (const char *v = getenv(VARIABLE_MODELES)) {
    std::string s = v;
    // "a::b" yields "a", "" and "b". The last piece sets debut to size + 1, which ends the loop.
    for (size_t debut = 0; debut <= s.size();) {
      size_t fin = s.find(':', debut);
      if (fin == std::string::npos) fin = s.size();
      ajoute(s.substr(debut, fin - debut));
      debut = fin + 1;
    }
  }
  for (const std::string &d : propres) ajoute(d);
  // The object holding this function: the library or module, or the executable itself.
  Dl_info info;
  // dladdr may report the name the program was started with; a relative one would be resolved
  // against the current working folder, so only absolute names are used.
  if (dladdr(reinterpret_cast<void *>(&chemin_modeles), &info) != 0 && info.dli_fname != nullptr &&
      info.dli_fname[0] == '/')
    ajoute(modeles_a_cote(dossier_de(info.dli_fname)));
  ajoute(modeles_a_cote(dossier_de("/proc/self/exe")));
  return dossiers;
}

static bool fichier_existe(const std::string &chemin) {
  struct stat s;
  // stat follows symbolic links, so a link to a model file counts and a dangling one does not.
  return stat(chemin.c_str(), &s) == 0 && !S_ISDIR(s.st_mode);
}

bool est_nom_modele(const std::string &valeur) {
  return !valeur.empty() && valeur != "." && valeur != ".." && valeur.find('/') == std::string::npos &&
         !fichier_existe(valeur);
}

std::string trouve_modele(const std::string &valeur, std::string *chemin, const std::vector<std::string> &propres) {
  if (!est_nom_modele(valeur)) {
    *chemin = valeur;
    return "";
  }
  const std::vector<std::string> dossiers = chemin_modeles(propres);
  for (const std::string &d : dossiers) {
    std::string f = d + "/" + valeur + SUFFIXE_MODELE;
    // The first hit wins, so folder order decides between models of the same name. On failure
    // *chemin is left untouched.
    if (fichier_existe(f)) {
      *chemin = f;
      return "";
    }
  }
  std::string cherches;
  for (const std::string &d : dossiers) cherches += (cherches.empty() ? "" : ", ") + d;
  return "no model named " + valeur + " (no file " + valeur + SUFFIXE_MODELE + " in the model path: " +
         (cherches.empty() ? std::string("no folder") : cherches) +
         "). To get one: `make build` in the source tree learns the default models brown and brown-hmm2 (and " +
         "`make install` installs them); or put a model file learnt by entraine, named " + valeur + SUFFIXE_MODELE +
         ", into a folder of " + VARIABLE_MODELES + " (folders separated by ':'); or give a model file's path";
}

// The names NAME.model of a folder, sorted; none when it cannot be read.
static std::vector<std::string> noms_du_dossier(const std::string &dossier) {
  std::vector<std::string> noms;
  DIR *d = opendir(dossier.c_str());
  if (d == nullptr) return noms;
  const std::string suffixe = SUFFIXE_MODELE;
  for (struct dirent *e; (e = readdir(d)) != nullptr;) {
    std::string n = e->d_name;
    // The strict size test keeps the subtraction from wrapping and leaves out a file named just
    // ".model", whose name would be empty.
    if (n.size() > suffixe.size() && n.compare(n.size() - suffixe.size(), suffixe.size(), suffixe) == 0 &&
        fichier_existe(dossier + "/" + n))
      noms.push_back(n.substr(0, n.size() - suffixe.size()));
  }
  closedir(d);
  // readdir gives no particular order.
  std::sort(noms.begin(), noms.end());
  return noms;
}

std::vector<modele_repertorie> repertorie_modeles(const std::vector<std::string> &propres) {
  std::vector<modele_repertorie> liste;
  for (const std::string &dossier : chemin_modeles(propres))
    for (const std::string &nom : noms_du_dossier(dossier)) {
      modele_repertorie m;
      m.nom = nom;
      m.chemin = dossier + "/" + nom + SUFFIXE_MODELE;
      // Names are unique within a folder, so a match comes from an earlier one. An unreadable
      // earlier file still masks, since trouve_modele tests only existence.
      for (const modele_repertorie &avant : liste) m.masque = m.masque || avant.nom == nom;
      fichier_modele f;
      m.erreur = charge_fichier_modele(m.chemin, f);
      if (m.erreur.empty()) {
        m.genre = f.type;
        m.precision = texte_section(f, SECTION_PRECISION);
      }
      liste.push_back(std::move(m));
    }
  return liste;
}
