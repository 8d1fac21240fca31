// The perceptron model: a tagger that scores each (token, tag) by the weights of the
// token's features and each tag bigram by a transition weight, and decodes a sentence with
// Viterbi over those sums (the weights are learnt by entraine_perceptron.h).
//
// Features of token i of a sentence (its words only, never the frame), as 64-bit keys
// (a hash of the template number and the feature's bytes, never 0):
//   the token's own, a function of its word alone (summed first, in this order):
//     bias, the word, its lower-cased form, its suffixes of 1 to 5 bytes and prefixes of
//     1 to 3 bytes (of the lower-cased form, those shorter than it), its shape
//     (capitals X, small letters x, digits d, other bytes as they are, runs collapsed,
//     at most 8), the lower-cased form's part after its last '-' (when one is there and
//     not last), the lower-cased form's last 3 bytes (all of it when shorter) together
//     with whether the word starts with an ASCII capital;
//   its context (summed next, in this order): the lower-cased words one and two before
//   and after, the last 3 bytes of the lower-cased words one before and after, the
//   lower-cased word pairs (before, word) and (word, after), the shape with whether the
//   word opens the sentence, the shapes of the words one before and after.
// Out of the sentence the neighbours are padding words of their own. A word's
// lower-cased form is that of its first 64 bytes (LONGUEUR_MOT_MAX in perceptron.cpp):
// every feature read from it (its suffixes and prefixes, the parts around a '-', the
// neighbours' and pairs' forms) sees a longer word cut there; the word itself and its
// shape are read whole.
//
// Those are the features of version 1 of the feature set, which every model file written
// before the version was recorded holds. Version 2 adds, each family a bit of
// reglage_traits::familles, features read from the model's lexicon (lexique_vu: every
// word of the learning sentences with its tags and their counts):
//   own:  TRAIT_LEXIQUE   the word's count band (unseen, 1, 2-4, 5-19, 20+) and, for each
//                         of its (at most 4) most frequent tags, the tag alone and the tag
//                         with the band and its share of the word's count;
//         TRAIT_CLASSE    for a word of the lexicon: the set of its tags (its ambiguity
//                         class);
//         TRAIT_MINUSCULE for a word whose lower-cased form differs from it (a word with
//                         capitals, or longer than 64 bytes): that form's count band and
//                         most frequent tags with their shares;
//         TRAIT_TIRET     for a hyphenated word: the lower-cased part before its first
//                         '-' (when not first), and the tags (without shares) of the word's
//                         bytes after its last '-';
//         TRAIT_CHIFFRES  for a word holding a digit: the word with each run of digits
//                         written '0' ("2:36" -> "0:0", "1990s" -> "0s"), cut to 16 bytes;
//         TRAIT_WORDNET   the parts of speech a dictionary of lemmas (WordNet's, kept in
//                         the model) gives the lower-cased word, those it gives it as an
//                         irregular form, and each ending rule ("-ed" after a doubled
//                         consonant, "-ies" -> "-y", ...) that turns it into a lemma of
//                         that rule's part of speech;
//   context: TRAIT_VOISINS the ambiguity classes of the words one before and one after;
//         TRAIT_PAIRES    the lower-cased word with the ambiguity class of the word after;
//         TRAIT_PAIRE_AVANT the same with the word before's.
// The own features of version 2 are still a function of the word alone (given the
// lexicon), so that their sums can be kept per word.
//
// The score of tag t at token i is the sum, in the order above, of w[f][t] over the
// token's features f the model holds; the score of a tag sequence is
//   tr[T][t0] + e[0][t0] + tr[t0][t1] + e[1][t1] + ... + tr[t(n-1)][T]
// summed left to right (row T of tr: the sentence start; column T: its end), maximised by
// Viterbi among each token's candidate tags: the tags the model's word dictionary gives a
// frequent word, the model's free tags (libres) for any other word. The frame's tag is none of the T tags, so
// no word ever gets it.
#ifndef PERCEPTRON_H
#define PERCEPTRON_H

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fichier_modele.h"
#include "numero_modele.h"

