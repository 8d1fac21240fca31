#include "decoupe.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "lecture.h"

static const size_t TAILLE_TAMPON = 1 << 16;

static bool est_chiffre(char c) { return c >= '0' && c <= '9'; }
static bool est_majuscule(char c) { return c >= 'A' && c <= 'Z'; }
static bool est_lettre(char c) { return est_majuscule(c) || (c >= 'a' && c <= 'z'); }

// Abbreviations of the corpus, without their final '.'. Titles come before a name and
// never end a sentence; the others may, before a capital; the last ones are
// abbreviations before a number only (No. 5, but "said no.").
static const char *const TITRES[] = {
    "Mr", "Mrs", "Ms", "Messrs", "Mmes", "Mme", "Mlle", "Dr", "Drs", "St", "Mt", "Ft", "Gen", "Gov", "Sen", "Sens",
    "Rep", "Reps", "Rev", "Col", "Capt", "Lt", "Sgt", "Prof", "Maj", "Cmdr", "Adm", "Brig", "Hon", "Atty", "Supt",
    "Pfc", "Pres", "Wm", "Jas", "Chas", "Geo", "Thos"};
static const char *const ABREVIATIONS[] = {
    "Jr", "Sr", "etc", "Co", "Inc", "Corp", "Ltd", "Bros", "Assn", "Dept", "dept", "Dist", "Bldg", "Ave", "Av",
    "Blvd", "Rd", "Rte", "Cir", "Jan", "Feb", "Mar", "Apr", "Aug", "Sept", "Sep", "Oct", "Nov", "Dec", "Calif",
    "Ill", "Fla", "Pa", "Mo", "La", "Va", "Tex", "Ala", "Md", "Ga", "Ariz", "Wash", "Mich", "Ore", "Okla", "Kan",
    "Kans", "Conn", "Minn", "Ky", "Ind", "Colo", "Wis", "Tenn", "Nev", "Mont", "Del", "Dak", "Penna", "Ark",
    "Neb", "Vt", "vs", "Vs", "v", "cf", "Cf", "Fig", "fig", "Figs", "figs", "Op", "Pp", "pp", "p", "Ch", "ch",
    "chap", "Sec", "sec", "Vol", "vol", "Eq", "eq", "eqn", "eqns", "Ref", "Stat", "lb", "lbs", "oz", "cm", "mm",
    "mg", "gm", "ml", "kc", "cc", "ft", "sq", "cu", "hr", "hrs", "yr", "yrs", "yd", "min", "dia", "sp", "pl",
    "ca", "viz", "var", "seq", "al", "Tech", "Prop", "approx", "Univ", "Ass"};
static const char *const AVANT_NOMBRE[] = {"No", "no", "Nos", "nos"};
// Words that begin with an apostrophe in the corpus ('em, 'tis), lower case.
static const char *const ELISIONS[] = {"em", "im", "tis", "twas", "til", "till", "round", "n", "nuff", "cause",
                                       "bout", "way", "thirties", "fess", "tain't", "n'"};

template <size_t N>
static bool dans(const char *const (&liste)[N], std::string_view mot) {
  for (const char *m : liste)
    if (mot == m) return true;
  return false;
}

static bool est_marque(std::string_view t) {
  return t == "." || t == "," || t == ";" || t == ":" || t == "?" || t == "!";
}

void initialise_lecteur(lecteur_morceaux *lec, FILE *fic) {
  lec->fic = fic;
  lec->tampon.assign(TAILLE_TAMPON, '\0');
  lec->pos = lec->fin = 0;
  lec->epuise = false;
  lec->erreur = 0;
  lec->a_vider = nullptr;
}

// False when no byte is left. A stream with a file descriptor is read with read(), which
// returns what a pipe or a terminal holds instead of waiting for a full buffer.
static bool remplit(lecteur_morceaux *lec) {
  if (lec->pos < lec->fin) return true;
  if (lec->epuise) return false;
  lec->pos = 0;
  int fd = fileno(lec->fic);
  if (fd < 0) {
    lec->fin = fread(lec->tampon.data(), 1, lec->tampon.size(), lec->fic);
    lec->erreur = ferror(lec->fic) ? EIO : 0;
    lec->epuise = lec->fin == 0;
    return lec->fin > 0;
  }
  if (lec->a_vider != nullptr) fflush(lec->a_vider);
  ssize_t n;
  do n = read(fd, lec->tampon.data(), lec->tampon.size());
  while (n < 0 && errno == EINTR);
  lec->erreur = n < 0 ? errno : 0;
  lec->epuise = n <= 0;
  lec->fin = n > 0 ? static_cast<size_t>(n) : 0;
  return n > 0;
}

