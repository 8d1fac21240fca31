// Readers of the data files: the fields of the lexicon and the tag-bigram file, the lines
// of the tag set, the tokens of the texts; each knows its file's path and line for
// messages. Depends on the C and C++ standard libraries and on memoire (which uses the
// C library and the C++ library's new handler).
//
// A data error never ends the process here: the reader throws it as an erreur_donnees
// (below), having released what it held but its FILE (the caller's). The makers of the
// model library catch it and return it as a value (modele.h); an executable that calls
// the readers itself catches it and prints it (affiche_erreur_donnees), which gives the
// program's message and status.
#ifndef LECTURE_H
#define LECTURE_H

#include <cstddef>
#include <cstdio>
#include <string>

// A data error as a value (also what the readers and the size checks throw), ready to be
// printed as the program prints it: sortie on standard output (may be empty), then
// message and a line feed on standard error.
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

// Throws erreur_donnee(message).
[[noreturn]] void leve_erreur_donnee(const std::string &message);

// ASCII whitespace, as "%s" skips it in the C locale: what separates fields and tokens.
inline bool est_blanc(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reader of a data file that knows the line of each byte. Every read error is thrown:
// "PATH: read error: <system's description>", status 255; it is never taken for the end
// of the file.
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
// a last line without a line feed. A NUL byte is thrown as soon as it is read, before
// the rest of the line: "PATH:LINE: quoi_nul \"line up to the byte\"", status 255.
char *lit_ligne(lecteur_champs *lec, size_t *longueur, const char *quoi_nul);

// Reads the next entry. Returns true with *e filled, false at the end of the file
// when no entry has begun. A bad count, a field holding a NUL byte (refused at that
// byte) or a file ending inside an entry is thrown: "PATH:LINE: what is wrong
// \"text\"", status 255.
bool lit_entree(lecteur_champs *lec, entree_comptee *e);

// One entry as lit_entree reads it, its fields kept in strings that the next read
// overwrites: a reader that keeps few of them allocates nothing per entry.
struct entree_vue {
  int cpt;
  std::string champs[2];  // the fields, of any bytes but NUL
  long long lignes[2];
};

// lit_entree into *e: the same entries, the same errors thrown.
bool lit_entree_vue(lecteur_champs *lec, entree_vue *e);

// Throws the error of every data file that cannot be opened: message on standard output,
// then "fopen: <description of errno as it was at the call>" as perror("fopen") prints
// it, status 255 (the program's exit(-1)).
[[noreturn]] void echec_ouverture(const char *message);

// Opens a model file for reading; when it cannot be opened throws through
// echec_ouverture with "Imposible d'ouvrir PATH\n".
FILE *ouvre_fichier_modele(const char *chemin);

// The one whole-file reader: the bytes of the file at chemin into *contenu, up to its
// end, or up to its first NUL byte included when jusqu_au_nul (an endless /dev/zero is
// then not read on). Returns 0, or the errno of the failure; *ouvert tells whether the
// file could be opened (false: the open failed, true: a read failed).
int lit_fichier_entier(const char *chemin, std::string *contenu, bool jusqu_au_nul, bool *ouvert);

// s with each NUL byte written as the two characters \0, for messages.
std::string texte_visible(const std::string &s);

// Throws the error of a read of lec's file that failed with errno: "PATH: read error:
// <description of errno>", status 255.
[[noreturn]] void erreur_lecture(const lecteur_champs *lec);

// Throws "PATH:LINE: quoi \"texte\"", status 255.
[[noreturn]] void erreur_entree(const lecteur_champs *lec, long long ligne, const char *quoi, const char *texte);

#endif
