// Re-estimation of an hmm2 model (hmm2.h) on untagged text that never makes it worse:
// constrained MAP-EM started from the model learnt on tagged sentences.
//  - Known words keep the tags their lexicon gives them (candidats_de); the guesser of
//    unknown words and the interpolation weights stay those of the supervised model.
//  - Counts: tag trigrams over each framed sentence (frame twice before, once after),
//    per lexicon entry (word, tag), per tag over word tokens. A pass's counts are
//    poids x the supervised counts + the expected counts of the text under the model of
//    the pass before (forward-backward over the lattice, marginales_hmm2.h); from them
//    the transitions log(l1 P(c) + l2 P(c | b) + l3 P(c | a, b)) and the emissions
//    log(f(w, t) / f(t)) as the supervised trainer computes them (entraine_hmm2.h);
//    every other section of the model file is kept. The text's words that the lexicon
//    lacks join it, each with the tags that hold at least PART_NOUVEAUX of its expected count,
//    and are known words from the next pass on (so memory grows with the text's
//    vocabulary, not its length).
//  - Held-out tagged sentences score each pass; the passes stop when one lowers the
//    held-out accuracy (or after a number of passes), and the best pass is kept, the
//    supervised model being pass 0.
//  - The text is read in blocks of whole pieces, a piece being a fixed number of
//    sentences (phrases_par_morceau, a setting: the order of the sums depends on it);
//    the pieces' expected counts are computed over the cores, each piece's sentences in
//    order, and summed in piece order, so that the result depends neither on the number
//    of cores nor on the blocks, and the memory not on the text's length.
#ifndef REESTIME_HMM2_H
#define REESTIME_HMM2_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "entraine_hmm2.h"
#include "marginales_hmm2.h"

// The share of a new word's expected count a tag needs to join its entries: chosen on
// held-out sentences (with 5 % of the Brown sentences tagged: 94.28 % held-out accuracy
// against 94.19 % at 0.1 and 93.59 % at 0.3; the same at 1 %, when it was chosen).
inline constexpr double PART_NOUVEAUX = 0.01;

// Counts of a model's events, as doubles: see above. s = N + 1 (the frame is tag N).
struct comptes_hmm2 {
  size_t s = 0;
  std::vector<double> tri;      // s^3, (a, b, c) at (a s + b) s + c
  std::vector<double> entrees;  // per lexicon entry k of emis_tags
  // The words the lexicon lacks (their tags guessed): per word, (tag, count) pairs.
  std::map<std::string, std::vector<std::pair<uint32_t, double>>, std::less<>> nouveaux;
  std::vector<double> par_tag;  // N, over word tokens
  double log_vraisemblance = 0.0;  // sum of log Z over the sentences counted (expected counts)
  long phrases = 0, jetons = 0;
  // All counts 0, shaped for m.
  void vide(const modele_hmm2 &m);
  // Adds o's counts, cell by cell.
  void ajoute(const comptes_hmm2 &o);
};

// Adds the counts of one tagged sentence: tags[i] is the model's number of the tag of
// mots[i]; each word must have its tag among its lexicon entries (else its emission is
// left out).
void compte_phrase_etiquetee(const modele_hmm2 &m, const std::string_view *mots, const uint32_t *tags, size_t n,
                             comptes_hmm2 &c);

// Adds the expected counts of one untagged sentence of n >= 1 words under m, and its
// log Z to log_vraisemblance (a sentence without a path of finite score adds nothing).
void compte_phrase_attendue(const modele_hmm2 &m, const std::string_view *mots, size_t n, espace_marginales_hmm2 &e,
                            comptes_hmm2 &c);

// The same over the candidates already in e.hmm.cand[0 .. n) (tests).
void compte_candidats_attendus(const modele_hmm2 &m, const std::string_view *mots, size_t n,
                               espace_marginales_hmm2 &e, comptes_hmm2 &c);

// The sections of the re-estimated model: those of base (the supervised model's) with
// the transitions, the lexicon and the emissions recomputed from poids x supervises +
// attendus. mb is base loaded (its interpolation weights, its lexicon, to which
// supervises is shaped); mc the model attendus were counted under (base's words first,
// with the same entries, then the words an earlier pass added).
std::vector<section_modele> sections_reestimees(const std::vector<section_modele> &base, const modele_hmm2 &mb,
                                                const modele_hmm2 &mc, const comptes_hmm2 &supervises, double poids,
                                                const comptes_hmm2 &attendus);