inline constexpr const char *TYPE_PERCEPTRON = "perceptron";
inline constexpr int NB_TRAITS_MAX = 72;  // features of one token, at most

inline constexpr int NB_TRAITS_PROPRES_MAX = 52;
inline constexpr int NB_TRAITS_CONTEXTE = NB_TRAITS_MAX - NB_TRAITS_PROPRES_MAX;

// The families of features of version 2 (above).
enum : uint32_t {
  TRAIT_LEXIQUE = 1,
  TRAIT_CLASSE = 2,
  TRAIT_MINUSCULE = 4,
  TRAIT_TIRET = 8,
  TRAIT_CHIFFRES = 16,
  TRAIT_VOISINS = 32,
  TRAIT_PAIRES = 64,
  TRAIT_PAIRE_AVANT = 128,
  TRAIT_WORDNET = 256,
};
inline constexpr uint32_t VERSION_TRAITS = 2;  // the version entraine writes
struct reglage_traits {
  uint32_t version = 1;
  uint32_t familles = 0;  // version 2's families; 0 in version 1
};

// 64-bit key of a byte string in a hashed table (the word dictionary), never 0.
uint64_t cle_mot(std::string_view mot);

// A word's tag in the lexicon and how many times it was seen with it.
struct tag_vu {
  uint16_t tag;
  uint16_t zero;  // 0: the bytes of a file are all the fields'
  uint32_t nombre;
};
// The words of the learning sentences with their tags (for the features of version 2).
struct lexique_vu;
// The entries of mot in the lexicon (tags increasing), empty when it lacks the word or
// when lx is null.
std::span<const tag_vu> cherche_vu(const lexique_vu *lx, std::string_view mot);

// The keys of a word's own features (room for NB_TRAITS_PROPRES_MAX) in version 1;
// returns their number.
int traits_propres(std::string_view mot, uint64_t *cles);
// The same under the feature set r, the lexicon lx read by version 2's (null: every word
// unseen).
int traits_propres(const reglage_traits &r, const lexique_vu *lx, std::string_view mot, uint64_t *cles);

// What the context features of the neighbours take from a word: hashes of its lower-cased
// form, of that form's last 3 bytes, of its shape and (version 2) of its ambiguity class.
struct info_mot {
  uint64_t bas, suf3, forme, classe;
};
info_mot infos_mot(std::string_view mot);
info_mot infos_mot(const reglage_traits &r, const lexique_vu *lx, std::string_view mot);

// The keys of the context features of token i of a sentence of n words whose infos are
// infos[0 .. n); returns their number (at most NB_TRAITS_CONTEXTE).
int traits_contexte(const info_mot *infos, int n, int i, uint64_t *cles);
int traits_contexte(const reglage_traits &r, const info_mot *infos, int n, int i, uint64_t *cles);

// The feature keys of token i (0 <= i < n) of the words mots[0 .. n): writes them to cles
// (room for NB_TRAITS_MAX) and returns their number; *nb_propres receives how many of
// them, first, are the token's own. Version 1's.
int traits_jeton(const std::string_view *mots, int n, int i, uint64_t *cles, int *nb_propres);

// An array of a model's table: its own elements (what learning builds, with the vector
// operations it uses), or a view of elements that lie elsewhere (a loaded model file's
// bytes, used in place). A view is read as it is; the first change to it copies it into
// elements of its own, and so does any access through a non-constant array (data, begin,
// [] of a non-const object): read a loaded model through a const reference. Reading
// through either costs one pointer.
template <typename T>
class tableau {
 public:
  tableau() = default;
  tableau(std::initializer_list<T> v) : propre_(v) { suit(); }
  tableau(const std::vector<T> &v) : propre_(v) { suit(); }
  tableau(const tableau &o) : propre_(o.propre_), vue_(o.vue_) {
    if (vue_) {
      d_ = o.d_;
      n_ = o.n_;
    } else {
      suit();
    }
  }
  tableau(tableau &&o) noexcept : propre_(std::move(o.propre_)), d_(o.d_), n_(o.n_), vue_(o.vue_) { o.vide(); }
  tableau &operator=(const tableau &o) {
    if (this != &o) *this = tableau(o);
    return *this;
  }
  tableau &operator=(tableau &&o) noexcept {
    propre_ = std::move(o.propre_);
    d_ = o.d_;
    n_ = o.n_;
    vue_ = o.vue_;
    o.vide();
    return *this;
  }
  tableau &operator=(const std::vector<T> &v) { return *this = tableau(v); }
  tableau &operator=(std::initializer_list<T> v) { return *this = tableau(v); }