bool lit_morceau(lecteur_morceaux *lec, std::string *morceau, int *sauts) {
  *sauts = 0;
  for (;;) {
    if (!remplit(lec)) return false;
    while (lec->pos < lec->fin && est_blanc(lec->tampon[lec->pos])) {
      if (lec->tampon[lec->pos] == '\n') (*sauts)++;
      lec->pos++;
    }
    if (lec->pos < lec->fin) break;
  }
  morceau->clear();
  for (;;) {
    size_t debut = lec->pos;
    while (lec->pos < lec->fin && !est_blanc(lec->tampon[lec->pos])) lec->pos++;
    morceau->append(lec->tampon.data() + debut, lec->pos - debut);
    if (lec->pos < lec->fin || !remplit(lec)) return true;
  }
}

// Typographic quotes and dashes of UTF-8 in their ASCII forms; other bytes unchanged.
static std::string en_ascii(const std::string &m) {
  if (m.find('\xe2') == std::string::npos) return m;
  std::string s;
  for (size_t i = 0; i < m.size(); i++) {
    if (m[i] == '\xe2' && i + 2 < m.size() && m[i + 1] == '\x80') {
      const char *r = nullptr;
      switch (m[i + 2]) {
        case '\x9c': r = "``"; break;
        case '\x9d': r = "''"; break;
        case '\x98':
        case '\x99': r = "'"; break;
        case '\x94': r = "--"; break;
        case '\x93': r = m.size() == 3 ? "--" : "-"; break;
        default: break;
      }
      if (r != nullptr) {
        s += r;
        i += 2;
        continue;
      }
    }
    s.push_back(m[i]);
  }
  return s;
}

// Length of the separator token that starts at s[k], 0 when none does.
static size_t separateur(const std::string &s, size_t k) {
  char c = s[k];
  bool suivant = k + 1 < s.size();
  if (c == '"' || c == ';' || c == '?' || c == '!') return 1;
  if ((c == '`' || c == '\'') && suivant && s[k + 1] == c) return 2;
  if (c == '-' && suivant && s[k + 1] == '-') {
    size_t f = k;
    while (f < s.size() && s[f] == '-') f++;
    return f - k;
  }
  if (c == ',' || c == ':') return k > 0 && suivant && est_chiffre(s[k - 1]) && est_chiffre(s[k + 1]) ? 0 : 1;
  return 0;
}

// True when some byte of s from k on belongs to a word (is no quote, mark or bracket).
static bool reste_un_mot(const std::string &s, size_t k) {
  for (; k < s.size(); k++)
    if (strchr("\"'`.,;:?!()[]{}-", s[k]) == nullptr || s[k] == '\0') return true;
  return false;
}

static bool est_ouvrant(const std::string &t) { return t == "``" || t == "(" || t == "[" || t == "{" || t == "'" || t == "`"; }

// Kind of a word that ends with '.', from the word without it.
static nature_jeton nature_abreviation(std::string_view w) {
  size_t tiret = w.rfind('-');
  std::string_view p = tiret != std::string_view::npos && tiret + 1 < w.size() ? w.substr(tiret + 1) : w;
  // An initial; "I." ends a sentence far more often than it abbreviates a name.
  if (p.size() == 1 && est_lettre(p[0]) && p[0] != 'I') return JETON_ABREV_FIXE;
  if (p.find('.') != std::string_view::npos) {
    // U.S, a.m, Ph.D: short parts of letters and digits, a letter among them.
    bool lettre = false;
    size_t debut = 0;
    for (;;) {
      size_t point = p.find('.', debut);
      std::string_view partie = p.substr(debut, point == std::string_view::npos ? p.npos : point - debut);
      if (partie.empty() || partie.size() > 4) return JETON_MOT;
      for (char c : partie) {
        if (!est_lettre(c) && !est_chiffre(c)) return JETON_MOT;
        lettre = lettre || est_lettre(c);
      }
      if (point == std::string_view::npos) break;
      debut = point + 1;
    }
    if (!lettre) return JETON_MOT;
    // U.S. Army: capitals only, mostly before a name.
    for (char c : p)
      if (c != '.' && !est_majuscule(c)) return JETON_ABREV;
    return JETON_ABREV_FIXE;
  }
  if (dans(TITRES, p)) return JETON_ABREV_FIXE;
  if (dans(ABREVIATIONS, p)) return JETON_ABREV;
  if (dans(AVANT_NOMBRE, p)) return JETON_ABREV_NOMBRE;
  return JETON_MOT;
}

