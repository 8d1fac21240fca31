// Learning an hmm2 model (hmm2.h) from tagged sentences, in the manner of TnT:
//  - counts of tags (unigrams, bigrams, trigrams over each sentence framed by the frame
//    twice before and once after it), of (word, tag) pairs, and of suffixes of the rare
//    words (seen at most seuil_rares times) per word class;
//  - transitions log(l1 P(c) + l2 P(c | b) + l3 P(c | a, b)) from relative frequencies,
//    P(c) over the predicted places (every word and the end), P(c | b) and P(c | a, b)
//    over the places that follow b and (a, b); a context never seen gives 0;
//  - the weights l1, l2, l3 by deleted interpolation: each trigram (a, b, c) seen
//    f(a,b,c) times adds f(a,b,c) to the weight of the largest of
//      (f(a,b,c) - 1) / (f(a,b) - 1),  (f(b,c) - 1) / (f(b) - 1),  (f(c) - 1) / (T - 1)
//    (each 0 when its denominator is 0; f(a,b) and f(b) the context counts, T the
//    predicted places), ties going to the higher order; then the three are normalised;
//  - emissions log(f(w,t) / f(t)), f(t) over word tokens;
//  - per class, P(tag | class) over its rare-word tokens (the word-token distribution
//    when it has none), theta the standard deviation of that distribution's N values
//    (divided by N - 1), and log P(t) over all word tokens.
#ifndef ENTRAINE_HMM2_H
#define ENTRAINE_HMM2_H

#include <string>
#include <vector>

#include "fichier_modele.h"
#include "hmm2.h"
#include "phrase_apprise.h"


// The tag counts of framed sentences, as learning and re-estimation use them: s = N + 1
// states (the frame is N), f(a, b, c) at (a s + b) s + c in tri, and the sums drawn from
// it, each over the cells in increasing order: f(c) (uni), f(b, c) (bi at b s + c), f(b)
// (ctx1, the sum of f(b, c) over c), f(a, b) (ctx2 at a s + b), and the places in all.
struct comptes_tags {
  size_t s = 0;
  std::vector<double> tri, uni, bi, ctx1, ctx2;
  double places = 0.0;
};

// The trigram counts tri (s^3 values, taken over) with their sums.
comptes_tags sommes_tags(size_t s, std::vector<double> tri);

// The transitions log(l[0] P(c) + l[1] P(c | b) + l[2] P(c | a, b)) of the counts c:
// P(c) = f(c) / places, P(c | b) = f(b, c) / f(b), P(c | a, b) = f(a, b, c) / f(a, b),
// a context never seen giving 0 (and a cell of no term -inf); s^3 values at
// (a s + b) s + c.
std::vector<double> transitions_interpolees(const comptes_tags &c, const double l[3]);

struct resume_hmm2 {
  size_t phrases = 0, jetons = 0, tags = 0, mots = 0, suffixes = 0;
  double lambdas[3] = {0, 0, 0};
};

// The model file's sections for a model learnt from the sentences (each of at least one
// token; no tag may be "" ). Tags are numbered in order of first appearance, words too.
// Fills resume with what was learnt.
std::vector<section_modele> entraine_hmm2(const std::vector<phrase_apprise> &phrases, const parametres_hmm2 &p,
                                          resume_hmm2 &resume);

// A model learnt and loaded in memory, as a tagger reads it from its file (the tuning
// tools and the tests). Returns "" or the loader's message.
struct modele_en_memoire {
  fichier_modele fichier;
  modele_hmm2 modele;
};
std::string charge_en_memoire(const std::vector<section_modele> &sections, modele_en_memoire &m);

#endif
