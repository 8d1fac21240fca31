// The one split of a tagged corpus's sentences that keeps every score honest. Sentence k
// is counted from 0 over every sentence of the corpus's files, taken in name order.
#ifndef PARTAGE_CORPUS_H
#define PARTAGE_CORPUS_H

// A test sentence: never counted nor learnt from, only tagged and scored.
inline bool phrase_de_test(long k) { return k % 10 == 9; }

// A held-out sentence of the counted ones: parameters (passes, weights, features) are
// chosen on these, and learnt from only once they are chosen.
inline bool phrase_tenue(long k) { return k % 10 == 8; }

// A sentence of the counted corpus: the held-out ones and the learnt ones.
inline bool phrase_comptee(long k) { return !phrase_de_test(k); }

#endif
