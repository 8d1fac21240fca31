#include "lexique_utilisateur.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "table_mots.h"

// The listed words in an open-addressing table: their bytes one after the other, their
// codes one after the other, slots holding entry + 1 (0 when empty).
struct lexique_utilisateur {
  struct entree {
    uint64_t debut;  // in octets
    uint32_t longueur;
    uint32_t debut_codes;  // in codes
    uint32_t nb_codes;
  };
  std::string octets;
  std::vector<uint16_t> codes;
  std::vector<entree> entrees;
  std::vector<uint32_t> cases;

  std::string_view mot(const entree &x) const { return std::string_view(octets).substr(x.debut, x.longueur); }
  // The slot of mot: its entry's, or the empty one where it would go.
  size_t place(std::string_view mot) const {
    const size_t masque = cases.size() - 1;
    size_t s = hache_mot(mot) & masque;
    while (cases[s] != 0 && this->mot(entrees[cases[s] - 1]) != mot) s = (s + 1) & masque;
    return s;
  }
  void agrandit() {
    std::vector<uint32_t> anciennes(cases.size() * 2, 0);
    anciennes.swap(cases);
    for (uint32_t v : anciennes)
      if (v != 0) cases[place(mot(entrees[v - 1]))] = v;
  }
};

// Reads one line of f into ligne, its line end kept, or up to max + 1 bytes of it; a NUL
// byte ends the read too (kept last), so that a stream of NUL bytes such as /dev/zero
// costs nothing. False at the end of the file with nothing read.
static bool lit_ligne(FILE *f, std::string &ligne, size_t max) {
  ligne.clear();
  for (int c; (c = getc_unlocked(f)) != EOF;) {
    ligne.push_back(static_cast<char>(c));
    if (c == '\n' || c == '\0' || ligne.size() > max + 1) break;
  }
  return !ligne.empty();
}

static erreur_donnees erreur(const std::string &message) {
  erreur_donnees e;
  e.statut = 1;
  e.message = message;
  return e;
}

// The code point of the UTF-8 sequence at s[p] when it is one of the spaces that
// mot_visible shows, with its length in *n; 0 otherwise.
static uint32_t espace_unicode(std::string_view s, size_t p, size_t *n) {
  const unsigned char *u = reinterpret_cast<const unsigned char *>(s.data()) + p;
  const size_t reste = s.size() - p;
  if (reste >= 2 && u[0] == 0xc2 && u[1] == 0xa0) {
    *n = 2;
    return 0xa0;
  }
  if (reste >= 3 && u[0] == 0xe2 && u[1] == 0x80 && (u[2] <= 0x8b || u[2] == 0xaf)) {
    *n = 3;
    return 0x2000 + (u[2] - 0x80);
  }
  if (reste >= 3 && u[0] == 0xe3 && u[1] == 0x80 && u[2] == 0x80) {
    *n = 3;
    return 0x3000;
  }
  if (reste >= 3 && u[0] == 0xef && u[1] == 0xbb && u[2] == 0xbf) {
    *n = 3;
    return 0xfeff;
  }
  return 0;
}

std::string mot_visible(std::string_view s) {
  static const char CHIFFRES[] = "0123456789abcdef";
  std::string v;
  for (size_t p = 0; p < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[p]);
    size_t n = 1;
    if (uint32_t u = espace_unicode(s, p, &n)) {
      v += "\\u";
      for (int k = 12; k >= 0; k -= 4) v += CHIFFRES[(u >> k) & 15];
    } else if (c == '\0') {
      v += "\\0";
    } else if (c < 0x20 || c == 0x7f) {
      v += "\\x";
      v += CHIFFRES[c >> 4];
      v += CHIFFRES[c & 15];
    } else {
      v += static_cast<char>(c);
    }
    p += n;
  }
  return v;
}

// What a field that holds a Unicode space may mean, for a message.
static std::string indice_espace(std::string_view champ) {
  for (size_t p = 0, n = 1; p < champ.size(); p += n) {
    n = 1;
    if (espace_unicode(champ, p, &n) != 0) return " (only blanks and tabs separate the fields)";
  }
  return "";
}

