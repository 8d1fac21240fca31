// donnees_split LEARN_CORPUS TEST_CORPUS DATA_FOLDER
//
// The data files of a split of one's own, from two Brown-format corpora (folders read as
// prepare_corpus reads them): every sentence of LEARN_CORPUS counted into brown.tagset,
// dico and brown.train.2g (as prepare_corpus writes them: frames "<s>" and "</s>" tagged
// ZTRM, bigrams across sentences), every sentence of TEST_CORPUS into test and test.gold,
// and an empty app_seul. Used by bench/hors_domaine.sh.
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "phrases_corpus.h"

namespace {

// Names in order of first appearance.
struct rangs {
  std::unordered_map<std::string, size_t> index;
  std::vector<std::string> noms;
  size_t id(const std::string &s) {
    auto [it, nouveau] = index.try_emplace(s, noms.size());
    if (nouveau) noms.push_back(s);
    return it->second;
  }
};

bool ecrit(const std::string &chemin, const std::string &contenu) {
  FILE *f = fopen(chemin.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = fwrite(contenu.data(), 1, contenu.size(), f) == contenu.size();
  return fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: donnees_split LEARN_CORPUS TEST_CORPUS DATA_FOLDER\n");
    return 2;
  }
  auto tout = [](long) { return true; };
  std::vector<phrase_apprise> app, test;
  erreur_donnees lu = lit_phrases(argv[1], format_corpus::brown, colonne_conllu::upos, tout, app);
  if (!lu) lu = lit_phrases(argv[2], format_corpus::brown, colonne_conllu::upos, tout, test);
  if (lu) {
    fprintf(stderr, "donnees_split: %s\n", lu.message.c_str());
    return lu.statut;
  }
  rangs tags, mots;
  std::map<std::pair<size_t, size_t>, long> dico, bigrammes;
  std::vector<std::pair<size_t, size_t>> ordre_dico, ordre_bigrammes;
  long prec = -1;
  auto compte = [](std::map<std::pair<size_t, size_t>, long> &m, std::vector<std::pair<size_t, size_t>> &ordre,
                   std::pair<size_t, size_t> clef) {
    if (m[clef]++ == 0) ordre.push_back(clef);
  };
  for (const phrase_apprise &p : app) {
    std::vector<std::pair<std::string, std::string>> cadre = {{"<s>", "ZTRM"}};
    for (const jeton_appris &j : p) cadre.push_back({j.mot, j.tag});
    cadre.push_back({"</s>", "ZTRM"});
    for (auto &[mot, tag] : cadre) {
      size_t t = tags.id(tag);
      compte(dico, ordre_dico, {mots.id(mot), t});
      if (prec >= 0) compte(bigrammes, ordre_bigrammes, {static_cast<size_t>(prec), t});
      prec = static_cast<long>(t);
    }
  }
  std::string tagset, d, b, texte, gold;
  for (const std::string &t : tags.noms) tagset += t + "\n";
  for (auto &c : ordre_dico)
    d += std::to_string(dico[c]) + " " + mots.noms[c.first] + " " + tags.noms[c.second] + "\n";
  for (auto &c : ordre_bigrammes)
    b += std::to_string(bigrammes[c]) + " " + tags.noms[c.first] + " " + tags.noms[c.second] + "\n";
  for (const phrase_apprise &p : test) {
    texte += "<s>";
    gold += "<s> ZTRM\n";
    for (const jeton_appris &j : p) {
      texte += " " + j.mot;
      gold += j.mot + " " + j.tag + "\n";
    }
    texte += " </s>\n";
    gold += "</s> ZTRM\n";
  }
  const std::string dossier = argv[3];
  bool ok = ecrit(dossier + "/brown.tagset", tagset) && ecrit(dossier + "/dico", d) &&
            ecrit(dossier + "/brown.train.2g", b) && ecrit(dossier + "/test", texte) &&
            ecrit(dossier + "/test.gold", gold) && ecrit(dossier + "/app_seul", "");
  if (!ok) {
    fprintf(stderr, "donnees_split: cannot write into %s\n", dossier.c_str());
    return 1;
  }
  printf("%zu sentences learnt, %zu to test\n", app.size(), test.size());
  return 0;
}
