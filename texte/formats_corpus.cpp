/*
 * Lists the files of a tagged corpus and reads each one sentence by sentence, turning malformed
 * input into an error value. A caller gets the file list from fichiers_corpus, loads one file with
 * ouvre_corpus, then calls phrase_suivante until it returns false. Each call takes lines from the
 * loaded contents, hands them to the parser of the chosen format, and every token passes through
 * the same checks in ajoute_jeton. The reader's position and line number carry over between calls,
 * and words are views into its contents, so the reader must stay unchanged while a sentence is in
 * use.
 */
#include "formats_corpus.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "citation.h"
#include "constantes.h"
#include "lecture.h"

static const std::string_view DEBUT = DEBUT_PHRASE;
static const std::string_view FIN = FIN_PHRASE;
static const std::string_view TAG_BORNE = CATEGORIE_CADRE;

static erreur_donnees erreur(int statut, const std::string &message) {
  erreur_donnees e;
  e.statut = statut;
  e.message = message;
  return e;
}

// The size test comes first because the subtraction would wrap on a string shorter than the
// ending.
static bool finit_par(std::string_view s, std::string_view fin) {
  return s.size() >= fin.size() && s.substr(s.size() - fin.size()) == fin;
}

// On an unknown name, format keeps the value it had. Names match exactly, so "Brown" is refused.
bool lit_nom_format(std::string_view nom, format_corpus &format) {
  static const struct {
    std::string_view nom;
    format_corpus format;
  } noms[] = {{"brown", format_corpus::brown},
              {"slash", format_corpus::slash},
              {"tab", format_corpus::tab},
              {"conllu", format_corpus::conllu}};
  for (const auto &n : noms)
    if (n.nom == nom) {
      format = n.format;
      return true;
    }
  return false;
}

// Brown corpus files are named c, a letter, two digits (ca01 ... cr09).
static bool est_fichier_brown(std::string_view nom) {
  // The length test guards the four indexings and also rules out longer names: ca01 passes,
  // ca01.txt and CA01 do not.
  return nom.size() == 4 && nom[0] == 'c' && nom[1] >= 'a' && nom[1] <= 'z' && nom[2] >= '0' && nom[2] <= '9' &&
         nom[3] >= '0' && nom[3] <= '9';
}

static bool format_lit(format_corpus format, std::string_view nom) {
  switch (format) {
    case format_corpus::brown:
      return est_fichier_brown(nom);
    case format_corpus::conllu:
      // The dot test refuses a file named just ".conllu", which does end in the suffix.
      return finit_par(nom, ".conllu") && nom[0] != '.';
    default:
      return nom[0] != '.';
  }
}

erreur_donnees fichiers_corpus(const std::string &corpus, format_corpus format, std::vector<std::string> &noms) {
  noms.clear();
  struct stat s;
  if (stat(corpus.c_str(), &s) != 0)
    return erreur(1, "cannot open the corpus folder or file " + corpus + ": " + strerror(errno));
  // A path that is not a folder is taken as it stands: its name is not held to the format's
  // pattern.
  if (!S_ISDIR(s.st_mode)) {
    noms.push_back(corpus);
    return {};
  }
  DIR *d = opendir(corpus.c_str());
  if (d == nullptr) return erreur(1, "cannot open the corpus folder " + corpus + ": " + strerror(errno));
  while (dirent *e = readdir(d)) {
    if (!format_lit(format, e->d_name)) continue;
    std::string chemin = corpus + "/" + e->d_name;
    // stat follows links, so a link to a regular file counts as a corpus file.
    if (stat(chemin.c_str(), &s) != 0) {
      // A name the format reads that leads nowhere (a dangling link) would silently
      // change which sentences are counted and tested.
      int cause = errno;
      // The cause was saved first because closedir and lstat may both overwrite errno.
      closedir(d);
      noms.clear();
      struct stat l;
      // lstat looks at the link itself: if it exists while its target gave ENOENT, the link
      // dangles. A file removed since readdir fails here and gets the plain message below.
      if (cause == ENOENT && lstat(chemin.c_str(), &l) == 0 && S_ISLNK(l.st_mode))
        return erreur(1, "cannot open " + chemin + ": a link to a file that does not exist");
      return erreur(1, "cannot open " + chemin + ": " + strerror(cause));
    }
    if (S_ISREG(s.st_mode)) noms.push_back(chemin);
  }
  closedir(d);
  // readdir promises no order; sorting makes the sentence order the same on every run.
  std::sort(noms.begin(), noms.end());
  if (noms.empty()) {
    const char *attendus = format == format_corpus::brown    ? "ca01 ... cr09"
                           : format == format_corpus::conllu ? "*.conllu"
                                                             : "not starting with '.'";
    return erreur(1, "no corpus file (" + std::string(attendus) + ") in " + corpus);
  }
  return {};
}