erreur_donnees charge_lexique_utilisateur(const std::string &chemin, const modele *m, lexique_utilisateur **l) {
  *l = nullptr;
  FILE *f = fopen(chemin.c_str(), "rb");
  if (f == nullptr) return erreur(chemin + ": " + strerror(errno));
  if (m->nb_cat > 65536) {
    fclose(f);
    return erreur(chemin + ": a tag set of more than 65536 tags");
  }
  lexique_utilisateur *lex = new lexique_utilisateur;
  lex->cases.assign(16, 0);
  std::vector<long long> lignes;  // each entry's line, for a word listed twice
  long long ligne = 0;
  erreur_donnees e;
  std::vector<char> permis(static_cast<size_t>(m->nb_cat), 0);
  std::unordered_map<std::string_view, int> codes;
  for (int c = 0; c < m->nb_cat; c++) codes.emplace(m->tab_cat[c], c);
  std::vector<std::string_view> champs;
  for (std::string texte; !e && lit_ligne(f, texte, MAX_LIGNE_LEXIQUE);) {
    ligne++;
    const std::string ici = chemin + ":" + std::to_string(ligne) + ": ";
    size_t nul = texte.find('\0');
    if (nul != std::string::npos) {
      e = erreur(ici + "the line holds a NUL byte: \"" + mot_visible(std::string_view(texte).substr(0, nul)) + "\"");
      break;
    }
    if (!texte.empty() && texte.back() == '\n') texte.pop_back();
    if (!texte.empty() && texte.back() == '\r') texte.pop_back();
    if (texte.size() > MAX_LIGNE_LEXIQUE) {
      e = erreur(ici + "a line longer than " + std::to_string(MAX_LIGNE_LEXIQUE) + " bytes");
      break;
    }
    // The byte order mark that editors write first: no part of the first word.
    std::string_view vue(texte);
    if (ligne == 1 && vue.substr(0, 3) == "\xef\xbb\xbf") vue.remove_prefix(3);
    champs.clear();
    for (size_t p = 0; p < vue.size();) {
      while (p < vue.size() && est_blanc(vue[p])) p++;
      size_t d = p;
      while (p < vue.size() && !est_blanc(vue[p])) p++;
      if (p > d) champs.push_back(vue.substr(d, p - d));
    }
    if (champs.empty()) continue;
    const std::string_view mot = champs[0];
    const size_t s = lex->place(mot);
    if (champs.size() == 1) {
      e = erreur(ici + "the word \"" + mot_visible(mot) + "\" has no tag" + indice_espace(mot));
    } else if ((m->debut_phrase != nullptr && mot == m->debut_phrase) || mot == m->fin_phrase) {
      e = erreur(ici + "\"" + mot_visible(mot) + "\" is the sentence frame");
    } else if (lex->cases[s] != 0) {
      e = erreur(ici + "the word \"" + mot_visible(mot) + "\" is listed already, on line " +
                 std::to_string(lignes[lex->cases[s] - 1]));
    }
    for (size_t k = 1; k < champs.size() && !e; k++) {
      const std::string_view nom = champs[k];
      auto code = codes.find(nom);
      if (code == codes.end())
        e = erreur(ici + "unknown tag \"" + mot_visible(nom) + "\"" + indice_espace(nom));
      else if (m->tag_cadre != nullptr && nom == m->tag_cadre)
        e = erreur(ici + "\"" + mot_visible(nom) + "\" is the frame's tag");
      else
        permis[static_cast<size_t>(code->second)] = 1;
    }
    if (e) break;
    lexique_utilisateur::entree x = {lex->octets.size(), static_cast<uint32_t>(mot.size()),
                                     static_cast<uint32_t>(lex->codes.size()), 0};
    for (size_t c = 0; c < permis.size(); c++)
      if (permis[c]) {
        lex->codes.push_back(static_cast<uint16_t>(c));
        x.nb_codes++;
        permis[c] = 0;
      }
    lex->octets.append(mot);
    lex->entrees.push_back(x);
    lignes.push_back(ligne);
    lex->cases[s] = static_cast<uint32_t>(lex->entrees.size());
    if (2 * lex->entrees.size() > lex->cases.size()) lex->agrandit();
  }
  if (!e && ferror(f)) e = erreur(chemin + ": read error: " + strerror(errno));
  fclose(f);
  if (e) {
    delete lex;
    return e;
  }
  lex->octets.shrink_to_fit();
  lex->codes.shrink_to_fit();
  lex->entrees.shrink_to_fit();
  *l = lex;
  return e;
}

void applique_lexique_utilisateur(modele *m, const lexique_utilisateur *l) {
  m->lexique = l;
  renouvelle_modele(m);
}

contrainte_jeton tags_permis(const lexique_utilisateur *l, std::string_view mot) {
  if (l == nullptr || l->entrees.empty()) return {nullptr, 0};
  const uint32_t v = l->cases[l->place(mot)];
  if (v == 0) return {nullptr, 0};
  const lexique_utilisateur::entree &x = l->entrees[v - 1];
  return {l->codes.data() + x.debut_codes, static_cast<int>(x.nb_codes)};
}

void libere_lexique_utilisateur(lexique_utilisateur *l) { delete l; }
