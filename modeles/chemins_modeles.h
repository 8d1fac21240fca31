// Model files found by name along the model path.
//
// A model's name (brown, brown-hmm2, ...) stands for the file NAME.model in the first
// folder of the model path that holds one. The model path, in search order:
//   1. the folders of the environment variable ETIQUETTE_MODELS, separated by ':'
//      (empty entries skipped), then the caller's own folders (propres below: a
//      binding's package may keep its models inside it);
//   2. share/etiquette/models beside the folder of the library or module that holds this
//      code (found with dladdr), then beside the folder of the running executable
//      (/proc/self/exe): PREFIX/lib/libetiquette.so and PREFIX/bin/etiquette both find
//      PREFIX/share/etiquette/models. The build tree is laid out the same way (BUILD/lib,
//      BUILD/tools and BUILD/python beside BUILD/share/etiquette/models, where `make build`
//      learns the default models), so a program run from its build tree finds the build's
//      models. No absolute path of the build is compiled in: an installation can be
//      moved as a whole.
// Nothing here is cached: the environment and the folders are read at each call.
#ifndef CHEMINS_MODELES_H
#define CHEMINS_MODELES_H

#include <string>
#include <vector>

inline constexpr const char *VARIABLE_MODELES = "ETIQUETTE_MODELS";
inline constexpr const char *SUFFIXE_MODELE = ".model";
// The model used when none is named: the most accurate kind learnt from every sentence of
// the Brown corpus.
inline constexpr const char *MODELE_PAR_DEFAUT = "brown";
// Where an installation and the build tree keep their models, from their prefix.
inline constexpr const char *DOSSIER_MODELES_INSTALLES = "share/etiquette/models";

// The folders of the model path in search order, each once (the first place of a folder
// kept), whether they exist or not; the installation's folders as absolute paths without
// symbolic links, those of ETIQUETTE_MODELS as given. Never fails.
std::vector<std::string> chemin_modeles(const std::vector<std::string> &propres = {});

// Whether valeur names a model to search for rather than a file: it is not empty, holds
// no '/', is neither "." nor "..", and no file of that name (a folder aside) exists in the
// working folder: such a file is taken as a path, as it always was.
bool est_nom_modele(const std::string &valeur);

// The model file for valeur: valeur itself when it is a path, else the first
// FOLDER/valeur.model of chemin_modeles(propres) that exists. Returns "" with *chemin set, or
// the message to show when no folder holds the name: it names the model, lists the
// folders searched and says how to get a model (`make build` in the source tree learns
// the default ones; a file NAME.model put into a folder of ETIQUETTE_MODELS; a path).
// The file found is not opened: its loader checks it.
std::string trouve_modele(const std::string &valeur, std::string *chemin,
                          const std::vector<std::string> &propres = {});

// One model file of the model path, as repertorie_modeles lists it.
struct modele_repertorie {
  std::string nom;         // its name: the file's name without ".model"
  std::string chemin;      // FOLDER/NAME.model
  std::string genre;       // its kind ("hmm2", "perceptron", ...), "" when not readable
  std::string precision;   // the accuracy its trainer recorded (provenance.h), "" if none
  std::string erreur;      // why it cannot be read as a model file, "" when it can
  bool masque = false;     // a model of the same name comes earlier in the path
};

// Every NAME.model of every folder of chemin_modeles(propres) (folders that cannot be read are
// skipped), folder by folder in search order, by name within a folder. Each file is
// checked as its loader checks the container (fichier_modele.h). Never fails.
std::vector<modele_repertorie> repertorie_modeles(const std::vector<std::string> &propres = {});

#endif