// The untagged text: tokens separated by white space; a sentence ends at a line end or
// at "</s>"; "<s>" is ignored. Read in bounded memory whatever its shape: a token is cut
// every MAX_MORCEAU bytes, a sentence once it holds MAX_JETONS_PHRASE tokens or
// MAX_OCTETS_PHRASE bytes (decoupe.h's bounds; coupures counts those cuts).
// lit_phrases_texte reads at most max_phrases sentences into phrases (cleared first), and
// stops sooner after a whole number of groups of par_groupe sentences once they hold
// octets_max bytes or more; false when the text had none left. A read that fails ends
// the text and is kept in erreur ("cannot read NAME: reason"), never taken for its end;
// memory that runs out is operator new's failure.
struct lecteur_texte {
  FILE *f = nullptr;
  std::string nom;
  bool fini = false;
  std::string erreur;
  uint64_t coupures = 0;
  // What was read and not yet handed out.
  std::vector<char> tampon;
  size_t pos = 0, fin = 0;
  std::string mot;                    // the token being read
  std::vector<std::string> courante;  // the sentence being read
  size_t octets_courante = 0;         // its bytes
};
bool lit_phrases_texte(lecteur_texte &l, size_t max_phrases, std::vector<std::vector<std::string>> &phrases,
                       size_t octets_max = SIZE_MAX, size_t par_groupe = 1);

// The bytes a block of sentences of the text holds at most, besides one group over it.
inline constexpr size_t OCTETS_BLOC_TEXTE = size_t{64} << 20;

struct reglage_reestimation {
  std::vector<double> poids = {0.25, 1.0, 4.0};  // weights of the supervised counts tried
  int passes_max = 10;
  size_t phrases_par_morceau = 256;  // a piece of the E-step
  size_t phrases_par_bloc = 16384;   // sentences held at once (rounded down to whole pieces)
  int fils = 0;                      // threads, 0 for every core the process may use
};

// What each pass gave.
struct passe_reestimation {
  int passe = 0;        // 0 for the supervised model
  double poids = 0.0;   // the weight of its supervised counts
  double precision = 0.0;  // held-out accuracy, 0 .. 1
  double log_vraisemblance = 0.0;  // sum of log Z of the text under the model the pass started from
  double secondes = 0.0;
};

// The held-out accuracy of a model: the share of words of the sentences given their tag.
double precision_tenue(const modele_hmm2 &m, const std::vector<phrase_apprise> &tenues);

// The rule of the passes: precision0 is pass 0's held-out accuracy; pass k >= 1 is run
// by passe(k), which returns its accuracy. The passes stop after the first one whose
// accuracy is below the pass before, or after passes_max. Calls retiens(k) when pass k
// beats every pass before it (pass 0 included). Returns the best pass, the earliest
// among equal ones (0 when none beat the supervised model).
int meilleure_passe(double precision0, int passes_max, const std::function<double(int)> &passe,
                    const std::function<void(int)> &retiens);

// Runs the re-estimation from the supervised model (sections base, loaded as m) learnt
// from apprises, on the text at chemin_texte, scored on tenues. Pass 1 is run from the
// supervised model with each weight of r.poids (one E-step for them all); the best
// (ties to the first) is pass 1's and the weight of the passes after it. Calls rapport
// after each model scored. Returns the sections of the best pass (base itself when no
// pass beat it); on a text that cannot be read, or a model that cannot be loaded, the
// sections are empty and *erreur says why.
std::vector<section_modele> reestime_hmm2(const std::vector<section_modele> &base, const modele_hmm2 &m,
                                          const std::vector<phrase_apprise> &apprises,
                                          const std::vector<phrase_apprise> &tenues, const std::string &chemin_texte,
                                          const reglage_reestimation &r,
                                          const std::function<void(const passe_reestimation &)> &rapport,
                                          std::string *erreur);

// The same with the settings already chosen (by reestime_hmm2 on held-out sentences),
// nothing held out: exactly `passes` passes (>= 1) from the supervised model with the
// weight poids, so that the model learnt from every sentence is re-estimated as the one
// that chose them was. Calls rapport after each pass (precision 0: nothing is scored).
// Returns the last pass's sections; empty, *erreur saying why, as reestime_hmm2.
std::vector<section_modele> reestime_hmm2_choisi(const std::vector<section_modele> &base, const modele_hmm2 &m,
                                                 const std::vector<phrase_apprise> &apprises,
                                                 const std::string &chemin_texte, double poids, int passes,
                                                 const reglage_reestimation &r,
                                                 const std::function<void(const passe_reestimation &)> &rapport,
                                                 std::string *erreur);

#endif
