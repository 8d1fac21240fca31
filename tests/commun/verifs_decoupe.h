// What the cutter of plain text must give for any bytes, checked on one input: shared by
// the cutter's fuzz target and the test that replays its seed corpus. A check that fails
// prints what is wrong and aborts.
#ifndef VERIFS_DECOUPE_H
#define VERIFS_DECOUPE_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "decoupe.h"
#include "lecture.h"

namespace verifs {

[[noreturn]] inline void faux_decoupe(const std::string &texte, const std::string &quoi) {
  fprintf(stderr, "cutter: %s on %s\n", quoi.c_str(), texte_visible(texte.substr(0, 200)).c_str());
  abort();
}

// True when every byte of texte[a, b) lies in a typographic quote or dash (E2 80 xx),
// where a run's ASCII form can split one character between two tokens.
inline bool dans_typographique(const std::string &texte, size_t a, size_t b) {
  for (size_t k = a; k < b; k++) {
    bool dedans = false;
    for (size_t d = k >= 2 ? k - 2 : 0; d <= k && !dedans; d++)
      dedans = d + 2 < texte.size() && texte[d] == '\xe2' && texte[d + 1] == '\x80';
    if (!dedans) return false;
  }
  return true;
}

// The sentences of texte: none empty, each with a token of the text, within the bounds;
// the tokens of the text, in the text's order, cover every non-blank byte, each with
// bytes of its own but where a typographic character is split (and, across a sentence
// cut at a bound, where the corpus's quote order moved a token over the cut); each added
// token is a mark that doubles the one before it or the '.' after an abbreviation.
inline void verifie_decoupe(const std::string &texte) {
  FILE *f = fmemopen(const_cast<char *>(texte.data()), texte.size(), "r");
  if (f == nullptr) return;
  decoupeur d;
  initialise_decoupeur(&d, f);
  std::vector<jeton> phrase;
  std::vector<size_t> ordre;
  std::vector<bool> octets(texte.size(), false);  // in a token of the text
  uint64_t couvert = 0;  // end of the last token of the text
  bool apres_coupure = false;
  for (uint64_t coupures = 0; lit_phrase(&d, &phrase); coupures = d.coupures) {
    if (phrase.size() > MAX_JETONS_PHRASE + 1) faux_decoupe(texte, "a sentence past the bound");
    ordre_du_texte(phrase, &ordre);
    if (apres_coupure) couvert = 0;  // the order across a cut is not checked
    if (ordre.empty()) faux_decoupe(texte, "a sentence of added tokens only");
    for (size_t k = 0; k < phrase.size(); k++) {
      const jeton &j = phrase[k];
      if (j.texte.empty()) faux_decoupe(texte, "an empty token");
      if (!j.ajoute) continue;
      bool double_ = k > 0 && phrase[k - 1].texte == j.texte && (j.texte == "?" || j.texte == "!" || j.texte == ";");
      bool point = k > 0 && j.texte == "." && phrase[k - 1].texte.size() > 1 && phrase[k - 1].texte.back() == '.';
      if (!double_ && !point) faux_decoupe(texte, "an added token \"" + j.texte + "\"");
    }
    for (size_t k : ordre) {
      const jeton &j = phrase[k];
      if (!(j.debut < j.fin) || j.fin > texte.size()) faux_decoupe(texte, "a token out of the text");
      if (j.debut < couvert && !dans_typographique(texte, j.debut, couvert))
        faux_decoupe(texte, "two tokens share bytes at " + std::to_string(j.debut));
      for (uint64_t b = j.debut; b < j.fin; b++) octets[b] = true;
      couvert = j.fin;
    }
    apres_coupure = d.coupures != coupures;
  }
  fclose(f);
  for (size_t b = 0; b < texte.size(); b++)
    if (!octets[b] && !est_blanc(texte[b])) faux_decoupe(texte, "byte " + std::to_string(b) + " in no token");
}

}  // namespace verifs

#endif