  // Views the n elements at p, which must outlive this array (or its next change).
  void vue(const T *p, size_t n) {
    propre_.clear();
    propre_.shrink_to_fit();
    d_ = p;
    n_ = n;
    vue_ = true;
  }
  bool est_vue() const { return vue_; }

  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  const T *data() const { return d_; }
  const T *begin() const { return d_; }
  const T *end() const { return d_ + n_; }
  const T &operator[](size_t i) const { return d_[i]; }
  const T &front() const { return d_[0]; }
  const T &back() const { return d_[n_ - 1]; }

  T *data() { return possede(); }
  T *begin() { return possede(); }
  T *end() { return possede() + n_; }
  T &operator[](size_t i) { return possede()[i]; }
  T &front() { return possede()[0]; }
  T &back() { return possede()[n_ - 1]; }
  void push_back(const T &x) {
    possede();
    propre_.push_back(x);
    suit();
  }
  void resize(size_t n, const T &x = T()) {
    possede();
    propre_.resize(n, x);
    suit();
  }
  void assign(size_t n, const T &x) {
    vide();
    propre_.assign(n, x);
    suit();
  }
  template <typename I>
  void assign(I debut, I fin) {
    std::vector<T> v(debut, fin);
    vide();
    propre_ = std::move(v);
    suit();
  }
  template <typename I>
  void insert(const T *, I debut, I fin) {  // at the end, the only place learning inserts
    possede();
    propre_.insert(propre_.end(), debut, fin);
    suit();
  }
  void clear() {
    vide();
  }
  bool operator==(const tableau &o) const { return n_ == o.n_ && std::equal(begin(), end(), o.begin()); }

 private:
  void suit() {
    d_ = propre_.data();
    n_ = propre_.size();
  }
  void vide() {
    propre_.clear();
    vue_ = false;
    suit();
  }
  T *possede() {
    if (vue_) {
      propre_.assign(d_, d_ + n_);
      vue_ = false;
      suit();
    }
    return propre_.data();
  }
  std::vector<T> propre_;
  const T *d_ = nullptr;
  size_t n_ = 0;
  bool vue_ = false;
};

// An open-addressing table from keys (never 0) to ranges of entries: C slots, C a power
// of two larger than the number of keys; a key sits at the first slot from its low bits
// on. A slot holds its range, so that a lookup reads one slot and then the entries
// (a table's user may give nombre a meaning of its own, see modele_perceptron::traits).
struct case_table {
  uint64_t cle;  // 0 when empty
  uint32_t debut, nombre;
};
struct table_plages {
  tableau<case_table> cases;
  // The slot of cle, or nullptr.
  const case_table *cherche(uint64_t cle) const {
    if (cases.empty()) return nullptr;
    size_t masque = cases.size() - 1;
    for (size_t s = cle & masque;; s = (s + 1) & masque) {
      if (cases[s].cle == cle) return &cases[s];
      if (cases[s].cle == 0) return nullptr;
    }
  }
  // A table of the keys (all different, none 0), key k holding entries debuts[k] ..
  // debuts[k+1) (debuts: one more than the keys).
  static table_plages construit(const std::vector<uint64_t> &cles, const std::vector<uint32_t> &debuts);
  // The same with each key's slot contents given (their keys are those of cles).
  static table_plages construit(const std::vector<uint64_t> &cles, const std::vector<case_table> &plages);
};

