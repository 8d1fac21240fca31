/*
 * Turns a word list into full emission rows, one per listed word, and puts those rows in place of
 * the model's own when it decodes. Loading copies the model's source, checks each line and
 * computes its row through that source; applying swaps in remplit_contraint, which calls the
 * copied source first and then redirects the pointers of listed words. A model without a row
 * source gets the same restrictions through tags_permis. Loading comes before applying, and the
 * lexicon must stay alive while the model points at it.
 */
#include "lexique_utilisateur.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

struct lexique_utilisateur {
  // A copy taken before the model's source is replaced, so remplit_contraint calls the original
  // and not itself.
  source_emissions origine;                                 // the model's own source
  std::unordered_map<std::string, std::vector<double>> lignes;  // nb_cat values per listed word
  // The views stay valid because unordered_map does not move its nodes when it rehashes and no
  // entry of lignes is erased.
  std::unordered_map<std::string_view, std::vector<uint16_t>> tags;  // keys: lignes' keys
};

static void remplit_contraint(const void *donnees, const char *const *mots, int n, const double **lignes) {
  const lexique_utilisateur *l = static_cast<const lexique_utilisateur *>(donnees);
  l->origine.remplit(l->origine.donnees, mots, n, lignes);
  for (int t = 0; t < n; t++) {
    auto it = l->lignes.find(mots[t]);
    // Only the pointer changes: the source's own row is left untouched, and the replacement lives
    // as long as the lexicon.
    if (it != l->lignes.end()) lignes[t] = it->second.data();
  }
}

// Reads one line of f into ligne, its line end kept; a NUL byte ends the read too (kept
// last), so that a stream of NUL bytes such as /dev/zero costs nothing. False at the end
// of the file with nothing read.
static bool lit_ligne(FILE *f, std::string &ligne) {
  ligne.clear();
  for (int c; (c = getc_unlocked(f)) != EOF;) {
    ligne.push_back(static_cast<char>(c));
    if (c == '\n' || c == '\0') break;
  }
  // A last line without a line feed still counts, since its bytes were read before the end of the
  // file.
  return !ligne.empty();
}

static erreur_donnees erreur(const std::string &message) {
  erreur_donnees e;
  e.statut = 1;
  e.message = message;
  return e;
}

erreur_donnees charge_lexique_utilisateur(const std::string &chemin, const modele *m, lexique_utilisateur **l) {
  *l = nullptr;
  FILE *f = fopen(chemin.c_str(), "rb");
  if (f == nullptr) return erreur(chemin + ": " + strerror(errno));
  // Codes are stored as uint16_t, whose largest value is 65535.
  if (m->nb_cat > 65536) {
    fclose(f);
    return erreur(chemin + ": a tag set of more than 65536 tags");
  }
  lexique_utilisateur *lex = new lexique_utilisateur;
  lex->origine = m->source;
  std::unordered_map<std::string, long long> premiere_ligne;
  std::unordered_map<std::string, int> codes;
  for (int c = 0; c < m->nb_cat; c++) codes.emplace(m->tab_cat[c], c);
  long long ligne = 0;
  erreur_donnees e;
  for (std::string texte; !e && lit_ligne(f, texte);) {
    ligne++;
    const std::string ici = chemin + ":" + std::to_string(ligne) + ": ";
    // Tested before the fields are cut, because the word goes to the source as a C string, which a
    // NUL would shorten.
    size_t nul = texte.find('\0');
    if (nul != std::string::npos) {
      e = erreur(ici + "the line holds a NUL byte: \"" + texte_visible(texte.substr(0, nul)) + "\"");
      break;
    }
    if (!texte.empty() && texte.back() == '\n') texte.pop_back();
    if (!texte.empty() && texte.back() == '\r') texte.pop_back();
    std::vector<std::string> champs;
    for (size_t p = 0; p < texte.size();) {
      while (p < texte.size() && est_blanc(texte[p])) p++;
      size_t d = p;
      while (p < texte.size() && !est_blanc(texte[p])) p++;
      if (p > d) champs.push_back(texte.substr(d, p - d));
    }
    if (champs.empty()) continue;
    const std::string &mot = champs[0];
    if (champs.size() == 1) {
      e = erreur(ici + "the word \"" + texte_visible(mot) + "\" has no tag");
    } else if ((m->debut_phrase != nullptr && mot == m->debut_phrase) || mot == m->fin_phrase) {
      e = erreur(ici + "\"" + texte_visible(mot) + "\" is the sentence frame");
    } else if (premiere_ligne.count(mot) != 0) {
      e = erreur(ici + "the word \"" + texte_visible(mot) + "\" is listed already, on line " +
                 std::to_string(premiere_ligne[mot]));
    }
    if (e) break;
    premiere_ligne[mot] = ligne;
    // One flag per tag: a tag repeated on the line counts once, and the codes come out in
    // increasing order below.
    std::vector<char> permis(static_cast<size_t>(m->nb_cat), 0);
    for (size_t k = 1; k < champs.size() && !e; k++) {
      auto code = codes.find(champs[k]);
      if (code == codes.end()) e = erreur(ici + "unknown tag \"" + texte_visible(champs[k]) + "\"");
      else permis[static_cast<size_t>(code->second)] = 1;
    }
    if (e) break;
    // The model's row for the word, kept at its tags only.
    const char *mots[1] = {mot.c_str()};
    const double *propre[1] = {nullptr};
    if (m->source.remplit != nullptr) m->source.remplit(m->source.donnees, mots, 1, propre);
    std::vector<double> r(static_cast<size_t>(m->nb_cat), 0.0);
    bool positif = false;
    for (size_t c = 0; c < r.size(); c++)
      if (permis[c] && propre[0] != nullptr && propre[0][c] > 0) {
        r[c] = propre[0][c];
        positif = true;
      }
    // With a model row {0.2, 0, 0.1}, tags 1 and 2 give {0, 0, 0.1}, while tag 1 alone finds no
    // positive value and gives {0, 1, 0}. A model without a source always lands here.
    if (!positif)
      for (size_t c = 0; c < r.size(); c++) r[c] = permis[c] ? 1.0 : 0.0;
    auto place = lex->lignes.emplace(mot, std::move(r)).first;
    // Keyed by the string stored in lignes, not by mot, which dies with this line's fields.
    std::vector<uint16_t> &t = lex->tags[place->first];
    for (size_t c = 0; c < permis.size(); c++)
      if (permis[c]) t.push_back(static_cast<uint16_t>(c));
  }
  if (!e && ferror(f)) e = erreur(chemin + ": read error: " + strerror(errno));
  fclose(f);
  if (e) {
    delete lex;
    return e;
  }
  *l = lex;
  return e;
}

void applique_lexique_utilisateur(modele *m, const lexique_utilisateur *l) {
  if (m->source.remplit != nullptr) m->source = {remplit_contraint, l};
  m->lexique = l;
  renouvelle_modele(m);
}

const std::vector<uint16_t> *tags_permis(const lexique_utilisateur *l, std::string_view mot) {
  if (l == nullptr) return nullptr;
  auto it = l->tags.find(mot);
  return it == l->tags.end() ? nullptr : &it->second;
}

void libere_lexique_utilisateur(lexique_utilisateur *l) { delete l; }
