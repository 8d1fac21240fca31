/*
 * CoNLL-U is produced here in two ways. Sentences already cut into words are written from scratch,
 * with '_' in the columns that have no value. An existing file is read in blocks that hold the raw
 * lines beside the indices and forms of their words; the caller finds one tag per word, and the
 * block is then copied out with a single column changed. The reader must be initialised before the
 * first block, and it carries the line count and the stream position from one block to the next.
 */
#include "conllu.h"

#include <algorithm>
#include <cstring>

#include "decoupe.h"
#include "utf8.h"

// The line end counts: a line of exactly this many bytes passes, one byte more is refused.
static const size_t MAX_LIGNE = 1 << 20;

// Length of a Unicode white space character at p (as a regular expression's \s takes
// it), 0 when there is none.
static size_t blanc_unicode(const unsigned char *p, size_t n) {
  if (n >= 2 && p[0] == 0xc2 && (p[1] == 0x85 || p[1] == 0xa0)) return 2;
  if (n >= 3 && p[0] == 0xe1 && p[1] == 0x9a && p[2] == 0x80) return 3;
  // U+2000 to U+200A, U+2028, U+2029 and U+202F.
  if (n >= 3 && p[0] == 0xe2 && p[1] == 0x80 && ((p[2] >= 0x80 && p[2] <= 0x8a) || p[2] == 0xa8 || p[2] == 0xa9 || p[2] == 0xaf))
    return 3;
  if (n >= 3 && p[0] == 0xe2 && p[1] == 0x81 && p[2] == 0x9f) return 3;
  if (n >= 3 && p[0] == 0xe3 && p[1] == 0x80 && p[2] == 0x80) return 3;
  if (n >= 1 && (p[0] == 0x1c || p[0] == 0x1d || p[0] == 0x1e || p[0] == 0x1f)) return 1;
  return 0;
}

std::string forme_conllu(const std::string &jeton) {
  std::string f;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(jeton.data());
  size_t n = jeton.size();
  for (size_t i = 0; i < n;) {
    // White space is tested before sequence_utf8, since these characters are well-formed UTF-8 too
    // and would otherwise be copied unchanged.
    if (size_t b = blanc_unicode(p + i, n - i)) {
      f.push_back('_');
      i += b;
    } else if (size_t l = sequence_utf8(p + i, n - i)) {
      f.append(jeton, i, l);
      i += l;
    } else if (p[i] == 0x85 || p[i] == 0xa0) {  // white space as Latin-1 characters
      f.push_back('_');
      i++;
    } else {
      // The two-byte UTF-8 form of a Latin-1 character: 0xe9 becomes 0xc3 0xa9.
      f.push_back(static_cast<char>(0xc0 | (p[i] >> 6)));
      f.push_back(static_cast<char>(0x80 | (p[i] & 0x3f)));
      i++;
    }
  }
  return f;
}

void ajoute_phrase_conllu(std::string *sortie, unsigned long long numero, const std::vector<std::string> &formes,
                          const std::vector<const char *> &tags, int colonne) {
  sortie->append("# sent_id = " + std::to_string(numero) + "\n# text =");
  for (const std::string &f : formes) sortie->append(" " + f);
  sortie->push_back('\n');
  for (size_t k = 0; k < formes.size(); k++) {
    sortie->append(std::to_string(k + 1));
    for (int c = 1; c < 10; c++) {
      sortie->push_back('\t');
      sortie->append(c == COLONNE_FORM ? formes[k] : c == colonne ? std::string(tags[k]) : std::string("_"));
    }
    sortie->push_back('\n');
  }
  sortie->push_back('\n');
}

void initialise_lecteur_conllu(lecteur_conllu *l, FILE *fic, const std::string &nom, FILE *a_vider) {
  initialise_lecteur(&l->lec, fic);
  // Set after initialise_lecteur, which resets a_vider to null.
  l->lec.a_vider = a_vider;
  l->nom = nom;
  l->ligne = 0;
  l->tampon.clear();
  l->erreur = 0;
}

void libere_lecteur_conllu(lecteur_conllu *l) {
  // Swapping with an empty temporary gives the memory back, where clear() may keep the capacity.
  std::vector<char>().swap(l->lec.tampon);
  std::string().swap(l->tampon);
}

// The line without its LF or CR LF.
static std::string_view contenu(const std::string &ligne) {
  std::string_view v(ligne);
  // LF goes first, then a CR before it; a last line without LF loses its final CR as well. The
  // view points into ligne and lives no longer than its bytes.
  if (!v.empty() && v.back() == '\n') v.remove_suffix(1);
  if (!v.empty() && v.back() == '\r') v.remove_suffix(1);
  return v;
}

