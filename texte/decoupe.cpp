#include "decoupe.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include "lecture.h"
#include "utf8.h"

static const size_t TAILLE_TAMPON = 1 << 16;
// Bytes of a fill kept before the next one, so that a run cut inside a UTF-8 character
// can give its first bytes back to the stream.
static const size_t RETOUR_MAX = 3;

static bool est_chiffre(char c) { return c >= '0' && c <= '9'; }
static bool est_majuscule(char c) { return c >= 'A' && c <= 'Z'; }
static bool est_lettre(char c) { return est_majuscule(c) || (c >= 'a' && c <= 'z'); }

// Abbreviations of the corpus, without their final '.'. Titles come before a name and
// never end a sentence; the others may, before a capital; the last ones are
// abbreviations before a number only (No. 5, but "said no.").
static constexpr std::string_view TITRES[] = {
    "Mr", "Mrs", "Ms", "Messrs", "Mmes", "Mme", "Mlle", "Dr", "Drs", "St", "Mt", "Ft", "Gen", "Gov", "Sen", "Sens",
    "Rep", "Reps", "Rev", "Col", "Capt", "Lt", "Sgt", "Prof", "Maj", "Cmdr", "Adm", "Brig", "Hon", "Atty", "Supt",
    "Pfc", "Pres", "Wm", "Jas", "Chas", "Geo", "Thos"};
static constexpr std::string_view ABREVIATIONS[] = {
    "Jr", "Sr", "etc", "Co", "Inc", "Corp", "Ltd", "Bros", "Assn", "Dept", "dept", "Dist", "Bldg", "Ave", "Av",
    "Blvd", "Rd", "Rte", "Cir", "Jan", "Feb", "Mar", "Apr", "Aug", "Sept", "Sep", "Oct", "Nov", "Dec", "Calif",
    "Ill", "Fla", "Pa", "Mo", "La", "Va", "Tex", "Ala", "Md", "Ga", "Ariz", "Wash", "Mich", "Ore", "Okla", "Kan",
    "Kans", "Conn", "Minn", "Ky", "Ind", "Colo", "Wis", "Tenn", "Nev", "Mont", "Del", "Dak", "Penna", "Ark",
    "Neb", "Vt", "vs", "Vs", "v", "cf", "Cf", "Fig", "fig", "Figs", "figs", "Op", "Pp", "pp", "p", "Ch", "ch",
    "chap", "Sec", "sec", "Vol", "vol", "Eq", "eq", "eqn", "eqns", "Ref", "Stat", "lb", "lbs", "oz", "cm", "mm",
    "mg", "gm", "ml", "kc", "cc", "ft", "sq", "cu", "hr", "hrs", "yr", "yrs", "yd", "min", "dia", "sp", "pl",
    "ca", "viz", "var", "seq", "al", "Tech", "Prop", "approx", "Univ", "Ass"};
static constexpr std::string_view AVANT_NOMBRE[] = {"No", "no", "Nos", "nos"};
// Words that begin with an apostrophe in the corpus ('em, 'tis), lower case. Views, so
// that a comparison starts with the lengths.
static constexpr std::string_view ELISIONS[] = {"em", "im", "tis", "twas", "til", "till", "round", "n", "nuff", "cause",
                                       "bout", "way", "thirties", "fess", "tain't", "n'"};

template <size_t N>
static bool dans(const std::string_view (&liste)[N], std::string_view mot) {
  for (std::string_view m : liste)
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
  lec->origine = 0;
  lec->epuise = false;
  lec->erreur = 0;
  lec->cr = false;
  lec->a_vider = nullptr;
}

// A stream with a file descriptor is read with read(), which returns what a pipe or a
// terminal holds instead of waiting for a full buffer. The last RETOUR_MAX bytes handed
// out stay in front of the new ones: tampon[0, pos) always ends with the bytes last taken.
bool remplit_lecteur(lecteur_morceaux *lec) {
  if (lec->pos < lec->fin) return true;
  if (lec->epuise) return false;
  const size_t garde = std::min(lec->fin, RETOUR_MAX);
  memmove(lec->tampon.data(), lec->tampon.data() + lec->fin - garde, garde);
  lec->origine += lec->fin - garde;
  lec->pos = lec->fin = garde;
  char *dans = lec->tampon.data() + garde;
  const size_t place = lec->tampon.size() - garde;
  int fd = fileno(lec->fic);
  if (fd < 0) {
    size_t n = fread(dans, 1, place, lec->fic);
    lec->erreur = ferror(lec->fic) ? EIO : 0;
    lec->epuise = n == 0;
    lec->fin += n;
    return n > 0;
  }
  if (lec->a_vider != nullptr) fflush(lec->a_vider);
  ssize_t n;
  do n = read(fd, dans, place);
  while (n < 0 && errno == EINTR);
  lec->erreur = n < 0 ? errno : 0;
  lec->epuise = n <= 0;
  lec->fin += n > 0 ? static_cast<size_t>(n) : 0;
  return n > 0;
}

