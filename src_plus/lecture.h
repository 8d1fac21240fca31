// Readers of the data files: the fields of the lexicon and the tag-bigram file, the lines
// of the tag set, the tokens of the texts; each knows its file's path and line for
// messages. Depends on the C and C++ standard libraries and on memoire (which only
// uses the C library).
#ifndef LECTURE_H
#define LECTURE_H

#include <cstddef>
#include <cstdio>
#include <string>

// A data error as a value, ready to be printed as the program prints it: sortie on
// standard output (may be empty), then message and a line feed on standard error.
struct erreur_donnees {
  int statut = 0;       // the exit status that goes with it; 0: no error
  std::string sortie;   // e.g. "Imposible d'ouvrir PATH\n"
  std::string message;  // e.g. "PATH:LINE: what is wrong \"text\"", "fopen: <reason>"
  explicit operator bool() const { return statut != 0; }
};

// An error of status 255 with message for standard error and nothing for standard output.
erreur_donnees erreur_donnee(const std::string &message);

// Prints e (standard output flushed first, then standard error) and returns its status.
int affiche_erreur_donnees(const erreur_donnees &e);

// Every error of a reader writes its message, then ends the process with its status
// through the ending installed here: exit when none is. A test or a fuzz target may
// install one that throws (it must not return) and catch the reader's error in-process;
// the reader has then released what it held, its FILE excepted (the caller's).
typedef void (*fin_erreur_lecture)(int statut);

// Installs fin (null for exit) and returns the ending installed before.
fin_erreur_lecture installe_fin_erreur_lecture(fin_erreur_lecture fin);

// ASCII whitespace, as "%s" skips it in the C locale: what separates fields and tokens.
inline bool est_blanc(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reader of a data file that knows the line of each byte. Every read error ends the
// process: "PATH: read error: <system's description>" on standard error (standard
// output flushed first), exit status 255; it is never taken for the end of the file.
typedef struct {
  FILE *fic;
  const char *chemin;  // the path as opened, for messages
  long long ligne;     // 1-based line of the next byte to read
} lecteur_champs;

// One "count field field" entry of the lexicon or of the tag-bigram file.
typedef struct {
  int cpt;             // a whole, non-negative count as "%i" reads it
  char *champs[2];     // heap strings of any length, owned by the caller
  long long lignes[2];  // line of each field
} entree_comptee;

// Next maximal run of bytes that are not ASCII whitespace, NUL bytes included, in a new
// heap string (caller frees); *longueur (when not null) receives its length in bytes.
// Null at the end of the file. No length limit.
char *lit_mot(lecteur_champs *lec, size_t *longueur);

// Next line without its line feed and without a carriage return that ends it, in a new
// heap string (caller frees), *longueur its length. Null at the end of the file, and for
// a last line without a line feed. A NUL byte ends the process when it is read, before
// the rest of the line: "PATH:LINE: quoi_nul \"line up to the byte\"", status 255.
char *lit_ligne(lecteur_champs *lec, size_t *longueur, const char *quoi_nul);

// Reads the next entry. Returns true with *e filled, false at the end of the file
// when no entry has begun. A bad count, a field holding a NUL byte (refused at that
// byte) or a file ending inside an entry ends the process: "PATH:LINE: what is wrong
// \"text\"" on standard error, exit status 255.
bool lit_entree(lecteur_champs *lec, entree_comptee *e);

// Prints message on standard output, flushes it, then perror("fopen") with errno as it
// was at the call, and exits(-1): the end of every data file that cannot be opened.
[[noreturn]] void echec_ouverture(const char *message);

// Opens a model file for reading; when it cannot be opened ends through
// echec_ouverture with "Imposible d'ouvrir PATH\n".
FILE *ouvre_fichier_modele(const char *chemin);

// s with each NUL byte written as the two characters \0, for messages.
std::string texte_visible(const std::string &s);

// Ends the process for a read of lec's file that failed with errno: "PATH: read error:
// <description of errno>" on standard error (standard output flushed first), status 255.
[[noreturn]] void erreur_lecture(const lecteur_champs *lec);

// Ends the process with "PATH:LINE: quoi \"texte\"" on standard error (standard output
// flushed first), status 255.
[[noreturn]] void erreur_entree(const lecteur_champs *lec, long long ligne, const char *quoi, const char *texte);

#endif