// An apostrophe at r[a] that opens a quotation rather than starting a word ('em, '61).
static bool apostrophe_ouvrante(const std::string &r, size_t a, size_t b) {
  if (est_chiffre(r[a + 1])) return false;
  std::string mot;
  for (size_t k = a + 1; k < b && (est_lettre(r[k]) || r[k] == '\''); k++)
    mot.push_back(static_cast<char>(est_majuscule(r[k]) ? r[k] - 'A' + 'a' : r[k]));
  return !dans(ELISIONS, mot);
}

// A run without separators: opening brackets and quotes, the word, then from its end
// closing brackets and quotes and the final '.'.
static void decoupe_mot(const std::string &r, std::vector<jeton> *jetons) {
  size_t a = 0, b = r.size();
  bool cite = false;  // a quotation opened by an apostrophe in this run
  while (a < b) {
    char c = r[a];
    if (c == '(' || c == '[' || c == '{' || c == '`') {
      jetons->push_back({std::string(1, c), JETON_MOT});
    } else if (c == '\'' && a + 1 < b && apostrophe_ouvrante(r, a, b)) {
      jetons->push_back({"'", JETON_MOT});
      cite = true;
    } else {
      break;
    }
    a++;
  }
  std::vector<jeton> fin;  // from the end of the run backwards
  nature_jeton nature = JETON_MOT;
  while (b > a) {
    char c = r[b - 1];
    if ((c == ')' || c == ']' || c == '}') && r.find(c == ')' ? '(' : c == ']' ? '[' : '{', a + 1) >= b) {
      // A bracket closed inside the word stays in it: 381(a).
      fin.push_back({std::string(1, c), JETON_FERMANT});
      b--;
    } else if (c == '\'' && b - 1 > a &&
               (cite || !(r[b - 2] == 's' || r[b - 2] == 'S' || r[b - 2] == 'n' || (b - a == 2 && r[a] == 'o')))) {
      fin.push_back({"'", JETON_FERMANT});
      cite = false;
      b--;
    } else if (c == '.') {
      size_t p = b - 1;
      while (p > a && r[p - 1] == '.') p--;
      if (b - p >= 2) {  // an ellipsis
        fin.push_back({r.substr(p, b - p), JETON_MOT});
        b = p;
        continue;
      }
      if (p == a) {  // the run is this '.' alone
        fin.push_back({".", JETON_FIN});
        b = p;
        continue;
      }
      nature = nature_abreviation(std::string_view(r).substr(a, b - 1 - a));
      if (nature != JETON_MOT) break;
      fin.push_back({".", JETON_FIN});
      b--;
    } else {
      break;
    }
  }
  if (b > a) jetons->push_back({r.substr(a, b - a), nature});
  for (size_t k = fin.size(); k-- > 0;) jetons->push_back(std::move(fin[k]));
}

void decoupe_morceau(const std::string &morceau, std::vector<jeton> *jetons) {
  const std::string s = en_ascii(morceau);
  size_t debut = jetons->size(), n = s.size(), i = 0;
  while (i < n) {
    size_t l = separateur(s, i);
    if (l == 0) {
      size_t j = i + 1;
      while (j < n && separateur(s, j) == 0) j++;
      decoupe_mot(s.substr(i, j - i), jetons);
      i = j;
      continue;
    }
    std::string t = s.substr(i, l);
    if (t == "\"") {
      // Opening at the start of the run, after an opening token or after a mark,
      // when a word follows in the run; closing otherwise.
      bool apres = jetons->size() == debut || est_ouvrant(jetons->back().texte) ||
                   est_marque(jetons->back().texte) || jetons->back().texte[0] == '-';
      t = apres && reste_un_mot(s, i + 1) ? "``" : "''";
    }
    jetons->push_back({t, t == "''" ? JETON_FERMANT : JETON_MOT});
    i += l;
  }
  // A closing double quote goes before the marks just before it (city '' .).
  for (size_t k = debut + 1; k < jetons->size(); k++) {
    if ((*jetons)[k].texte != "''") continue;
    for (size_t m = k; m > debut && est_marque((*jetons)[m - 1].texte); m--) std::swap((*jetons)[m - 1], (*jetons)[m]);
  }
  // '?', '!' and ';' that end a run of marks end the sentence and are written twice;
  // a '.' followed by another mark does not end it.
  for (size_t k = debut; k < jetons->size(); k++) {
    jeton &j = (*jetons)[k];
    bool marque_suit = k + 1 < jetons->size() && est_marque((*jetons)[k + 1].texte);
    if (j.texte == "?" || j.texte == "!" || j.texte == ";") {
      if (marque_suit) continue;
      jeton double_ = {j.texte, JETON_FIN};
      jetons->insert(jetons->begin() + static_cast<long>(k) + 1, double_);
      k++;
    } else if (j.nature == JETON_FIN && marque_suit) {
      j.nature = JETON_MOT;
    }
  }
}