struct lexique_vu {
  table_plages mots;            // cle_mot(word) -> its entries
  tableau<tag_vu> entrees;
  // The dictionary of lemmas (TRAIT_WORDNET): cle_mot(lower-cased word) -> one entry of
  // parts, a mask: bits 0-3 the word is a lemma that is a noun, a verb, an adjective, an
  // adverb; bits 4-7 the same as an irregular form of such a lemma.
  table_plages lemmes;
  tableau<uint8_t> parts;
};
inline constexpr uint8_t PARTIE_NOM = 1, PARTIE_VERBE = 2, PARTIE_ADJECTIF = 4, PARTIE_ADVERBE = 8;
// The mask of parts of mot in lx's dictionary of lemmas, 0 when it lacks the word.
uint8_t parties_lemme(const lexique_vu *lx, std::string_view mot);

// A feature's weight for one tag.
inline constexpr uint32_t NOMBRE_DENSE = 0xffffffffu;  // a slot's count for a dense row
struct poids_tag {
  uint32_t tag;
  float poids;
};

// A model's serial for the workspaces that decode it: drawn anew (nouveau_numero_modele)
// for each model made, copied or assigned, and for a model moved from, so that no two
// models alive at once, nor two made one after the other at one address, share one. A
// model changed in place keeps its serial.
class numero_perceptron {
 public:
  numero_perceptron() : valeur_(nouveau_numero_modele()) {}
  numero_perceptron(const numero_perceptron &) : numero_perceptron() {}
  numero_perceptron(numero_perceptron &&o) noexcept : numero_perceptron() { o.valeur_ = nouveau_numero_modele(); }
  numero_perceptron &operator=(const numero_perceptron &) {
    valeur_ = nouveau_numero_modele();
    return *this;
  }
  numero_perceptron &operator=(numero_perceptron &&o) noexcept {
    valeur_ = nouveau_numero_modele();
    o.valeur_ = nouveau_numero_modele();
    return *this;
  }
  unsigned long long valeur() const { return valeur_; }

 private:
  unsigned long long valeur_;
};

// The model. Shapes: T tags.
struct modele_perceptron {
  std::vector<std::string> tags;  // T names (the frame's tag is not among them)
  std::string tag_cadre;          // the frame's tag ("ZTRM")
  std::string debut, fin;         // the frame's tokens ("<s>", "</s>")
  // Feature key -> its weights: entries debut .. debut + nombre of poids (tags increasing),
  // or, when nombre is NOMBRE_DENSE, the T weights of row debut of denses (the features
  // with weights for at least half of the tags), so that a token reads the weights of its
  // candidate tags only.
  table_plages traits;
  tableau<poids_tag> poids;
  tableau<float> denses;          // rows of T
  std::vector<float> transitions; // T+1 rows of T+1 (row T: start, column T: end)
  table_plages mots;              // word dictionary: cle_mot(word) -> its entries in tags_mots
  tableau<uint16_t> tags_mots;      // increasing within a word, at least one
  std::vector<uint16_t> libres;     // the candidates of any other word: increasing, not empty
  reglage_traits reglage;           // the feature set
  lexique_vu lexique;               // read by version 2's features (empty in version 1)
  numero_perceptron numero;         // what decode_perceptron's workspaces know it by
  int nb_tags() const { return static_cast<int>(tags.size()); }
};

// The model's sections for its file (kind TYPE_PERCEPTRON).
std::vector<section_modele> sections_perceptron(const modele_perceptron &m);

// Reads the model from a loaded file of kind TYPE_PERCEPTRON. Returns "" on success, else
// "PATH: what is wrong" (a missing or malformed section, an id out of range, a feature
// set newer than this program's; a file without the section "denses", as written before
// dense rows existed, holds none; one without "reglage_traits" is of version 1, without a
// lexicon); m is then left in an unspecified state. The large tables (the features and
// their weights, the word dictionary, the lexicon) are views of f's bytes, used in place:
// f must outlive m, unless m's tables are changed first (a change copies them).
std::string lit_perceptron(const fichier_modele &f, modele_perceptron &m);

// Viterbi over the n tokens (n >= 1) of T tags: e holds n rows of T scores, tr (T+1) rows
// of T+1 (as the model's transitions), candidats[i] token i's candidate tags in
// increasing order (not empty). Writes the best sequence to sortie (n) and returns its
// score; among equal scores the first candidate wins at each step. Reads nothing else.
double viterbi_candidats(int n, int T, const double *e, const double *tr,
                         const std::vector<std::span<const uint16_t>> &candidats, int *sortie);