bool saute_blancs(lecteur_morceaux *lec, int *sauts, int assez) {
  while (*sauts < assez) {
    if (!remplit_lecteur(lec)) return false;
    char c = lec->tampon[lec->pos];
    if (!est_blanc(c)) return true;
    if (c == '\r' || (c == '\n' && !lec->cr)) (*sauts)++;
    lec->cr = c == '\r';
    lec->pos++;
  }
  return lec->pos < lec->fin && !est_blanc(lec->tampon[lec->pos]);
}

bool lit_morceau(lecteur_morceaux *lec, std::string *morceau, uint64_t *debut, int *sauts) {
  if (!saute_blancs(lec, sauts, INT_MAX)) return false;
  *debut = lec->origine + lec->pos;
  morceau->clear();
  for (;;) {
    size_t d = lec->pos, borne = std::min(lec->fin, lec->pos + (MAX_MORCEAU - morceau->size()));
    while (lec->pos < borne && !est_blanc(lec->tampon[lec->pos])) lec->pos++;
    morceau->append(lec->tampon.data() + d, lec->pos - d);
    if (morceau->size() == MAX_MORCEAU || lec->pos < lec->fin || !remplit_lecteur(lec)) break;
  }
  // A run cut at its bound inside a UTF-8 character gives that character's first bytes
  // back: they start the next run, so both halves stay text.
  if (morceau->size() == MAX_MORCEAU) {
    size_t r = debut_utf8_inacheve(reinterpret_cast<const unsigned char *>(morceau->data()), morceau->size());
    morceau->resize(morceau->size() - r);
    lec->pos -= r;
  }
  lec->cr = false;
  return true;
}

// Typographic quotes and dashes of UTF-8 in their ASCII forms into *s; other bytes
// unchanged. False when m holds none (s is then left alone: m is its own form); else
// (*de)[k] and (*a)[k] bound the bytes of m that s[k] comes from.
static bool en_ascii(const std::string &m, std::string *s, std::vector<uint32_t> *de, std::vector<uint32_t> *a) {
  if (m.find('\xe2') == std::string::npos) return false;
  s->clear();
  de->clear();
  a->clear();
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
        for (; *r != '\0'; r++) {
          s->push_back(*r);
          de->push_back(static_cast<uint32_t>(i));
          a->push_back(static_cast<uint32_t>(i + 3));
        }
        i += 2;
        continue;
      }
    }
    s->push_back(m[i]);
    de->push_back(static_cast<uint32_t>(i));
    a->push_back(static_cast<uint32_t>(i + 1));
  }
  return true;
}