void initialise_decoupeur(decoupeur *d, FILE *fic) {
  initialise_lecteur(&d->lec, fic);
  d->attente.clear();
  d->pos_attente = 0;
  d->suivant.clear();
  d->sauts_suivant = 0;
  d->a_suivant = false;
}

// The next run, the one read ahead first.
static bool prend_morceau(decoupeur *d, std::string *m, int *sauts) {
  if (d->a_suivant) {
    d->a_suivant = false;
    m->swap(d->suivant);
    *sauts = d->sauts_suivant;
    return true;
  }
  return lit_morceau(&d->lec, m, sauts);
}

// Reads the next run ahead (kept for prend_morceau); false at the end of the text.
static bool regarde_morceau(decoupeur *d) {
  if (!d->a_suivant) d->a_suivant = lit_morceau(&d->lec, &d->suivant, &d->sauts_suivant);
  return d->a_suivant;
}

// First byte of a run after its opening quotes and brackets.
static char premiere_lettre(const std::string &m) {
  size_t k = 0;
  while (k < m.size() && strchr("\"'`([{", m[k]) != nullptr && m[k] != '\0') k++;
  if (k + 2 < m.size() && m[k] == '\xe2' && m[k + 1] == '\x80' && (m[k + 2] == '\x9c' || m[k + 2] == '\x98')) k += 3;
  return k < m.size() ? m[k] : ' ';
}

bool lit_phrase(decoupeur *d, std::vector<std::string> *phrase) {
  phrase->clear();
  nature_jeton derniere = JETON_MOT;
  std::string m;
  int sauts;
  for (;;) {
    if (d->pos_attente == d->attente.size()) {
      bool encore = regarde_morceau(d);
      if (!encore || (d->sauts_suivant >= 2 && !phrase->empty())) {
        if (phrase->empty()) return false;
        // A sentence cut by a blank line or the end of the text: an abbreviation
        // that ends it is followed by the '.' of the sentence.
        if (derniere == JETON_ABREV || derniere == JETON_ABREV_FIXE || derniere == JETON_ABREV_NOMBRE)
          phrase->push_back(".");
        return true;
      }
      prend_morceau(d, &m, &sauts);
      d->attente.clear();
      d->pos_attente = 0;
      decoupe_morceau(m, &d->attente);
      continue;
    }
    const jeton &j = d->attente[d->pos_attente++];
    bool dernier = d->pos_attente == d->attente.size();
    derniere = j.nature;
    if (j.nature == JETON_ABREV_NOMBRE && dernier &&
        !(regarde_morceau(d) && d->sauts_suivant < 2 && est_chiffre(premiere_lettre(d->suivant)))) {
      // "No." not before a number: a word and the end of the sentence.
      phrase->push_back(j.texte.substr(0, j.texte.size() - 1));
      phrase->push_back(".");
      return true;
    }
    phrase->push_back(j.texte);
    if (j.nature == JETON_FIN) {
      while (d->pos_attente < d->attente.size() && d->attente[d->pos_attente].nature == JETON_FERMANT)
        phrase->push_back(d->attente[d->pos_attente++].texte);
      return true;
    }
    if (j.nature == JETON_ABREV && dernier && regarde_morceau(d) && d->sauts_suivant < 2 &&
        est_majuscule(premiere_lettre(d->suivant))) {
      phrase->push_back(".");
      return true;
    }
  }
}

bool lit_phrase_jetons(decoupeur *d, std::vector<std::string> *phrase) {
  phrase->clear();
  std::string m;
  int sauts;
  for (;;) {
    if (!regarde_morceau(d)) return !phrase->empty();
    if (d->sauts_suivant >= 1 && !phrase->empty()) return true;
    prend_morceau(d, &m, &sauts);
    if (m == "</s>") {
      if (!phrase->empty()) return true;
      continue;
    }
    phrase->push_back(m);
  }
}

std::vector<std::vector<std::string>> decoupe_texte(const std::string &texte) {
  std::vector<std::vector<std::string>> phrases;
  if (texte.empty()) return phrases;
  FILE *f = fmemopen(const_cast<char *>(texte.data()), texte.size(), "r");
  if (f == nullptr) return phrases;
  decoupeur d;
  initialise_decoupeur(&d, f);
  std::vector<std::string> phrase;
  while (lit_phrase(&d, &phrase)) phrases.push_back(phrase);
  fclose(f);
  return phrases;
}
