// Learning a perceptron model (perceptron.h) from tagged sentences: the structured
// perceptron of Collins (2002) over the model's Viterbi paths, with averaged weights.
//
// - Features: those of perceptron.h (the feature set reglage) seen at least seuil_traits
//   times over the learning sentences' tokens (the others are dropped), numbered in order
//   of first appearance; the tags too. The model's lexicon (version 2): every word of the
//   learning sentences with the tags it was seen with and their counts. The word dictionary: the words seen at least seuil_dico times, each with
//   the tags it was seen with; any other word may take the tags that make at least
//   part_libres of the tokens of the words seen fewer times (every tag when there are none).
// - A pass visits the sentences in an order shuffled from the previous pass's (the first
//   from the corpus order) by a generator seeded with graine. The sentences go by batches
//   of `lot`: every sentence of a batch is decoded with the weights as they stand at the
//   batch's start, then the updates are made in the order of the batch, one sentence
//   after the other. Where the decoded tags differ from the gold ones, every feature of a
//   token whose tag is wrong gains 1 for the gold tag and loses 1 for the decoded one, and
//   each differing tag bigram (start and end included) of the gold sequence gains 1 and
//   of the decoded one loses 1. The batch's sentences are decoded on `fils` threads, which
//   changes nothing in the result: the weights depend on the seed and the batch size,
//   never on the number of threads (a batch of 1 is the sequential perceptron).
// - Averaging, the lazy way: beside each weight w, a sum a of c * change over its
//   changes, c being the number of the sentence whose update makes it (1, 2, ...); after
//   N sentences the average over them is (c * w - a) / N, c = N + 1: exact integers
//   until that division.
// - Passes: `passes` when it is positive; otherwise the sentences marked held out are
//   set aside, the model learnt on the others pass after pass (at most passes_max, or
//   until `patience` passes bring no gain), each pass's averaged model scored on the held-out
//   sentences, and the model is then learnt again on all the sentences with the number of
//   passes whose held-out accuracy was the highest (the first of them). With no sentence
//   marked held out, one pass (the journal says so).
#ifndef ENTRAINE_PERCEPTRON_H
#define ENTRAINE_PERCEPTRON_H

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "constantes.h"
#include "phrase_apprise.h"
#include "perceptron.h"

struct phrase_perceptron {
  std::vector<std::string> mots, tags;  // as many of each, at least one
};

struct parametres_perceptron {
  int passes = 0;  // 0: chosen on the held-out sentences
  int passes_max = 15;
  int patience = 3;
  uint64_t graine = 1;
  int seuil_traits = 2;
  int seuil_dico = 20;
  double part_libres = 0;
  int lot = 8;
  int fils = 1;
  // The feature set learnt; version 2's lexicon features of a learning sentence are read
  // from the counts of the other sentences (plis parts, sentence r of the learning ones
  // in part r % plis, its own part left out), so that the weights learn how far a word's
  // count can be trusted as the tagger meets words it has seen. The families chosen on
  // held-out sentences (TRAIT_VOISINS left out: it gained nothing there; the pairs of
  // the word with its neighbours' classes gained together, not each alone). A word seen at
  // least seuil_plis times in all reads its whole counts: its own sentence changes them
  // little, and a share read from part of them would fall on the other side of a
  // boundary of the features' shares now and then, a feature the tagger never reads.
  reglage_traits reglage = {VERSION_TRAITS, TRAIT_LEXIQUE | TRAIT_CLASSE | TRAIT_MINUSCULE | TRAIT_TIRET | TRAIT_CHIFFRES |
                                                TRAIT_PAIRES | TRAIT_PAIRE_AVANT | TRAIT_WORDNET};
  int plis = 10;
  int seuil_plis = 20;
  // TRAIT_WORDNET: the folder of WordNet's index.noun|verb|adj|adv and noun|verb|adj|adv.exc,
  // read by lit_lemmes; "" or a folder it cannot read: the model is learnt without that
  // family (resume_perceptron::wordnet says which).
  std::string wordnet = "/usr/share/wordnet";  // Debian's wordnet-base
  std::string tag_cadre = CATEGORIE_CADRE, debut = DEBUT_PHRASE, fin = FIN_PHRASE;
};

struct resume_perceptron {
  int passes = 0;                   // of the model learnt
  std::vector<double> precisions;   // held-out accuracy after each pass (when chosen)
  size_t phrases = 0, jetons = 0, reservees = 0;
  size_t traits = 0, poids = 0, mots = 0;  // of the model
  size_t lemmes = 0;                       // of its dictionary of lemmas (TRAIT_WORDNET)
  std::string wordnet = "/usr/share/wordnet";  // Debian's wordnet-base                     // why it has none ("" when it has one, or not asked)
};

// The learnt model. reservee (empty, or one flag per sentence) marks the held-out
// sentences; with passes > 0 they are learnt from like the others. No sentence may be
// empty, nor mots and tags differ in size; the frame's tag is never one of the tags.
// journal, when given, receives a line of progress after each pass.
modele_perceptron entraine_perceptron(const std::vector<phrase_perceptron> &phrases, const std::vector<bool> &reservee,
                                      const parametres_perceptron &p, resume_perceptron &resume,
                                      const std::function<void(const std::string &)> &journal = nullptr);

