// The second-order hidden Markov model "hmm2": tags as states, each tag conditioned on
// the two before it; words emitted by tags; unknown words guessed from their suffix.
//
// Tags are numbered 0 .. N-1; number N is the frame: the context before a sentence's
// first word (both previous tags) and the end of the sentence (the tag after its last
// word). No word is ever given the frame.
//
// Word classes, for the guesser of unknown words: a word holding an ASCII digit is of
// class CHIFFRE; else one starting with an ASCII capital is of class MAJUSCULE, or
// INITIALE when it is the sentence's first word (and the model keeps them apart); else
// one holding no ASCII letter is of class SIGNE; else one holding a '-' is of class TRAIT
// (when the model keeps them apart); else MINUSCULE.
#ifndef HMM2_H
#define HMM2_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fichier_modele.h"
#include "table_mots.h"

inline constexpr size_t LONGUEUR_CLEF_MAX = 255;  // longest suffix ever used, in bytes
inline constexpr const char *TYPE_HMM2 = "hmm2";  // the kind in the model file's header
inline constexpr size_t NB_TAGS_MAX = 1000;        // (N+1)^3 transitions: 8 GB at most

enum classe_mot : uint32_t { MINUSCULE = 0, MAJUSCULE = 1, INITIALE = 2, CHIFFRE = 3, SIGNE = 4, TRAIT = 5, NB_CLASSES = 6 };

// The defaults are those chosen on held-out sentences of the Brown corpus's training part
// (bench/reglage_hmm2).
struct parametres_hmm2 {
  uint32_t seuil_rares = 5;        // words seen at most this often feed the suffix guesser
  uint32_t longueur_suffixe = 6;   // longest suffix used, in bytes
  bool initiale_a_part = false;    // a sentence's first word has a guesser of its own
  bool trait_a_part = true;        // so has a lowercase word holding a hyphen
  bool minuscule_partout = true;   // any capitalised unknown word, not only a sentence's
                                   // first, may take its lowercase form's entries
  double faisceau = 1000.0;        // decoding drops a path scoring below the best / faisceau
  double coupe_inconnus = 1e-4;    // an unknown word keeps the tags guessed above best * coupe
  double facteur_theta = 20.0;     // the abstraction weight is theta times this
  // Model files written before these three settings existed load with them off (false, 0).
  bool forme_chiffres = true;      // a word holding a digit is guessed from its shape
  double poids_minuscule = 0.5;    // a sentence's first capitalised word: its lowercase
                                   // form's guess mixed in with this weight
  double poids_element = 0.25;     // a hyphenated word: its last element's lexicon tags
                                   // mixed in with this weight
};

// The class of word w, first word of its sentence or not, under p's settings.
classe_mot classe_de(std::string_view w, bool premier, const parametres_hmm2 &p);

// A model held in memory: views into the model file's bytes (or into the trainer's
// arrays), shared read-only by any number of decoders.
struct modele_hmm2 {
  uint32_t nb_tags = 0;  // N
  parametres_hmm2 parametres;
  double lambdas[3] = {0, 0, 0};  // interpolation weights of the uni-, bi- and trigram terms
  std::vector<std::string> tags;   // N names
  std::vector<const char *> noms;  // the same as C strings, for writers
  // log P(c | a, b) at [(a (N+1) + b) (N+1) + c], tags and the frame: (N+1)^3 values.
  std::span<const double> transitions;
  vue_table_mots mots;  // the lexicon's words, ids 0 .. W-1
  // Word w's tags are emis_tags[emis_debuts[w] .. emis_debuts[w+1]) in increasing order,
  // with log P(w | tag) in emis_logp at the same places.
  std::span<const uint32_t> emis_debuts, emis_tags;
  std::span<const double> emis_logp;
  // Suffix guesser: keys are a class byte followed by a suffix of 1 .. longueur bytes; node
  // s counts suf_comptes[k] rare-word tokens of tag suf_tags[k] for k in
  // [suf_debuts[s], suf_debuts[s+1]), suf_totaux[s] in all.
  vue_table_mots suffixes;
  std::span<const uint32_t> suf_debuts, suf_tags, suf_comptes, suf_totaux;
  // Per class: P(tag | class) over its rare-word tokens (NB_CLASSES rows of N), the
  // abstraction weight theta, and log P(tag) over all word tokens (N values), the prior
  // an unknown word's guess is divided by.
  std::span<const double> base_classes, thetas, log_prior;
};

// The bytes of the model file's section "parametres": the tag count, p's settings and the
// interpolation weights (read back by lit_modele_hmm2, by the same schema).
std::string octets_parametres_hmm2(uint32_t nb_tags, const parametres_hmm2 &p, const double lambdas[3]);