erreur_donnees ouvre_corpus(const std::string &chemin, format_corpus format, colonne_conllu colonne,
                            lecteur_corpus &lec) {
  // Replacing the whole object also puts pos and ligne back to 0, so a reader can be reused for
  // another file. Views taken from its former contents are then no longer valid.
  lec = lecteur_corpus{format, colonne, chemin, {}};
  // Read up to the first NUL byte included: the line holding it is refused at that
  // byte, and an endless /dev/zero is not read on.
  bool ouvert;
  int numero = lit_fichier_entier(chemin.c_str(), &lec.contenu, true, &ouvert);
  if (!ouvert) return erreur(1, "cannot open " + chemin + ": " + strerror(numero));
  if (numero != 0) return erreur(1, "cannot read " + chemin + ": " + strerror(numero));
  return {};
}

// A malformed line: status 2, "PATH:LINE: raison".
static erreur_donnees refuse(const lecteur_corpus &lec, const std::string &raison) {
  // The number is that of the last line taken by ligne_suivante, so this must be called before the
  // next line is read.
  return erreur(2, lec.chemin + ":" + std::to_string(lec.ligne) + ": " + raison);
}

// The next line without its line end (LF or CR LF); false at the end of the file.
static bool ligne_suivante(lecteur_corpus &lec, std::string_view &ligne) {
  if (lec.pos >= lec.contenu.size()) return false;
  size_t fin = lec.contenu.find('\n', lec.pos);
  if (fin == std::string::npos) fin = lec.contenu.size();
  ligne = std::string_view(lec.contenu).substr(lec.pos, fin - lec.pos);
  if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
  // With "a\r\nb", the first call gives "a" and sets pos to 3; the second gives "b" and sets pos
  // to 5, past the size of 4, which ends the reading. A final LF therefore yields no extra empty
  // line.
  lec.pos = fin + 1;
  lec.ligne++;
  return true;
}

static bool est_vide(std::string_view ligne) {
  // True for an empty line too, which phrase_suivante relies on before it looks at ligne[0].
  return std::all_of(ligne.begin(), ligne.end(), est_blanc);
}

static bool sans_blanc_ni_nul(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char c) { return est_blanc(c) || c == '\0'; });
}

// The checks every format shares; `quoi` names the token in messages.
static erreur_donnees ajoute_jeton(const lecteur_corpus &lec, std::vector<jeton_corpus> &phrase,
                                   const std::string &quoi, std::string_view mot, std::string tag) {
  // These tests see the tag as it will be stored: for brown, a tag such as "-TL" is empty once
  // normalised and is refused here.
  if (mot.empty()) return refuse(lec, quoi + " has no word");
  if (tag.empty()) return refuse(lec, quoi + " has an empty tag");
  if (!sans_blanc_ni_nul(mot)) return refuse(lec, "word " + cite(mot) + " holds white space or a NUL byte");
  if (!sans_blanc_ni_nul(tag)) return refuse(lec, "tag " + cite(tag) + " holds white space or a NUL byte");
  if (mot == DEBUT || mot == FIN) return refuse(lec, quoi + " uses a word reserved for sentence boundaries");
  if (tag == TAG_BORNE) return refuse(lec, quoi + " uses the tag reserved for sentence boundaries");
  // The word is stored as a view and the tag as its own string, since a normalised tag exists
  // nowhere in the contents.
  phrase.push_back({mot, std::move(tag)});
  return {};
}

// brown and slash: the tokens of one line, separated by white space.
static erreur_donnees lit_ligne_slash(const lecteur_corpus &lec, std::string_view ligne,
                                      std::vector<jeton_corpus> &phrase) {
  size_t i = 0;
  while (i < ligne.size()) {
    while (i < ligne.size() && est_blanc(ligne[i])) i++;
    // Blanks at the end of the line leave no token behind them.
    if (i == ligne.size()) break;
    size_t debut = i;
    while (i < ligne.size() && !est_blanc(ligne[i])) i++;
    std::string_view j = ligne.substr(debut, i - debut);
    std::string quoi = "token " + cite(j);
    // Splitting at the last slash lets a word hold slashes: "1/2/cd" gives the word "1/2" and the
    // tag "cd".
    size_t barre = j.rfind('/');
    if (barre == std::string_view::npos) return refuse(lec, quoi + " has no /tag");
    std::string_view tag = j.substr(barre + 1);
    erreur_donnees e = ajoute_jeton(lec, phrase, quoi, j.substr(0, barre),
                                    lec.format == format_corpus::brown ? normalise_tag(tag) : std::string(tag));
    if (e) return e;
  }
  return {};
}

static erreur_donnees lit_ligne_tab(const lecteur_corpus &lec, std::string_view ligne,
                                    std::vector<jeton_corpus> &phrase) {
  std::string quoi = "line " + cite(ligne);
  size_t tab = ligne.find('\t');
  if (tab == std::string_view::npos) return refuse(lec, quoi + " has no tab between word and tag");
  if (ligne.find('\t', tab + 1) != std::string_view::npos) return refuse(lec, quoi + " has more than one tab");
  return ajoute_jeton(lec, phrase, quoi, ligne.substr(0, tab), std::string(ligne.substr(tab + 1)));
}