static std::vector<std::string_view> champs(std::string_view v) {
  std::vector<std::string_view> c;
  // Empty fields are kept, so n tabs give n + 1 fields and an empty line gives one.
  for (size_t p = 0;;) {
    size_t t = v.find('\t', p);
    c.push_back(v.substr(p, t == std::string_view::npos ? v.npos : t - p));
    if (t == std::string_view::npos) return c;
    p = t + 1;
  }
}

static bool entier(std::string_view s) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// One line of lec into *ligne (replaced), its line end kept, but never more than max + 1
// bytes: a longer line stops there, so that a stream without line ends (/dev/zero) costs
// max bytes. False at the end of the stream or on a read error with nothing read.
static bool lit_ligne_bornee(lecteur_morceaux *lec, std::string *ligne, size_t max) {
  ligne->clear();
  // A line may span several fills of the buffer. The one byte allowed beyond max lets the caller
  // tell a line that is too long from one that just fits.
  while (ligne->size() <= max && remplit_lecteur(lec)) {
    const char *debut = lec->tampon.data() + lec->pos;
    size_t n = std::min(lec->fin - lec->pos, max + 1 - ligne->size());
    const char *saut = static_cast<const char *>(memchr(debut, '\n', n));
    if (saut != nullptr) n = static_cast<size_t>(saut - debut) + 1;
    ligne->append(debut, n);
    lec->pos += n;
    if (saut != nullptr) break;
  }
  return !ligne->empty();
}

bool lit_bloc_conllu(lecteur_conllu *l, bloc_conllu *b, std::string *erreur) {
  b->lignes.clear();
  b->mots.clear();
  b->formes.clear();
  size_t octets = 0;
  for (;;) {
    if (!lit_ligne_bornee(&l->lec, &l->tampon, MAX_LIGNE)) {
      if (l->lec.erreur != 0) {
        l->erreur = l->lec.erreur;
        return false;
      }
      // A last sentence without its empty line is still returned; the next call then finds nothing
      // and ends the file.
      return !b->lignes.empty();
    }
    l->ligne++;
    const std::string ici = l->nom + ":" + std::to_string(l->ligne) + ": ";
    if (l->tampon.size() > MAX_LIGNE) {
      *erreur = ici + "a line longer than " + std::to_string(MAX_LIGNE) + " bytes";
      return false;
    }
    b->lignes.push_back(l->tampon);
    octets += l->tampon.size();
    // The view is taken on the block's own copy, not on tampon, and is used before another line is
    // added.
    std::string_view v = contenu(b->lignes.back());
    if (v.empty()) return true;  // the end of the sentence
    if (v[0] != '#') {
      std::vector<std::string_view> c = champs(v);
      if (c.size() != 10) {
        *erreur = ici + "a line of " + std::to_string(c.size()) + (c.size() == 1 ? " field" : " fields") + ", not 10";
        return false;
      }
      std::string_view id = c[0];
      // For "3-4" both "3" and "4" must be integers; "3-" fails on its empty half and "3-4-5" on
      // "4-5".
      size_t sep = id.find_first_of("-.");
      if (sep == std::string_view::npos ? !entier(id) : !entier(id.substr(0, sep)) || !entier(id.substr(sep + 1))) {
        *erreur = ici + "an ID that is no word index, range or empty node: \"" + std::string(id) + "\"";
        return false;
      }
      // Ranges and empty nodes stay in lignes but get no entry in mots, so they take no tag.
      if (sep == std::string_view::npos) {
        b->mots.push_back(b->lignes.size() - 1);
        b->formes.emplace_back(c[COLONNE_FORM]);
      }
    }
    // A long sentence stops here without its empty line, and the next call goes on from the
    // following line.
    if (b->mots.size() >= MAX_JETONS_PHRASE || octets >= MAX_OCTETS_PHRASE) return true;
  }
}

void ecrit_bloc_conllu(std::string *sortie, const bloc_conllu &b, const std::vector<const char *> &tags, int colonne) {
  size_t k = 0;
  for (size_t i = 0; i < b.lignes.size(); i++) {
    // mots is in increasing order, so a single cursor k is enough to tell word lines from the
    // others. tags must hold at least as many entries as mots.
    if (k >= b.mots.size() || b.mots[k] != i) {
      sortie->append(b.lignes[i]);
      continue;
    }
    std::string_view v = contenu(b.lignes[i]);
    std::vector<std::string_view> c = champs(v);
    for (size_t j = 0; j < c.size(); j++) {
      if (j > 0) sortie->push_back('\t');
      if (static_cast<int>(j) == colonne) sortie->append(tags[k]);
      else sortie->append(c[j]);
    }
    // What contenu removed is put back as it was: LF, CR LF or nothing.
    sortie->append(b.lignes[i], v.size(), std::string::npos);
    k++;
  }
}
