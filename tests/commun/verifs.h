// What each fuzz target does with one input, and the independent reading of the same
// bytes that says what the reader must give. Shared by the libFuzzer targets and by
// the test that replays their seed corpora under the ordinary build.
// A reader that rejects its input throws its error (erreur_donnees, status 255); each
// check below that finds a wrong answer prints it and aborts.
#ifndef VERIFS_H
#define VERIFS_H

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

#include "bigram.h"
#include "cat.h"
#include "dico.h"
#include "lecture.h"

namespace verifs {

// One input given to a reader: *rejet is set, before the reader runs, to whether it
// must reject the input.
typedef void (*essai_t)(const std::string &entree, const std::string &dossier, bool *rejet);

[[noreturn]] inline void echec(const std::string &quoi) {
  // Straight to the descriptor: standard error may be redirected by the fuzz frame.
  std::string ligne = "VERIFICATION: " + quoi + "\n";
  if (write(2, ligne.data(), ligne.size()) < 0) abort();
  abort();
}

struct jeton {
  std::string texte;
  int ligne;  // 1-based
};

// Maximal runs of bytes that are not ASCII whitespace, with their lines.
inline std::vector<jeton> jetons(const std::string &s) {
  std::vector<jeton> v;
  int ligne = 1;
  size_t i = 0;
  while (i < s.size()) {
    if (est_blanc(s[i])) {
      if (s[i] == '\n') ligne++;
      i++;
      continue;
    }
    size_t j = i;
    while (j < s.size() && !est_blanc(s[j])) j++;
    v.push_back({s.substr(i, j - i), ligne});
    i = j;
  }
  return v;
}

inline bool a_nul(const std::string &s) { return s.find('\0') != std::string::npos; }

// The count a whole field gives, as strtoll with base 0 reads it, or -1 when the field
// is not a whole count of an int (not a number, trailing bytes, negative, too large).
inline long long compte_attendu(const std::string &champ) {
  if (champ.empty() || a_nul(champ)) return -1;
  const char *debut = champ.c_str();
  if (champ[0] != '+' && champ[0] != '-' && !(champ[0] >= '0' && champ[0] <= '9')) return -1;
  errno = 0;
  char *fin;
  long long v = strtoll(debut, &fin, 0);
  if (errno != 0 || *fin != '\0' || fin == debut) return -1;
  if (v < 0 || v > INT_MAX) return -1;
  return v;
}

// A rejection is one line "PATH:LINE: what is wrong \"text\"" naming a file of the folder.
inline bool message_correct(const std::string &m, const std::string &dossier) {
  size_t p = dossier.size(), q = p;
  while (q < m.size() && m[q] != ':') q++;
  size_t r = q + 1;
  while (r < m.size() && m[r] >= '0' && m[r] <= '9') r++;
  bool bon = m.compare(0, p, dossier) == 0 && q > p && r > q + 1 && m.compare(r, 2, ": ") == 0 &&
             m.size() >= 3 && m.compare(m.size() - 2, 2, "\"\n") == 0 && m.find('\n') == m.size() - 1 &&
             m.find(" \"") != std::string::npos;
  return bon;
}

// The tag set the lexicon and bigram targets load, chosen by the input's first byte.
inline const char *jeu_categories(uint8_t choix) {
  static const char *const jeux[] = {
      "A\n",
      "ZTRM\nA\nB\n",
      "ZTRM\nAT\nNN\nVB\nCD\nIN\nJJ\nNNS\nPPS\nRB\nCC\nMD\n.\nUH\n",
  };
  return jeux[choix % 3];
}

// The names of a tag set: its non-empty lines, each without a carriage return that
// ends it; a last line without a line feed is no tag.
inline std::vector<std::string> lignes_categories(const std::string &s) {
  std::vector<std::string> v;
  size_t debut = 0;
  for (size_t i = 0; i < s.size(); i++)
    if (s[i] == '\n') {
      size_t fin = i > debut && s[i - 1] == '\r' ? i - 1 : i;
      if (fin > debut) v.push_back(s.substr(debut, fin - debut));
      debut = i + 1;
    }
  return v;
}

inline void ecrit(const std::string &chemin, const std::string &contenu) {
  FILE *f = fopen(chemin.c_str(), "wb");
  if (f == nullptr || fwrite(contenu.data(), 1, contenu.size(), f) != contenu.size() || fclose(f) != 0)
    echec("cannot write " + chemin);
}

// Tag-set reader: codes in file order, each name whole, the last of equal names found.
// Returns normally when the reader accepts the file; a rejected file is thrown.
// *rejet is set beforehand to whether the reader must reject it: a NUL byte anywhere,
// even in a last line without a line feed, is refused as soon as it is read.
inline void essaie_codes(const std::string &contenu, const std::string &dossier, bool *rejet) {
  std::vector<std::string> noms = lignes_categories(contenu);
  *rejet = a_nul(contenu);
  std::string chemin = dossier + "/tagset";
  ecrit(chemin, contenu);
  int nb_cat = -1;
  sdg_ht *ht = lire_fichier_codes(chemin.c_str(), &nb_cat);
  if (*rejet) echec("a tag set holding a NUL byte was accepted");
  if (nb_cat != static_cast<int>(noms.size())) echec("nb_cat " + std::to_string(nb_cat));
  if (nb_cat > 0) {
    char **tab = sdg_ht_allcat(ht, nb_cat);
    for (int i = 0; i < nb_cat; i++)
      if (tab[i] == nullptr || noms[i] != tab[i]) echec("name of code " + std::to_string(i));
    for (int i = 0; i < nb_cat; i++) {
      int dernier = -1;
      for (int k = 0; k < nb_cat; k++)
        if (noms[k] == noms[i]) dernier = k;
      if (code_categorie(ht, noms[i].c_str()) != dernier) echec("code of " + noms[i]);
    }
    affiche_rapport_categories(ht, tab, nb_cat);
    free(tab);
  }
  libere_table_modele(ht);
}

// An input of the entry readers: its first byte chooses a tag set, the rest is the file.
struct entree_lecteur {
  std::string categories, contenu;
  std::map<std::string, int> code;  // the later code of a name listed twice
  int nb_cat = 0;
  explicit entree_lecteur(const std::string &entree)
      : categories(jeu_categories(static_cast<uint8_t>(entree[0]))), contenu(entree.substr(1)) {
    std::vector<std::string> noms = lignes_categories(categories);
    for (size_t i = 0; i < noms.size(); i++) code[noms[i]] = static_cast<int>(i);
    nb_cat = static_cast<int>(noms.size());
  }
};

// Lexicon reader on the tag set chosen by the first byte; the rest is the file.
inline void essaie_dico(const std::string &entree, const std::string &dossier, bool *rejet) {
  if (entree.empty()) {
    *rejet = false;
    return;
  }
  entree_lecteur e(entree);
  auto &[categories, contenu, code, nb_cat] = e;
  // What the file must give: the sum of the counts of each word and tag, in file order.
  std::vector<jeton> v = jetons(contenu);
  std::map<std::string, std::vector<double>> attendu;
  *rejet = v.size() % 3 != 0;
  for (size_t k = 0; k + 2 < v.size() && !*rejet; k += 3) {
    long long c = compte_attendu(v[k].texte);
    if (c < 0 || a_nul(v[k + 1].texte) || a_nul(v[k + 2].texte) || code.count(v[k + 2].texte) == 0) {
      *rejet = true;
      break;
    }
    std::vector<double> &ligne = attendu[v[k + 1].texte];
    ligne.resize(nb_cat, 0.0);
    ligne[code[v[k + 2].texte]] = static_cast<double>(c) + ligne[code[v[k + 2].texte]];
  }
  std::string chemin_cat = dossier + "/tagset", chemin = dossier + "/dico";
  ecrit(chemin_cat, categories);
  ecrit(chemin, contenu);
  int n = 0;
  sdg_ht *ht_cat = lire_fichier_codes(chemin_cat.c_str(), &n);
  sdg_ht *dico = charge_dico(chemin.c_str(), ht_cat, nb_cat);
  if (*rejet) echec("a bad lexicon was accepted");
  if (sdg_ht_nb_entrees(dico) != static_cast<int>(attendu.size())) echec("number of words");
  std::vector<double> total(nb_cat, 0.0);
  for (auto &[mot, ligne] : attendu) {
    const double *val = proba_mot_all_cat(dico, mot.c_str());
    if (val == nullptr) echec("word missing: " + mot);
    for (int j = 0; j < nb_cat; j++) {
      if (val[j] != ligne[j]) echec("count of " + mot);
      total[j] += ligne[j];
    }
  }
  affiche_the(dico, nb_cat, false);
  calcule_proba_dico(dico, nb_cat);
  affiche_the(dico, nb_cat, true);
  std::vector<double> somme(nb_cat, 0.0);
  for (auto &[mot, ligne] : attendu) {
    const double *val = proba_mot_all_cat(dico, mot.c_str());
    for (int j = 0; j < nb_cat; j++) {
      double p = total[j] != 0 ? ligne[j] / total[j] : ligne[j];
      if (val[j] != p) echec("probability of " + mot);
      somme[j] += p;
    }
  }
  for (int j = 0; j < nb_cat; j++)
    if (total[j] != 0 && std::fabs(somme[j] - 1) > 1e-9) echec("column does not sum to 1");
  libere_table_modele(dico);
  libere_table_modele(ht_cat);
}

// Bigram reader on the tag set chosen by the first byte; the rest is the file.
inline void essaie_bigram(const std::string &entree, const std::string &dossier, bool *rejet) {
  if (entree.empty()) {
    *rejet = false;
    return;
  }
  entree_lecteur e(entree);
  auto &[categories, contenu, code, nb_cat] = e;
  std::vector<jeton> v = jetons(contenu);
  std::vector<std::vector<double>> attendu(nb_cat, std::vector<double>(nb_cat, 0.0));
  std::vector<long long> totaux(nb_cat, 0);
  *rejet = v.size() % 3 != 0;
  for (size_t k = 0; k + 2 < v.size() && !*rejet; k += 3) {
    long long c = compte_attendu(v[k].texte);
    if (c < 0 || a_nul(v[k + 1].texte) || a_nul(v[k + 2].texte) || code.count(v[k + 1].texte) == 0 ||
        code.count(v[k + 2].texte) == 0) {
      *rejet = true;
      break;
    }
    int i = code[v[k + 1].texte], j = code[v[k + 2].texte];
    totaux[i] += c;
    if (totaux[i] > INT_MAX) {
      *rejet = true;
      break;
    }
    attendu[i][j] = static_cast<double>(c) + attendu[i][j];
  }
  std::string chemin_cat = dossier + "/tagset", chemin = dossier + "/bigram";
  ecrit(chemin_cat, categories);
  ecrit(chemin, contenu);
  int n = 0;
  sdg_ht *ht_cat = lire_fichier_codes(chemin_cat.c_str(), &n);
  double **tab = charge_bigram(chemin.c_str(), ht_cat, nb_cat);
  if (*rejet) echec("a bad bigram file was accepted");
  for (int i = 0; i < nb_cat; i++)
    for (int j = 0; j < nb_cat; j++)
      if (tab[i][j] != attendu[i][j]) echec("bigram count");
  affiche_rapport_bigram(tab, nb_cat, false);
  calcule_proba_bigram(tab, nb_cat);
  affiche_rapport_bigram(tab, nb_cat, true);
  for (int i = 0; i < nb_cat; i++)
    for (int j = 0; j < nb_cat; j++) {
      double p = totaux[i] != 0 ? attendu[i][j] / static_cast<double>(totaux[i]) : 0.0;
      if (tab[i][j] != p) echec("transition probability");
    }
  libere_bigram(tab, nb_cat);
  libere_table_modele(ht_cat);
}

// Token reader, then entry reader, on the same bytes.
// The tokens must be the maximal runs of non-whitespace bytes, whole.
inline void essaie_mots(const std::string &contenu, const std::string &dossier, bool *rejet) {
  std::vector<jeton> v = jetons(contenu);
  std::string chemin = dossier + "/mots";
  ecrit(chemin, contenu);
  FILE *f = fopen(chemin.c_str(), "r");
  if (f == nullptr) echec("cannot open " + chemin);
  lecteur_champs lec_mots = {f, chemin.c_str(), 1};
  for (size_t k = 0;; k++) {
    size_t longueur = 12345;
    char *mot = lit_mot(&lec_mots, &longueur);
    if (mot == nullptr) {
      if (k != v.size()) echec("token count");
      break;
    }
    if (k >= v.size() || longueur != v[k].texte.size() || memcmp(mot, v[k].texte.data(), longueur) != 0 ||
        mot[longueur] != '\0')
      echec("token " + std::to_string(k));
    free(mot);
  }
  fclose(f);
  // Entries: each the count as %i reads it, the two fields whole, their lines.
  *rejet = v.size() % 3 != 0;
  for (size_t k = 0; k + 2 < v.size() && !*rejet; k += 3)
    if (compte_attendu(v[k].texte) < 0 || a_nul(v[k + 1].texte) || a_nul(v[k + 2].texte)) *rejet = true;
  f = fopen(chemin.c_str(), "r");
  if (f == nullptr) echec("cannot open " + chemin);
  lecteur_champs lec = {f, chemin.c_str(), 1};
  entree_comptee e;
  for (size_t k = 0;; k += 3) {
    if (!lit_entree(&lec, &e)) {
      if (k != v.size()) echec("entries end early");
      break;
    }
    if (k + 2 >= v.size() || e.cpt != compte_attendu(v[k].texte)) echec("count of entry " + std::to_string(k / 3));
    for (int c = 0; c < 2; c++) {
      if (v[k + 1 + c].texte != e.champs[c] || v[k + 1 + c].ligne != e.lignes[c])
        echec("field of entry " + std::to_string(k / 3));
      free(e.champs[c]);
    }
  }
  fclose(f);
  if (*rejet) echec("a bad entry was accepted");
}

// A whole run's data folder: the input cut at each "\n%%\n" into the tag set, the
// lexicon, the bigram file, the training text and the test text; a file the input
// does not reach is absent.
inline const char *const FICHIERS_RUN[5] = {"brown.tagset", "dico", "brown.train.2g", "app_seul", "test"};

inline std::vector<std::string> decoupe_run(const std::string &entree) {
  std::vector<std::string> parts;
  const std::string sep = "\n%%\n";
  size_t debut = 0;
  while (parts.size() < 4) {
    size_t p = entree.find(sep, debut);
    if (p == std::string::npos) break;
    parts.push_back(entree.substr(debut, p - debut));
    debut = p + sep.size();
  }
  parts.push_back(entree.substr(debut));
  return parts;
}

// False for a folder whose training lattices would be large (T x N x N cells): the
// whole-run target keeps to small folders.
inline bool petit_dossier(const std::vector<std::string> &parts) {
  if (parts.size() < 4) return true;
  long long n = static_cast<long long>(lignes_categories(parts[0]).size());
  long long t = static_cast<long long>(jetons(parts[3]).size());
  if (t > 5018) t = 5018;
  return t * n * n <= (1 << 22);
}

// What a run that returned normally must have written: one line "token tag" per token
// of every sentence closed by "</s>", the tag a name of the tag set.
// Returns what is wrong, "" when nothing is.
inline std::string faute_resultat(const std::vector<std::string> &parts, const std::string &resultat) {
  if (parts.size() < 5) return "a run without a test text succeeded";
  std::vector<std::string> noms = lignes_categories(parts[0]);
  std::vector<jeton> v = jetons(parts[4]);
  size_t n = 0;
  for (size_t k = 0; k < v.size(); k++)
    if (v[k].texte == "</s>") n = k + 1;
  size_t pos = 0;
  for (size_t k = 0; k < n; k++) {
    const std::string &mot = v[k].texte;
    if (resultat.compare(pos, mot.size(), mot) != 0 || pos + mot.size() >= resultat.size() ||
        resultat[pos + mot.size()] != ' ')
      return "result line " + std::to_string(k + 1) + ": token";
    pos += mot.size() + 1;
    size_t fin = resultat.find('\n', pos);
    if (fin == std::string::npos) return "result line " + std::to_string(k + 1) + ": no line end";
    std::string tag = resultat.substr(pos, fin - pos);
    bool connu = false;
    for (const std::string &nom : noms) connu = connu || nom == tag;
    if (!connu) return "result line " + std::to_string(k + 1) + ": tag " + tag;
    pos = fin + 1;
  }
  if (pos != resultat.size()) return "result has more lines than the text's closed sentences";
  return "";
}

}  // namespace verifs

#endif