static bool est_nombre(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One token line of CoNLL-U; ranges and empty nodes add nothing.
static erreur_donnees lit_ligne_conllu(const lecteur_corpus &lec, std::string_view ligne,
                                       std::vector<jeton_corpus> &phrase) {
  std::string_view champs[10];
  size_t n = 0, debut = 0;
  for (;;) {
    size_t tab = ligne.find('\t', debut);
    // Fields past the tenth are counted but not stored, so the message can give the true number
    // without writing beyond the array.
    if (n < 10) champs[n] = ligne.substr(debut, tab == std::string_view::npos ? std::string_view::npos : tab - debut);
    n++;
    if (tab == std::string_view::npos) break;
    debut = tab + 1;
  }
  if (n != 10) return refuse(lec, "line " + cite(ligne) + " has " + std::to_string(n) + " fields where CoNLL-U has 10");
  std::string_view id = champs[0];
  size_t sep = id.find_first_of("-.");
  // Both sides must be digits: "1-2" and "1.1" are skipped, while "1-" falls through and is
  // refused below.
  if (sep != std::string_view::npos && est_nombre(id.substr(0, sep)) && est_nombre(id.substr(sep + 1))) return {};
  if (!est_nombre(id)) return refuse(lec, "ID " + cite(id) + " is not a word index, a range or an empty node");
  // Skipped lines add nothing to phrase, so its size plus one is the next index. Comparing as text
  // refuses "01" and cannot overflow on a long run of digits. A missing empty line after a
  // five-token sentence shows up as index 1 where 6 was expected.
  std::string attendu = std::to_string(phrase.size() + 1);
  if (id != attendu)
    return refuse(lec, "word index " + std::string(id) + " where " + attendu +
                    " was expected (sentences are separated by an empty line)");
  bool upos = lec.colonne == colonne_conllu::upos;
  // The array counts from 0, so fields 4 and 5 are at 3 and 4.
  std::string_view tag = champs[upos ? 3 : 4];
  std::string quoi = "token " + cite(champs[1]);
  if (tag == "_") return refuse(lec, quoi + " has no " + (upos ? "UPOS" : "XPOS") + " tag (\"_\")");
  return ajoute_jeton(lec, phrase, quoi, champs[1], std::string(tag));
}

// False means either the end or an error, so the caller must test e. After an error phrase may
// still hold the tokens read before the bad one.
bool phrase_suivante(lecteur_corpus &lec, std::vector<jeton_corpus> &phrase, erreur_donnees &e) {
  phrase.clear();
  e = {};
  std::string_view ligne;
  while (ligne_suivante(lec, ligne)) {
    // Tested before the format is looked at, so a NUL is refused even in a CoNLL-U comment line.
    if (ligne.find('\0') != std::string_view::npos) {
      e = refuse(lec, "line holds a NUL byte: " + cite(ligne));
      return false;
    }
    switch (lec.format) {
      case format_corpus::brown:
      case format_corpus::slash:
        e = lit_ligne_slash(lec, ligne, phrase);
        if (e) return false;
        if (!phrase.empty()) return true;  // a blank line is no sentence
        break;
      case format_corpus::tab:
      case format_corpus::conllu:
        if (est_vide(ligne)) {
          // Empty lines at the start of the file or in a row find phrase empty and are passed
          // over.
          if (!phrase.empty()) return true;
        } else if (lec.format == format_corpus::tab) {
          e = lit_ligne_tab(lec, ligne, phrase);
        } else if (ligne[0] != '#') {
          e = lit_ligne_conllu(lec, ligne, phrase);
        }
        if (e) return false;
        break;
    }
  }
  // Only tab and conllu can arrive here with tokens; brown and slash return at the line that gave
  // them.
  return !phrase.empty();  // a last sentence without an empty line after it
}

// Uppercasing comes first because the prefix and suffixes are compared in capitals. "fw-in-tl-hl"
// becomes "FW-IN-TL-HL", then "IN-TL-HL", then loses "-HL" and "-TL" in turn to give "IN";
// "pps+bez-hl" gives "PPS".
std::string normalise_tag(std::string_view brut) {
  std::string t(brut);
  for (char &c : t)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  std::string_view v(t);
  if (v.substr(0, 3) == "FW-") v.remove_prefix(3);
  for (;;) {
    if (finit_par(v, "-TL") || finit_par(v, "-HL") || finit_par(v, "-NC"))
      v.remove_suffix(3);
    else
      break;
  }
  size_t plus = v.find('+');
  if (plus != std::string_view::npos) v = v.substr(0, plus);
  // The view points into the local t, so the result has to be copied out before returning.
  return std::string(v);
}
