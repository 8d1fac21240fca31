/*
 * Maps part-of-speech tags to UPOS names through one static table that both lookup directions
 * share. A Brown tag is upper-cased, relieved of its prefix, suffixes or contraction, and only
 * then searched for as a whole entry of a blank-separated list. The naming of a model's tags tries
 * the UPOS and Brown readings side by side over the full tag set, so one model never mixes the
 * two.
 */
#include "universel.h"

#include <cstring>
#include <string>

// For each UPOS tag, the Brown tags it stands for (the corpus manual's definitions):
// forms of be, have and do and the modals are auxiliaries; an ordinal is an adjective;
// possessive and wh- pronouns are pronouns; a particle (up, off) is an adposition.
static const struct {
  const char *upos;
  const char *brown;  // separated by blanks
} TABLE[] = {
    {"ADJ", "JJ JJ$ JJR JJS JJT OD AP AP$"},
    {"ADP", "IN RP"},
    {"ADV", "RB RB$ RBR RBT RN QL QLP ABL WQL WRB"},
    {"AUX", "BE BED BED* BEDZ BEDZ* BEG BEM BEM* BEN BER BER* BEZ BEZ* DO DO* DOD DOD* DOZ DOZ* "
            "HV HV* HVD HVD* HVG HVN HVZ HVZ* MD MD*"},
    {"CCONJ", "CC DTX"},
    {"DET", "AT DT DT$ DTI DTS ABN ABX WDT"},
    {"INTJ", "UH"},
    {"NOUN", "NN NN$ NNS NNS$ NR NR$ NRS"},
    {"NUM", "CD CD$"},
    {"PART", "TO *"},
    {"PRON", "PN PN$ PP$ PP$$ PPL PPLS PPO PPS PPSS EX WP$ WPO WPS"},
    {"PROPN", "NP NP$ NPS NPS$"},
    {"PUNCT", ". , : ( ) -- `` '' '"},
    {"SCONJ", "CS"},
    {"SYM", ""},
    {"VERB", "VB VBD VBG VBN VBZ"},
    {"X", "NIL ZTRM"},
};

// Exact, case-sensitive search, so callers pass upper case. The pointer returned is the table's
// own literal.
static const char *cherche(std::string_view tag) {
  if (tag.empty()) return nullptr;
  for (const auto &ligne : TABLE) {
    std::string_view liste = ligne.brown;
    while (!liste.empty()) {
      size_t blanc = liste.find(' ');
      // For the last tag of a list blanc is npos, and substr then takes all that remains.
      if (liste.substr(0, blanc) == tag) return ligne.upos;
      liste = blanc == std::string_view::npos ? std::string_view() : liste.substr(blanc + 1);
    }
  }
  return nullptr;
}

const char *universel_brown(std::string_view tag) {
  std::string t(tag);
  for (char &c : t)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // The rest must itself be a Brown tag: FW-NN gives X, while FW- before an unknown tag gives
  // null.
  if (t.size() > 3 && t.compare(0, 3, "FW-") == 0) return universel_brown(std::string_view(t).substr(3)) ? "X" : nullptr;
  // Repeats until a pass removes nothing, since suffixes stack in either order: NN-TL-HL loses -HL
  // in the first pass and -TL in the second.
  for (bool enleve = true; enleve;) {
    enleve = false;
    for (const char *suffixe : {"-TL", "-HL", "-NC"}) {
      size_t n = strlen(suffixe);
      if (t.size() > n && t.compare(t.size() - n, n, suffixe) == 0) {
        t.resize(t.size() - n);
        enleve = true;
      }
    }
  }
  size_t plus = t.find('+');
  if (plus != std::string::npos && plus > 0) {
    // Each part must be a tag; the first gives the category.
    std::string_view reste(t);
    for (;;) {
      size_t p = reste.find('+');
      // An empty part, as in "PPS+", fails here too.
      if (universel_brown(reste.substr(0, p)) == nullptr) return nullptr;
      if (p == std::string_view::npos) break;
      reste = reste.substr(p + 1);
    }
    return universel_brown(std::string_view(t).substr(0, plus));
  }
  if (const char *u = cherche(t)) return u;
  // Reached only when the starred form has no entry of its own: VB* falls back to VB, hence VERB.
  if (t.size() > 1 && t.back() == '*' && t[t.size() - 2] != '*') return cherche(t.substr(0, t.size() - 1));
  return nullptr;
}

bool est_universel(std::string_view tag) {
  for (const auto &ligne : TABLE)
    if (tag == ligne.upos) return true;
  return false;
}

bool noms_universels(const char *const *tab_cat, int nb_cat, std::vector<const char *> *noms, std::string *erreur) {
  bool tous_upos = true, tous_brown = true;
  std::string pas_upos, pas_brown;
  for (int c = 0; c < nb_cat; c++) {
    std::string_view t = tab_cat[c];
    if (!est_universel(t) && t != "ZTRM" && tous_upos) {
      tous_upos = false;
      pas_upos = t;
    }
    if (universel_brown(t) == nullptr && tous_brown) {
      tous_brown = false;
      pas_brown = t;
    }
  }
  // NN with NOUN fails here: each reading is broken by one of them.
  if (!tous_upos && !tous_brown) {
    *erreur = "\"" + pas_brown + "\" is no Brown tag and \"" + pas_upos + "\" no universal one";
    return false;
  }
  // Touched only after both checks, which keeps *noms intact on failure.
  noms->assign(static_cast<size_t>(nb_cat), nullptr);
  for (int c = 0; c < nb_cat; c++) {
    (*noms)[static_cast<size_t>(c)] = tous_upos ? tab_cat[c] : universel_brown(tab_cat[c]);
  }
  return true;
}