// The same in scratch rows the caller keeps (grown to n rows of T, never shrunk).
double viterbi_candidats(int n, int T, const double *e, const double *tr,
                         const std::vector<std::span<const uint16_t>> &candidats, int *sortie,
                         std::vector<double> &delta, std::vector<int64_t> &retour);

// The same, faster where many candidates follow many: with max_colonnes (T values, the
// largest transition into each tag from any of the T tags, see max_colonnes_transitions;
// null for none), a step from at least BORNE_CANDIDATS previous candidates to at least as
// many takes the previous tags by decreasing score and stops, for each tag, at the first
// that cannot reach the best value found (the same values, tags and ties: exact). ordre
// is scratch of the caller's.
inline constexpr size_t BORNE_CANDIDATS = 16;
double viterbi_candidats(int n, int T, const double *e, const double *tr,
                         const std::vector<std::span<const uint16_t>> &candidats, int *sortie,
                         std::vector<double> &delta, std::vector<int64_t> &retour, const double *max_colonnes,
                         std::vector<uint16_t> &ordre);

// The largest transition into each tag t (tr[s][t] over s in 0 .. T-1) of the (T+1) rows
// of T+1 of tr; empty when one of them is not finite (the bound would not hold).
std::vector<double> max_colonnes_transitions(int T, const double *tr);

// What decoding keeps from one sentence to the next: grown to the longest, never shrunk,
// and the sums of the own features and the candidates of up to MOTS_RETENUS words met
// (the first ones met), so that a word's own features are looked up once. Made for one
// model: decode_perceptron forgets it all when given another (another serial: a model
// changed in place after a decoding needs a new workspace).
inline constexpr uint32_t MOTS_RETENUS = 1 << 14;
struct espace_perceptron {
  std::vector<double> e, tr;
  std::vector<double> max_colonnes;  // max_colonnes_transitions of tr (empty: none)
  std::vector<uint16_t> ordre;
  std::vector<double> delta;
  std::vector<int64_t> retour;
  std::vector<std::span<const uint16_t>> candidats;
  std::vector<int> sortie;
  std::vector<info_mot> infos;
  std::vector<uint64_t> cles;  // NB_TRAITS_CONTEXTE context keys per token
  std::vector<int> nb_cles;
  std::vector<const case_table *> plages;  // the keys' slots, null when absent
  std::vector<int64_t> retenus;  // each token's entry among the words retained, -1 when none
  unsigned long long numero = 0;  // the serial of the model all this was made for, 0 for none
  // The words retained: an open-addressing table of 2 MOTS_RETENUS slots (entry + 1, 0
  // when empty), their bytes, their candidates and their own sums for those candidates
  // only (entry x's from debuts_sommes[x], one per candidate, in their order; every tag's,
  // T of them, for a word of most of the tags as candidates), so that the sums read per
  // token stay few and close together.
  std::vector<uint32_t> cases;
  std::vector<uint64_t> haches;
  std::string octets;
  std::vector<uint32_t> debuts;
  std::vector<double> sommes;
  std::vector<size_t> debuts_sommes;
  std::vector<double> ligne;  // one row of T: a word's own sums before they are kept
  std::vector<std::span<const uint16_t>> candidats_mots;
  std::vector<info_mot> infos_mots;  // each entry's infos_mot
};

// Fills e (n rows of T) with the tokens' scores under m: each row the sum of the token's
// own feature weights in their order, then of its context ones in theirs.
void scores_perceptron(const modele_perceptron &m, const std::string_view *mots, int n, double *e);

// The best tags (0 .. T-1) of the n words (n >= 0, no frame), owned by w and overwritten
// by its next use; the same as viterbi_candidats over scores_perceptron's rows and the
// dictionary's candidates. Reads m only.
const int *decode_perceptron(const modele_perceptron &m, espace_perceptron &w, const std::string_view *mots, int n);

#endif
