// Readers of tagged corpora, one sentence at a time:
//   brown   the Brown corpus files (ca01 ... cr09): one sentence per non-blank line,
//           tokens "word/tag" split on the last '/', tags normalised (see normalise_tag);
//   slash   the same layout in any files, tags kept as spelt;
//   tab     "word<TAB>tag" lines, an empty line between sentences;
//   conllu  CoNLL-U: ten tab-separated fields per token line, an empty line between
//           sentences, '#' comment lines; multiword ranges (1-2) and empty nodes (1.1)
//           skipped; the tag from UPOS (field 4) or XPOS (field 5).
// A line ending in CR LF reads as one ending in LF. Words and tags may be of any length;
// they hold no white space and no NUL byte, a word is never "<s>" or "</s>" and a tag
// never "ZTRM" (those mark the sentence boundaries of the data files).
#ifndef FORMATS_CORPUS_H
#define FORMATS_CORPUS_H

#include <string>
#include <string_view>
#include <vector>

#include "lecture.h"

enum class format_corpus { brown, slash, tab, conllu };
enum class colonne_conllu { upos, xpos };

struct jeton_corpus {
  std::string_view mot;  // a view into the reader's contents
  std::string tag;
};

// One corpus file held in memory, and how far it has been read.
struct lecteur_corpus {
  format_corpus format;
  colonne_conllu colonne;
  std::string chemin;   // as named in messages
  std::string contenu;  // the whole file
  size_t pos = 0;       // start of the next line
  long ligne = 0;       // number of the last line read
};

// Parses a format name ("brown", "slash", "tab", "conllu"); false for any other name.
bool lit_nom_format(std::string_view nom, format_corpus &format);

// Every reader returns its errors as values (erreur_donnees, lecture.h): a status (1 for a
// corpus that cannot be read, 2 for a malformed line) and a message without a program's
// name, which the caller prints ("prepare_corpus: MESSAGE"); none ends the process.

// Fills noms with the files of a corpus, in name order: CORPUS itself when it is a file;
// in a folder, the files the format reads (brown: ca01 ... cr09; conllu: *.conllu; slash
// and tab: every file whose name does not start with '.'), other kinds of entries (a
// folder) left out. Status 1 when CORPUS cannot be read, when a name the format reads
// cannot be followed (a dangling link) or when the folder holds no such file (noms then
// empty).
erreur_donnees fichiers_corpus(const std::string &corpus, format_corpus format, std::vector<std::string> &noms);

// Makes lec a reader of the whole file at chemin, or of the file up to its first NUL
// byte included (that line is refused when it is read); status 1 when it cannot be read.
erreur_donnees ouvre_corpus(const std::string &chemin, format_corpus format, colonne_conllu colonne,
                            lecteur_corpus &lec);

// Fills phrase with the tokens of the next sentence (at least one; the boundaries are not
// included) and returns true; returns false at the end of the file (e empty) or at a
// malformed line (e: status 2, "PATH:LINE: what is wrong", a line holding a NUL byte
// quoted up to it). The words are views into lec.contenu.
bool phrase_suivante(lecteur_corpus &lec, std::vector<jeton_corpus> &phrase, erreur_donnees &e);

// Brown tag normalisation: uppercase; drop a leading "FW-"; drop trailing "-TL", "-HL",
// "-NC" as long as one is there; cut a compound before its first '+'.
std::string normalise_tag(std::string_view brut);

#endif
