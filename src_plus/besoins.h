// What the run's large tables and lattices need, checked against what the machine can
// give before they are allocated: a run that cannot be held is refused at once with a
// clear message instead of failing late (or being killed) when memory runs out.
#ifndef BESOINS_H
#define BESOINS_H

// The tables and lattices whose size grows with the number of categories.
typedef enum {
  TABLE_TRANSITIONS,     // the tag-bigram table and the initial distribution
  TABLE_EMISSIONS,       // the lexicon's rows; taille = number of words
  TREILLIS_APPRENTISSAGE,  // the training lattices but the rows of ro; taille = tokens of the training text
  TREILLIS_DECODAGE      // the decoder's lattices delta and psi and its path; taille = tokens of
                         // the sentence. The workspace also holds T x N ints of emitting codes
                         // and 3 x T pointers or ints, which this count leaves out: it takes
                         // about 4/3 of what is counted (the count is kept as the program's
                         // refusals and messages are)
} table_run;

// Bytes the table takes for nb_cat categories and taille items (see table_run).
double octets_necessaires(table_run table, long long taille, long long nb_cat);

// Bytes the process can hold: the physical memory, or the address-space limit
// (RLIMIT_AS) when it is lower.
double octets_disponibles();

// Returns when the table fits in octets_disponibles(); otherwise throws (erreur_donnees,
// lecture.h) "PATH: N categories need X GB for <the table>, more than the Y GB this
// machine can give", status 255.
void verifie_besoin(const char *chemin, table_run table, long long taille, long long nb_cat);

// The same check and error for a need already counted: besoin bytes for the table.
void verifie_octets(const char *chemin, table_run table, long long taille, long long nb_cat, double besoin);

#endif