// The model learnt from the sentences of a corpus (entraine's and the Python package's
// rule), sentence s being number numeros[s] of its corpus: the held-out ones
// (phrase_tenue, partage_corpus.h) choose the number of passes when p.passes is 0.
modele_perceptron entraine_perceptron_corpus(const std::vector<phrase_apprise> &phrases,
                                            const std::vector<long> &numeros, const parametres_perceptron &p,
                                            resume_perceptron &resume,
                                            const std::function<void(const std::string &)> &journal = nullptr);

// The same, the counts of the sentences of `lexique_seul` (tagged by a model, say) joining
// the lexicon's and every part's, never learnt from (null: none). Their tags unknown to
// the learning sentences are left out.
modele_perceptron entraine_perceptron(const std::vector<phrase_perceptron> &phrases, const std::vector<bool> &reservee,
                                      const parametres_perceptron &p, resume_perceptron &resume,
                                      const std::vector<phrase_perceptron> *lexique_seul,
                                      const std::function<void(const std::string &)> &journal);

// Adapting to a user's untagged text (sentences of words): self-training, chosen on the
// held-out sentences and never allowed to lose there.
//  - The number of passes is chosen as entraine_perceptron does (p.passes > 0: that number).
//  - With the held-out sentences set aside, the model learnt from the others tags the
//    text, and each way of using the tagged text is learnt and scored on them: its counts
//    in the lexicon only (ADAPTE_LEXIQUE), and its sentences learnt from too
//    (ADAPTE_PHRASES). The way of the highest held-out accuracy is kept when it beats the
//    model without the text (ADAPTE_RIEN otherwise, ties to it).
//  - The model learnt from every sentence then tags the text, and the model is learnt
//    again from every sentence with the text used the kept way.
// Needs held-out sentences (else nothing is adapted).
enum class adaptation { rien, lexique, phrases };
struct resume_adaptation {
  adaptation choisie = adaptation::rien;
  double sans = 0, lexique = 0, phrases = 0;  // held-out accuracies (0 .. 1)
  size_t phrases_texte = 0, jetons_texte = 0;
};
modele_perceptron adapte_perceptron(const std::vector<phrase_perceptron> &phrases, const std::vector<bool> &reservee,
                                    const std::vector<std::vector<std::string>> &texte, const parametres_perceptron &p,
                                    resume_perceptron &resume, resume_adaptation &adapte,
                                    const std::function<void(const std::string &)> &journal = nullptr);

// adapte_perceptron on the sentences of a corpus, held out as entraine_perceptron_corpus
// holds them out.
modele_perceptron adapte_perceptron_corpus(const std::vector<phrase_apprise> &phrases, const std::vector<long> &numeros,
                                          const std::vector<std::vector<std::string>> &texte,
                                          const parametres_perceptron &p, resume_perceptron &resume,
                                          resume_adaptation &adapte,
                                          const std::function<void(const std::string &)> &journal = nullptr);

// The share of the words of the sentences that m tags right (0 when there are none).
double precision_perceptron(const modele_perceptron &m, const std::vector<phrase_perceptron> &phrases);

// Reads the dictionary of lemmas of TRAIT_WORDNET from the WordNet folder into
// lx.lemmes and lx.parts: each word of index.noun|verb|adj|adv (the first field of a line
// not starting with a space; those holding '_', several words, left out) with its parts,
// and each irregular form of noun|verb|adj|adv.exc (a line's first field). Returns "" or
// "cannot open PATH: reason" (an .exc file may be missing).
std::string lit_lemmes(const std::string &dossier, lexique_vu &lx);

// ---- the learning core, on sentences already turned into feature ids ----

struct donnees_perceptron {
  int T = 0;                       // tags
  size_t F = 0;                    // features
  std::vector<uint32_t> phrases;   // S+1: sentence s holds tokens phrases[s] .. phrases[s+1)
  std::vector<uint32_t> debuts;    // N+1: token j's features are ids[debuts[j] .. debuts[j+1])
  std::vector<uint32_t> ids;       // in 0 .. F-1
  std::vector<uint16_t> gold;      // N gold tags
  std::vector<std::span<const uint16_t>> candidats;  // N, each in increasing order, not empty
};

// The weights as they are learnt: w and a for F rows of T feature weights, tw and ta
// for T+1 rows of T+1 transitions; c the number of the next sentence (1 at the start).
struct etat_perceptron {
  int T = 0;
  size_t F = 0;
  std::vector<int32_t> w, tw;
  std::vector<int64_t> a, ta;
  int64_t c = 1;
  void initialise(int T_, size_t F_);
  // The average of weight w, a after c - 1 sentences (c > 1).
  double moyenne(int32_t w_, int64_t a_) const {
    return (static_cast<double>(c) * w_ - static_cast<double>(a_)) / static_cast<double>(c - 1);
  }
};

// One pass over the sentences of d in the order ordre (sentence numbers), as above.
void passe_perceptron(const donnees_perceptron &d, etat_perceptron &e, const std::vector<uint32_t> &ordre, int lot,
                      int fils);

// The tags of every token of d decoded with the averaged weights of e (moyennes) or its
// current ones, on fils threads; returns the number of tokens whose tag is the gold one.
size_t evalue_perceptron(const donnees_perceptron &d, const etat_perceptron &e, bool moyennes, int fils,
                         std::vector<uint16_t> *tags = nullptr);

// The next order: ordre shuffled (Fisher-Yates) by the splitmix64 generator of state *graine.
void melange_ordre(std::vector<uint32_t> &ordre, uint64_t *graine);

#endif