// Length of the separator token that starts at s[k], 0 when none does.
static size_t separateur(const std::string &s, size_t k) {
  char c = s[k];
  // Most bytes start none: one test for them.
  switch (c) {
    case '"': case ';': case '?': case '!': case '`': case '\'': case '-': case ',': case ':':
      break;
    default:
      return 0;
  }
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

// A byte that belongs to a word: no quote, mark or bracket.
static bool octet_de_mot(char c) {
  switch (c) {
    case '"': case '\'': case '`': case '.': case ',': case ';': case ':': case '?': case '!':
    case '(': case ')': case '[': case ']': case '{': case '}': case '-':
      return false;
    default:
      return true;
  }
}

// The place of c among the three brackets o[0], o[1], o[2], or -1.
static int rang_crochet(char c, const char (&o)[4]) { return c == o[0] ? 0 : c == o[1] ? 1 : c == o[2] ? 2 : -1; }

static bool est_ouvrant(const std::string &t) { return t == "``" || t == "(" || t == "[" || t == "{" || t == "'" || t == "`"; }

// What the kind of an abbreviation needs to know of the words r[ps, e), for every end e
// up to the end of a word, found in one pass over it.
struct parties {
  size_t ps;             // the word's start
  size_t echec;          // no word r[ps, e) with e > echec is made of short parts
  size_t point;          // first '.' from ps (or the word's end)
  size_t lettre;         // first letter
  size_t non_majuscule;  // first byte neither '.' nor a capital
};

static parties analyse_parties(const std::string &r, size_t ps, size_t fin) {
  parties p = {ps, fin, fin, fin, fin};
  size_t longueur = 0;  // of the part being read
  for (size_t k = ps; k < fin; k++) {
    char c = r[k];
    if (c == '.') {
      if (longueur == 0) {
        p.echec = k;
        break;
      }
      longueur = 0;
    } else if ((est_lettre(c) || est_chiffre(c)) && ++longueur <= 4) {
    } else {
      p.echec = k;
      break;
    }
  }
  for (size_t k = ps; k < fin; k++) {
    char c = r[k];
    if (c == '.' && p.point == fin) p.point = k;
    if (est_lettre(c) && p.lettre == fin) p.lettre = k;
    if (c != '.' && !est_majuscule(c) && p.non_majuscule == fin) p.non_majuscule = k;
  }
  return p;
}

// Kind of the word r[p.ps, e) (without the final '.' that follows it).
static nature_jeton nature_abreviation(const std::string &r, const parties &p, size_t e) {
  size_t n = e - p.ps;
  // An initial; "I." ends a sentence far more often than it abbreviates a name.
  if (n == 1 && est_lettre(r[p.ps]) && r[p.ps] != 'I') return JETON_ABREV_FIXE;
  if (p.point < e) {
    // U.S, a.m, Ph.D: short parts of letters and digits, a letter among them.
    if (n == 0 || e > p.echec || r[e - 1] == '.' || p.lettre >= e) return JETON_MOT;
    // U.S. Army: capitals only, mostly before a name.
    return p.non_majuscule < e ? JETON_ABREV : JETON_ABREV_FIXE;
  }
  if (n > 8) return JETON_MOT;
  std::string_view w(r.data() + p.ps, n);
  if (dans(TITRES, w)) return JETON_ABREV_FIXE;
  if (dans(ABREVIATIONS, w)) return JETON_ABREV;
  if (dans(AVANT_NOMBRE, w)) return JETON_ABREV_NOMBRE;
  return JETON_MOT;
}

// An apostrophe at r[a] that opens a quotation rather than starting a word ('em, '61).
static bool apostrophe_ouvrante(const std::string &r, size_t a, size_t b) {
  if (est_chiffre(r[a + 1])) return false;
  std::string mot;
  for (size_t k = a + 1; k < b && (est_lettre(r[k]) || r[k] == '\'') && mot.size() <= 8; k++)
    mot.push_back(static_cast<char>(est_majuscule(r[k]) ? r[k] - 'A' + 'a' : r[k]));
  return !dans(ELISIONS, mot);
}

static jeton fait_jeton(const std::string &r, size_t a, size_t b, nature_jeton nature) {
  return {r.substr(a, b - a), nature, a, b, false};
}

// The run r[a, b) without separators: opening brackets and quotes, the word, then from
// its end closing brackets and quotes and the final '.'. Offsets are indices into r.
static void decoupe_mot(const std::string &r, size_t a, size_t b, std::vector<jeton> *jetons) {
  bool cite = false;  // a quotation opened by an apostrophe in this run
  while (a < b) {
    char c = r[a];
    if (c == '(' || c == '[' || c == '{' || c == '`') {
      jetons->push_back(fait_jeton(r, a, a + 1, JETON_MOT));
    } else if (c == '\'' && a + 1 < b && apostrophe_ouvrante(r, a, b)) {
      jetons->push_back(fait_jeton(r, a, a + 1, JETON_MOT));
      cite = true;
    } else {
      break;
    }
    a++;
  }
  // First opening bracket of each kind after the word's first byte: a bracket closed
  // inside the word stays in it (381(a)).
  size_t ouvrant[3] = {b, b, b};
  for (size_t k = a + 1; k < b; k++) {
    int o = rang_crochet(r[k], "([{");
    if (o >= 0 && ouvrant[o] == b) ouvrant[o] = k;
  }
  // The trailing bytes taken off are never '-': the word's last '-' is found once.
  size_t tiret = b;
  for (size_t k = a; k < b; k++)
    if (r[k] == '-') tiret = k;
  bool apres_tiret = false, entier = false;
  parties p_tiret = {}, p_entier = {};
  std::vector<jeton> fin;  // from the end of the run backwards
  nature_jeton nature = JETON_MOT;
  while (b > a) {
    char c = r[b - 1];
    int f = rang_crochet(c, ")]}");
    if (f >= 0 && ouvrant[f] >= b) {
      fin.push_back(fait_jeton(r, b - 1, b, JETON_FERMANT));
      b--;
    } else if (c == '\'' && b - 1 > a &&
               (cite || !(r[b - 2] == 's' || r[b - 2] == 'S' || r[b - 2] == 'n' || (b - a == 2 && r[a] == 'o')))) {
      fin.push_back(fait_jeton(r, b - 1, b, JETON_FERMANT));
      cite = false;
      b--;
    } else if (c == '.') {
      size_t p = b - 1;
      while (p > a && r[p - 1] == '.') p--;
      if (b - p >= 2) {  // an ellipsis
        fin.push_back(fait_jeton(r, p, b, JETON_MOT));
        b = p;
        continue;
      }
      if (p == a) {  // the run is this '.' alone
        fin.push_back(fait_jeton(r, p, b, JETON_FIN));
        b = p;
        continue;
      }
      // The word r[a, p) is read from its last '-' on, unless that ends it.
      size_t e = p;
      if (tiret != b && tiret + 1 < e) {
        if (!apres_tiret) p_tiret = analyse_parties(r, tiret + 1, b);
        apres_tiret = true;
        nature = nature_abreviation(r, p_tiret, e);
      } else {
        if (!entier) p_entier = analyse_parties(r, a, b);
        entier = true;
        nature = nature_abreviation(r, p_entier, e);
      }
      if (nature != JETON_MOT) break;
      fin.push_back(fait_jeton(r, b - 1, b, JETON_FIN));
      b--;
    } else {
      break;
    }
  }
  if (b > a) jetons->push_back(fait_jeton(r, a, b, nature));
  for (size_t k = fin.size(); k-- > 0;) jetons->push_back(std::move(fin[k]));
}

void decoupe_morceau(const std::string &morceau, uint64_t origine, std::vector<jeton> *jetons) {
  std::string ascii;
  std::vector<uint32_t> de, a;
  const bool carte = en_ascii(morceau, &ascii, &de, &a);
  const std::string &s = carte ? ascii : morceau;
  const size_t debut = jetons->size(), n = s.size();
  size_t dernier_mot = n;  // the last byte of a word, n when none
  for (size_t k = n; k-- > 0;)
    if (octet_de_mot(s[k])) {
      dernier_mot = k;
      break;
    }
  for (size_t i = 0; i < n;) {
    size_t l = separateur(s, i);
    if (l == 0) {
      size_t j = i + 1;
      while (j < n && separateur(s, j) == 0) j++;
      decoupe_mot(s, i, j, jetons);
      i = j;
      continue;
    }
    jeton t = fait_jeton(s, i, i + l, JETON_MOT);
    if (t.texte == "\"") {
      // Opening at the start of the run, after an opening token or after a mark,
      // when a word follows in the run; closing otherwise.
      bool apres = jetons->size() == debut || est_ouvrant(jetons->back().texte) ||
                   est_marque(jetons->back().texte) || jetons->back().texte[0] == '-';
      t.texte = apres && dernier_mot < n && dernier_mot > i ? "``" : "''";
    }
    if (t.texte == "''") t.nature = JETON_FERMANT;
    jetons->push_back(std::move(t));
    i += l;
  }
  for (size_t k = debut; k < jetons->size(); k++) {
    jeton &j = (*jetons)[k];
    j.debut = origine + (carte ? de[j.debut] : j.debut);
    j.fin = origine + (carte ? a[j.fin - 1] : j.fin);
  }
  // A closing double quote goes before the marks just before it (city '' .): in each
  // stretch of marks and closing quotes, the quotes come first, each in its order.
  auto marque_ou_guillemet = [](const jeton &j) { return est_marque(j.texte) || j.texte == "''"; };
  for (size_t k = debut; k < jetons->size();) {
    if (!marque_ou_guillemet((*jetons)[k])) {
      k++;
      continue;
    }
    size_t f = k;
    while (f < jetons->size() && marque_ou_guillemet((*jetons)[f])) f++;
    std::stable_partition(jetons->begin() + static_cast<long>(k), jetons->begin() + static_cast<long>(f),
                          [](const jeton &j) { return j.texte == "''"; });
    k = f;
  }
  // '?', '!' and ';' that end a run of marks end the sentence and are written twice;
  // a '.' followed by another mark does not end it. The tokens move only when one is
  // written twice.
  bool double_marque = false;
  for (size_t k = debut; k < jetons->size(); k++) {
    jeton &j = (*jetons)[k];
    bool marque_suit = k + 1 < jetons->size() && est_marque((*jetons)[k + 1].texte);
    if (j.texte == "?" || j.texte == "!" || j.texte == ";")
      double_marque = double_marque || !marque_suit;
    else if (j.nature == JETON_FIN && marque_suit)
      j.nature = JETON_MOT;
  }
  if (!double_marque) return;
  std::vector<jeton> places;
  places.reserve(jetons->size() - debut);
  for (size_t k = debut; k < jetons->size(); k++) {
    jeton &j = (*jetons)[k];
    bool marque_suit = k + 1 < jetons->size() && est_marque((*jetons)[k + 1].texte);
    if (j.texte == "?" || j.texte == "!" || j.texte == ";") {
      places.push_back(std::move(j));
      if (!marque_suit) places.push_back({places.back().texte, JETON_FIN, places.back().fin, places.back().fin, true});
      continue;
    }
    places.push_back(std::move(j));
  }
  jetons->resize(debut);
  for (jeton &j : places) jetons->push_back(std::move(j));
}

void initialise_decoupeur(decoupeur *d, FILE *fic) {
  initialise_lecteur(&d->lec, fic);
  d->attente.clear();
  d->pos_attente = 0;
  d->suivant.clear();
  d->debut_suivant = 0;
  d->a_suivant = false;
  d->sauts = 0;
  d->coupures = 0;
}

// The next run, the one read ahead first; false at the end of the text.
static bool prend_morceau(decoupeur *d, std::string *m, uint64_t *debut) {
  bool lu;
  if (d->a_suivant) {
    d->a_suivant = false;
    m->swap(d->suivant);
    *debut = d->debut_suivant;
    lu = true;
  } else {
    lu = lit_morceau(&d->lec, m, debut, &d->sauts);
  }
  d->sauts = 0;
  return lu;
}

// What follows the runs taken: a run (read ahead into d->suivant), a blank line (known
// without reading the next run), or the end of the text.
typedef enum { SUIT_MORCEAU, SUIT_LIGNE_VIDE, SUIT_FIN } suite;

static suite regarde(decoupeur *d) {
  if (!d->a_suivant) {
    saute_blancs(&d->lec, &d->sauts, 2);
    if (d->sauts >= 2) return SUIT_LIGNE_VIDE;
    d->a_suivant = lit_morceau(&d->lec, &d->suivant, &d->debut_suivant, &d->sauts);
    if (!d->a_suivant) return SUIT_FIN;
  }
  return d->sauts >= 2 ? SUIT_LIGNE_VIDE : SUIT_MORCEAU;
}

// First byte of a run after its opening quotes and brackets.
static char premiere_lettre(const std::string &m) {
  size_t k = 0;
  while (k < m.size() && strchr("\"'`([{", m[k]) != nullptr && m[k] != '\0') k++;
  if (k + 2 < m.size() && m[k] == '\xe2' && m[k + 1] == '\x80' && (m[k + 2] == '\x9c' || m[k + 2] == '\x98')) k += 3;
  return k < m.size() ? m[k] : ' ';
}

static bool est_abreviation(nature_jeton n) {
  return n == JETON_ABREV || n == JETON_ABREV_FIXE || n == JETON_ABREV_NOMBRE;
}

// The '.' that the corpus writes after an abbreviation ending a sentence.
static void ajoute_point(std::vector<jeton> *phrase) {
  uint64_t f = phrase->back().fin;
  phrase->push_back({".", JETON_FIN, f, f, true});
}

bool lit_phrase(decoupeur *d, std::vector<jeton> *phrase) {
  phrase->clear();
  nature_jeton derniere = JETON_MOT;
  size_t octets = 0;
  std::string m;
  uint64_t debut_m;
  for (;;) {
    if (d->pos_attente == d->attente.size()) {
      // A sentence cut by a blank line or the end of the text: an abbreviation that
      // ends it is followed by the '.' of the sentence.
      if (!phrase->empty() && regarde(d) != SUIT_MORCEAU) {
        if (est_abreviation(derniere)) ajoute_point(phrase);
        return true;
      }
      if (!prend_morceau(d, &m, &debut_m)) return false;
      d->attente.clear();
      d->pos_attente = 0;
      decoupe_morceau(m, debut_m, &d->attente);
      continue;
    }
    jeton &j = d->attente[d->pos_attente];
    if (!j.ajoute && (phrase->size() >= MAX_JETONS_PHRASE || octets >= MAX_OCTETS_PHRASE)) {
      d->coupures++;
      return true;
    }
    d->pos_attente++;
    bool dernier = d->pos_attente == d->attente.size();
    derniere = j.nature;
    if (j.nature == JETON_ABREV_NOMBRE && dernier &&
        !(regarde(d) == SUIT_MORCEAU && est_chiffre(premiere_lettre(d->suivant)))) {
      // "No." not before a number: a word and the end of the sentence.
      phrase->push_back({j.texte.substr(0, j.texte.size() - 1), JETON_MOT, j.debut, j.fin - 1, false});
      phrase->push_back({".", JETON_FIN, j.fin - 1, j.fin, false});
      return true;
    }
    octets += j.texte.size();
    phrase->push_back(std::move(j));
    if (derniere == JETON_FIN) {
      // The closers that follow in the text itself: not a quote that the corpus's order
      // moved over marks left for the next sentence.
      uint64_t fin_texte = 0;
      for (const jeton &t : *phrase)
        if (!t.ajoute && t.fin > fin_texte) fin_texte = t.fin;
      while (d->pos_attente < d->attente.size() && d->attente[d->pos_attente].nature == JETON_FERMANT &&
             d->attente[d->pos_attente].debut == fin_texte && phrase->size() < MAX_JETONS_PHRASE) {
        fin_texte = d->attente[d->pos_attente].fin;
        phrase->push_back(std::move(d->attente[d->pos_attente++]));
      }
      if (phrase->size() >= MAX_JETONS_PHRASE && d->pos_attente < d->attente.size() &&
          d->attente[d->pos_attente].nature == JETON_FERMANT)
        d->coupures++;
      return true;
    }
    if (derniere == JETON_ABREV && dernier && regarde(d) == SUIT_MORCEAU &&
        est_majuscule(premiere_lettre(d->suivant))) {
      ajoute_point(phrase);
      return true;
    }
  }
}

bool lit_phrase_jetons(decoupeur *d, std::vector<jeton> *phrase) {
  phrase->clear();
  size_t octets = 0;
  std::string m;
  uint64_t debut;
  for (;;) {
    if (!phrase->empty()) {
      if (phrase->size() >= MAX_JETONS_PHRASE || octets >= MAX_OCTETS_PHRASE) {
        d->coupures++;
        return true;
      }
      // A line end is known as soon as it is read: the next line is not waited for.
      if (!d->a_suivant) saute_blancs(&d->lec, &d->sauts, 1);
      if (d->sauts >= 1) return true;
    }
    if (!prend_morceau(d, &m, &debut)) return !phrase->empty();
    if (m == "</s>") {
      if (!phrase->empty()) return true;
      continue;
    }
    octets += m.size();
    phrase->push_back({m, JETON_MOT, debut, debut + m.size(), false});
  }
}

void ordre_du_texte(const std::vector<jeton> &phrase, std::vector<size_t> *ordre) {
  ordre->clear();
  for (size_t k = 0; k < phrase.size(); k++)
    if (!phrase[k].ajoute) ordre->push_back(k);
  auto avant = [&phrase](size_t x, size_t y) { return phrase[x].debut < phrase[y].debut; };
  if (std::is_sorted(ordre->begin(), ordre->end(), avant)) return;
  std::stable_sort(ordre->begin(), ordre->end(), avant);
}

std::vector<std::vector<jeton>> decoupe_texte_jetons(const std::string &texte) {
  std::vector<std::vector<jeton>> phrases;
  if (texte.empty()) return phrases;
  FILE *f = fmemopen(const_cast<char *>(texte.data()), texte.size(), "r");
  if (f == nullptr) return phrases;
  decoupeur d;
  initialise_decoupeur(&d, f);
  std::vector<jeton> phrase;
  while (lit_phrase(&d, &phrase)) phrases.push_back(phrase);
  fclose(f);
  return phrases;
}

std::vector<std::vector<std::string>> decoupe_texte(const std::string &texte) {
  std::vector<std::vector<std::string>> phrases;
  for (const std::vector<jeton> &p : decoupe_texte_jetons(texte)) {
    phrases.emplace_back();
    for (const jeton &j : p) phrases.back().push_back(j.texte);
  }
  return phrases;
}