// Fills m's views from the model file f (kind "hmm2"), every table checked: "" on success,
// else "PATH: damaged hmm2 model: what is wrong". m views f's memory: f must outlive it.
std::string lit_modele_hmm2(const fichier_modele &f, modele_hmm2 &m);

// The bytes whose suffixes key the guesser for a word of class c: the word itself, or,
// for CHIFFRE when forme_chiffres, its shape: '^' then the word with each run of digits
// written as one '0' ("$1,250" gives "^$0,0", "1960's" "^0's"). Returns a view of w or of
// tampon.
std::string_view forme_devinette(std::string_view w, classe_mot c, const parametres_hmm2 &p, std::string &tampon);

// The guesser's distribution P(tag | word) for an unknown word of class c: successive
// abstraction from P(tag | class) through the suffixes of 1, 2, ... bytes of the word's
// forme_devinette, as long as the model knows them, each step
// p = (P^(tag | suffix) + theta p) / (1 + theta) with theta the class's weight times
// facteur_theta. Fills p (N values).
void devine(const modele_hmm2 &m, std::string_view w, classe_mot c, std::vector<double> &p);

// The distribution an unknown word w is decoded with (first word of its sentence or not):
// devine's, then
//  - for a hyphenated word of class TRAIT whose part after its last '-' is a word e of
//    the lexicon: p = (1 - poids_element) p + poids_element P(tag | e), with
//    P(tag | e) = P(e | tag) P(tag) / sum over e's tags of P(e | tag) P(tag) (each term
//    exp(log P(e | tag) + log P(tag)), summed in tag order);
//  - for a sentence's first word starting with an ASCII capital:
//    p = (1 - poids_minuscule) p + poids_minuscule q, q this distribution for the word
//    with its first letter in lowercase, not first.
// Fills p (N values); q is scratch.
void distribution_inconnu(const modele_hmm2 &m, std::string_view w, bool premier, std::vector<double> &p,
                          std::vector<double> &q);

// The emission candidates of one token: n tags in increasing order and their log scores,
// viewing the model's lexicon or the candidates' own arrays.
struct candidats {
  const uint32_t *tags = nullptr;
  const double *scores = nullptr;
  size_t n = 0;
  std::vector<uint32_t> tags_propres;  // a guess's tags, or a caller's
  std::vector<double> scores_propres;
  // Views the own arrays.
  void propres() {
    tags = tags_propres.data();
    scores = scores_propres.data();
    n = tags_propres.size();
  }
  int64_t entree = -1;  // the lexicon word whose entries they view, -1 for guessed tags
};

// A decoder's memory, kept from one sentence to the next: the lattice rows, the
// candidates and the guesser's rows, grown to the longest sentence and the most
// candidates met and never shrunk. Decoding still allocates for some unknown words: the
// guesser's key of a long word of digits and the lowercase form and distribution of a
// sentence's first capitalised word are made anew each time.
struct espace_hmm2 {
  std::vector<candidats> cand;            // per token
  std::vector<std::vector<double>> delta;   // per token: |C(i-1)| rows of |C(i)|
  std::vector<std::vector<uint32_t>> retour;  // the same shape: index into C(i-2)
  std::vector<double> devine, devine_minuscule;
  std::vector<std::string> minuscule;
  std::vector<uint32_t> sortie;
};

// The candidates of token i of a sentence (0-based, premier when i == 0): a known word's
// lexicon tags with log P(w | t); a capitalised word that the lexicon lacks takes the
// entries of its lowercase form when it holds them (a sentence's first word only, unless
// minuscule_partout); any other unknown
// word the tags of its distribution_inconnu with log(P(t | w) / P(t)), keeping those at
// least coupe times the best (all of them, coupe 0, for an unpruned decode).
void candidats_de(const modele_hmm2 &m, std::string_view w, bool premier, double coupe, espace_hmm2 &e,
                  candidats &c);

// Decodes a sentence of n >= 1 words: the best tag sequence under the model, the frame
// before and after it. Scores add in log space as ((delta + transition) + emission), the
// end transition last; paths below the position's best minus log(faisceau) are dropped
// (faisceau 0: none). Ties go to the previous tag that comes first in the candidates
// (the smallest tag number), and at the end to the first (previous, last) pair in that
// order. A word that no transition reaches (a model whose interpolation gives some
// transitions probability 0) is scored by the paths before it and its emissions alone,
// and so is the end. Returns n tag numbers, in e's memory (valid until the next call).
const uint32_t *decode_hmm2(const modele_hmm2 &m, const std::string_view *mots, size_t n, espace_hmm2 &e);

// The same with the candidates of each word given (decoder tests, search-error counts).
const uint32_t *decode_candidats(const modele_hmm2 &m, size_t n, double faisceau, espace_hmm2 &e);

#endif
