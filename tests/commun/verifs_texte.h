// Checks of the text library on any input, shared by its fuzz targets and by the test
// that replays their seeds: each returns "" when all holds, otherwise what is wrong.
//   faute_corpus   the corpus readers of every format on the input as a file's
//                  contents: the slash and tab formats against a reading of their own, the
//                  boundaries and the token rules in every format, the line of an error;
//   faute_page     the HTML page of two results read from the input: well-formed XML
//                  (a small reader of its own), valid UTF-8 of XML characters only.
#ifndef VERIFS_TEXTE_H
#define VERIFS_TEXTE_H

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "bilan.h"
#include "formats_corpus.h"
#include "rapport_html.h"

namespace verifs_texte {

inline bool blanc(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A reading of the slash and tab formats of its own: the sentences up to the first
// line that is wrong, and that line's number (0 when none).
struct lecture_attendue {
  std::vector<std::vector<std::pair<std::string, std::string>>> phrases;
  long ligne_fausse = 0;
};

inline bool jeton_valide(const std::string &mot, const std::string &tag) {
  auto propre = [](const std::string &s) {
    return !s.empty() && std::none_of(s.begin(), s.end(), [](char c) { return blanc(c) || c == '\0'; });
  };
  return propre(mot) && propre(tag) && mot != "<s>" && mot != "</s>" && tag != "ZTRM";
}

inline lecture_attendue lit_a_part(const std::string &contenu, format_corpus format) {
  lecture_attendue r;
  std::vector<std::pair<std::string, std::string>> phrase;
  size_t nul = contenu.find('\0');
  std::string_view c(contenu.data(), nul == std::string::npos ? contenu.size() : nul + 1);
  long numero = 0;
  for (size_t pos = 0; pos < c.size();) {
    size_t fin = c.find('\n', pos);
    if (fin == std::string_view::npos) fin = c.size();
    std::string ligne(c.substr(pos, fin - pos));
    pos = fin + 1;
    numero++;
    if (!ligne.empty() && ligne.back() == '\r') ligne.pop_back();
    bool vide = std::all_of(ligne.begin(), ligne.end(), blanc);
    bool faux = ligne.find('\0') != std::string::npos;
    if (!faux && format == format_corpus::slash) {
      for (size_t i = 0; i < ligne.size() && !faux;) {
        while (i < ligne.size() && blanc(ligne[i])) i++;
        if (i == ligne.size()) break;
        size_t d = i;
        while (i < ligne.size() && !blanc(ligne[i])) i++;
        std::string j = ligne.substr(d, i - d);
        size_t barre = j.rfind('/');
        faux = barre == std::string::npos || !jeton_valide(j.substr(0, barre), j.substr(barre + 1));
        if (!faux) phrase.emplace_back(j.substr(0, barre), j.substr(barre + 1));
      }
    } else if (!faux && !vide) {
      size_t tab = ligne.find('\t');
      faux = tab == std::string::npos || ligne.find('\t', tab + 1) != std::string::npos ||
             !jeton_valide(ligne.substr(0, tab), ligne.substr(tab + 1));
      if (!faux) phrase.emplace_back(ligne.substr(0, tab), ligne.substr(tab + 1));
    }
    if (faux) {
      r.ligne_fausse = numero;
      return r;
    }
    if ((format == format_corpus::slash || vide) && !phrase.empty()) {
      r.phrases.push_back(phrase);
      phrase.clear();
    }
  }
  if (!phrase.empty()) r.phrases.push_back(phrase);
  return r;
}

inline std::string faute_corpus(const std::string &contenu) {
  const format_corpus formats[] = {format_corpus::brown, format_corpus::slash, format_corpus::tab, format_corpus::conllu};
  for (format_corpus format : formats)
    for (colonne_conllu colonne : {colonne_conllu::upos, colonne_conllu::xpos}) {
      if (colonne == colonne_conllu::xpos && format != format_corpus::conllu) continue;
      size_t nul = contenu.find('\0');  // the reader holds the file up to its first NUL byte
      lecteur_corpus lec{format, colonne, "corpus", nul == std::string::npos ? contenu : contenu.substr(0, nul + 1)};
      std::string ou = "format " + std::to_string(static_cast<int>(format)) + ": ";
      std::vector<std::vector<std::pair<std::string, std::string>>> lues;
      std::vector<jeton_corpus> phrase;
      erreur_donnees e;
      while (phrase_suivante(lec, phrase, e)) {
        if (phrase.empty()) return ou + "an empty sentence";
        lues.emplace_back();
        for (const jeton_corpus &j : phrase) {
          if (!jeton_valide(std::string(j.mot), j.tag)) return ou + "a token breaks the rules: " + std::string(j.mot);
          lues.back().emplace_back(std::string(j.mot), j.tag);
        }
      }
      long lignes = static_cast<long>(std::count(lec.contenu.begin(), lec.contenu.end(), '\n')) + 1;
      if (e) {
        if (e.statut != 2) return ou + "status " + std::to_string(e.statut);
        std::string debut = "corpus:" + std::to_string(lec.ligne) + ": ";
        if (e.message.compare(0, debut.size(), debut) != 0 || lec.ligne < 1 || lec.ligne > lignes)
          return ou + "message " + e.message;
      }
      if (format == format_corpus::slash || format == format_corpus::tab) {
        lecture_attendue a = lit_a_part(contenu, format);
        if (a.ligne_fausse != (e ? lec.ligne : 0))
          return ou + "the wrong line is " + std::to_string(a.ligne_fausse) + ", the reader says " +
                 (e ? e.message : "none");
        if (lues != a.phrases) return ou + "other sentences than the reading of its own";
      }
    }
  return "";
}

// A small reader of well-formed XML for the page: one root element after an optional
// doctype, names and attributes in double quotes, entity references, every character
// an XML one in valid UTF-8.
inline std::string faute_xml(const std::string &x) {
  for (size_t i = 0; i < x.size();) {
    unsigned char c = static_cast<unsigned char>(x[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > x.size()) return "not UTF-8 at byte " + std::to_string(i);
    unsigned long v = n == 1 ? c : c & (0x7f >> n);
    for (size_t k = 1; k < n; k++) {
      if ((static_cast<unsigned char>(x[i + k]) >> 6) != 2) return "not UTF-8 at byte " + std::to_string(i);
      v = (v << 6) | (x[i + k] & 0x3f);
    }
    static const unsigned long minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    bool caractere = v == 0x9 || v == 0xa || v == 0xd || (v >= 0x20 && v <= 0xd7ff) || (v >= 0xe000 && v <= 0xfffd) ||
                     (v >= 0x10000 && v <= 0x10ffff);
    if (v < minimum[n] || !caractere) return "no XML character at byte " + std::to_string(i);
    i += n;
  }
  auto nom_ok = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' || c == '.'; });
  };
  auto texte_ok = [](std::string_view s, bool attribut) {
    for (size_t i = 0; i < s.size(); i++) {
      if (s[i] == '<' || (attribut && s[i] == '"')) return false;
      if (s[i] == '&') {
        size_t f = s.find(';', i);
        if (f == std::string_view::npos) return false;
        std::string_view r = s.substr(i + 1, f - i - 1);
        bool ok = r == "amp" || r == "lt" || r == "gt" || r == "quot" || r == "apos" ||
                  (r.size() > 1 && r[0] == '#' && std::all_of(r.begin() + 1, r.end(), isdigit));
        if (!ok) return false;
        i = f;
      }
    }
    return true;
  };
  size_t i = 0;
  if (x.compare(0, 9, "<!DOCTYPE") == 0) i = x.find('>') + 1;
  std::vector<std::string> ouverts;
  bool racine_vue = false;
  while (i < x.size()) {
    size_t lt = x.find('<', i);
    std::string_view texte(x.data() + i, (lt == std::string::npos ? x.size() : lt) - i);
    if (!texte_ok(texte, false)) return "bad text at byte " + std::to_string(i);
    if (ouverts.empty() && !std::all_of(texte.begin(), texte.end(), blanc)) return "text outside the root";
    if (lt == std::string::npos) break;
    size_t gt = x.find('>', lt);
    if (gt == std::string::npos) return "unclosed tag";
    std::string_view balise(x.data() + lt + 1, gt - lt - 1);
    i = gt + 1;
    if (!balise.empty() && balise[0] == '/') {
      if (ouverts.empty() || ouverts.back() != balise.substr(1)) return "closing tag " + std::string(balise);
      ouverts.pop_back();
      continue;
    }
    bool vide = !balise.empty() && balise.back() == '/';
    if (vide) balise.remove_suffix(1);
    size_t k = 0;
    while (k < balise.size() && !blanc(balise[k])) k++;
    std::string nom(balise.substr(0, k));
    if (!nom_ok(nom)) return "element name " + nom;
    std::vector<std::string> attributs;
    for (;;) {
      while (k < balise.size() && blanc(balise[k])) k++;
      if (k == balise.size()) break;
      size_t egal = balise.find('=', k);
      if (egal == std::string_view::npos || egal + 1 >= balise.size() || balise[egal + 1] != '"') return "attribute in " + nom;
      std::string a(balise.substr(k, egal - k));
      if (!nom_ok(a) || std::find(attributs.begin(), attributs.end(), a) != attributs.end()) return "attribute " + a;
      attributs.push_back(a);
      size_t fin = balise.find('"', egal + 2);
      if (fin == std::string_view::npos) return "attribute value in " + nom;
      if (!texte_ok(balise.substr(egal + 2, fin - egal - 2), true)) return "attribute value of " + a;
      k = fin + 1;
      if (k < balise.size() && !blanc(balise[k])) return "attributes run together in " + nom;
    }
    if (ouverts.empty()) {
      if (racine_vue) return "a second root";
      racine_vue = true;
    }
    if (!vide) ouverts.push_back(nom);
  }
  if (!ouverts.empty()) return "element " + ouverts.back() + " left open";
  return racine_vue ? "" : "no root";
}

// Two results and the paths of the header from the input: lines "gold given1 given2"
// (split at the first two spaces; a line of fewer fields gives the token its first
// field as every tag); the first line names the labels and the paths.
inline std::string faute_page(const std::string &entree) {
  std::vector<std::string> lignes;
  for (size_t p = 0; p <= entree.size();) {
    size_t f = entree.find('\n', p);
    if (f == std::string::npos) f = entree.size();
    lignes.push_back(entree.substr(p, f - p));
    p = f + 1;
  }
  std::vector<bilan> bilans(2);
  bilans[0].nom = lignes[0];
  bilans[1].nom = lignes[0] + "'";
  for (size_t l = 1; l < lignes.size(); l++) {
    std::string champs[3];
    size_t a = lignes[l].find(' '), b = a == std::string::npos ? a : lignes[l].find(' ', a + 1);
    champs[0] = lignes[l].substr(0, a);
    champs[1] = a == std::string::npos ? champs[0] : lignes[l].substr(a + 1, b == std::string::npos ? b : b - a - 1);
    champs[2] = b == std::string::npos ? champs[1] : lignes[l].substr(b + 1);
    for (int r = 0; r < 2; r++) {
      bilan &x = bilans[r];
      const std::string &g = champs[0], &d = champs[r + 1];
      x.mots++;
      bool connu = l % 3 != 0, juste = g == d;
      x.connus += connu;
      x.justes += juste;
      x.connus_justes += connu && juste;
      if (!juste) x.confusions[{g, d}]++;
      x.par_tag[g].gold++;
      x.par_tag[g].justes += juste;
      x.par_tag[d].donne++;
    }
  }
  std::string page = page_rapport_html(bilans, lignes[0], lignes.back());
  std::string f = faute_xml(page);
  if (!f.empty()) return "the page is not XML: " + f;
  for (const auto &[nom, c] : tags_frequents(bilans[0], NB_TAGS_HTML))
    if (page.find(echappe_xml(nom)) == std::string::npos) return "a frequent tag is not on the page: " + nom;
  return "";
}

}  // namespace verifs_texte

#endif
