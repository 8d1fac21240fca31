// Standard output of the training stage: its progress words and the traces of the
// backward pass and of the emission re-estimation, the same bytes in the same order as
// formatted printing, built and written fast:
// - the trace of a lattice of T rows of N is the same text in every pass but for the
//   values, and almost every value prints "0.000000"; the text with every value
//   "0.000000" is built once (a template) and a pass writes it as it is, but for the rows
//   that hold another value, which are formatted;
// - the trace of the emission re-estimation does not depend on the values at all: it is
//   built once and written as it is;
// - with a writer thread, the caller only hands pieces over; the thread writes them in
//   order to standard output's file descriptor, in large blocks, and lends the pages of
//   the templates (which never change while it lives) to a pipe instead of copying them.
// The type is opaque; the caller owns what sortie_trace_ouvre returns and gives it back
// to sortie_trace_ferme. Allocation failure ends the run through plus_de_memoire.
#ifndef SORTIE_TRACE_H
#define SORTIE_TRACE_H

typedef struct sortie_trace sortie_trace;

// Opens the output. fil = false: every piece is written at once with stdout's stream
// (fwrite), in the calling thread. fil = true: flushes stdout, then a writer thread
// writes every piece to file descriptor 1; until sortie_trace_ferme nothing else may
// write to standard output. Returns the new output.
sortie_trace *sortie_trace_ouvre(bool fil);

// The bytes of texte, as printf("%s", texte) prints them.
void sortie_trace_texte(sortie_trace *s, const char *texte);

// The trace of a backward lattice of T = taille rows of N = nb_cat, given row by row as it
// is computed, rows t = T-1 down to 0 in that order and with no other call of this output
// between them (rows of zeros are held back until a row that prints more, or row 0). The
// true value of a cell is the stored value times 2^e. Prints "beta(%i,%i)=%f " with T-1
// and i for the N cells of row T-1, then "\n"; with i and t for the other rows; no line
// end after the last item. The row may change as soon as this returns. t out of [0, T) or
// N < 1: nothing.
void sortie_trace_ligne_beta(sortie_trace *s, const double *ligne, int e, int t, int taille, int nb_cat);

// The trace of the emission re-estimation: for each category i from 0 to nb_cat - 1, the
// items "(%i,%i)|" with i and t for t = 0 .. taille - 1; no line end. Without a writer
// thread, stdout is flushed after it. s may be null: the trace is then written at once
// through stdout's stream, as by an output opened without a thread.
void sortie_trace_emis(sortie_trace *s, int taille, int nb_cat);

// 0 while every write succeeded, otherwise the errno of the first one that failed (what
// follows it is dropped). Always 0 without a writer thread: stdout's stream keeps the
// error state then.
int sortie_trace_erreur(const sortie_trace *s);

// Waits until every piece handed over so far is written; returns sortie_trace_erreur.
int sortie_trace_vide(sortie_trace *s);

// Waits until every piece is written, stops the writer thread and releases s. Returns
// sortie_trace_erreur at that point.
int sortie_trace_ferme(sortie_trace *s);

#endif
