// etiquette [--data DIR] [--tokenized] [--format inline|columns|json] [FILE...]
//
// Tags plain text: reads FILE (standard input when none, or for "-"), cuts it into
// sentences and tokens as the tagged corpus does (decoupe.h), decodes each sentence with
// the model from counts of DIR (brown.tagset, dico, brown.train.2g; default: the
// project's data/) and writes the tagged sentences on standard output as it goes.
// --tokenized: the input is already in tokens (whitespace-separated, a sentence ends at
// "</s>" or at a line end). Each sentence is decoded framed as the data frames its
// sentences: "<s>" first when the lexicon holds it, "</s>" last; neither is written.
//
// Exit status: 0; 1 on a file that cannot be opened or written; 2 on a usage error;
// 255 on a bad model file (the readers' message names the file and the line).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../include/sdg_ht.h"
#include "bigram.h"
#include "cat.h"
#include "decoupe.h"
#include "dico.h"
#include "memoire.h"
#include "viterbi.h"

#ifndef DATA_PAR_DEFAUT
#define DATA_PAR_DEFAUT "data"
#endif

typedef enum { FORMAT_INLINE, FORMAT_COLUMNS, FORMAT_JSON } format_sortie;

// The model from counts, as the run builds it before training.
typedef struct {
  int nb_cat;
  sdg_ht *cat_ht;
  char **tab_cat;
  sdg_ht *dico_ht;
  sdg_ht *emissions;  // the rows of dico_ht again, about two buckets per word
  double **bigram;
  double *pi;
  bool debut_s;  // sentences open with "<s>"
} modele;

[[noreturn]] static void usage(const char *message) {
  if (message != nullptr) fprintf(stderr, "etiquette: %s\n", message);
  fprintf(stderr, "usage: etiquette [--data DIR] [--tokenized] [--format inline|columns|json] [FILE...]\n");
  exit(2);
}

[[noreturn]] static void echoue(const std::string &message) {
  fflush(stdout);
  fprintf(stderr, "etiquette: %s\n", message.c_str());
  exit(1);
}

static void verifie_lisible(const std::string &chemin) {
  FILE *f = fopen(chemin.c_str(), "r");
  if (f == nullptr) echoue("cannot open the model file " + chemin + ": " + strerror(errno));
  fclose(f);
}

// The model files are checked first so that a missing one is named; the readers print
// their reports on standard output, which is sent to /dev/null meanwhile.
static void charge_modele(const std::string &dossier, modele *m) {
  const std::string f_cat = dossier + "/brown.tagset", f_dico = dossier + "/dico",
                    f_bigram = dossier + "/brown.train.2g";
  for (const std::string &f : {f_cat, f_dico, f_bigram}) verifie_lisible(f);
  fflush(stdout);
  int sortie = dup(STDOUT_FILENO);
  int nul = open("/dev/null", O_WRONLY);
  if (sortie >= 0 && nul >= 0) dup2(nul, STDOUT_FILENO);
  if (nul >= 0) close(nul);

  m->cat_ht = lire_fichier_codes(f_cat.c_str(), &m->nb_cat);
  if (m->nb_cat == 0) {
    if (sortie >= 0) dup2(sortie, STDOUT_FILENO);
    echoue("the tag set " + f_cat + " holds no category");
  }
  m->tab_cat = sdg_ht_allcat(m->cat_ht, m->nb_cat);
  m->dico_ht = charge_dico(f_dico.c_str(), m->cat_ht, m->nb_cat);
  calcule_proba_dico(m->dico_ht, m->nb_cat);
  m->bigram = charge_bigram(f_bigram.c_str(), m->cat_ht, m->nb_cat);
  calcule_proba_bigram(m->bigram, m->nb_cat);
  m->pi = static_cast<double *>(alloue(m->nb_cat, sizeof(double)));
  for (int i = 0; i < m->nb_cat; i++) m->pi[i] = 1.0 / m->nb_cat;
  m->emissions = index_emissions(m->dico_ht);
  m->debut_s = sdg_ht_recherche(m->dico_ht, "<s>") != nullptr;

  fflush(stdout);
  if (sortie >= 0) {
    dup2(sortie, STDOUT_FILENO);
    close(sortie);
  }
}

static void libere_modele(modele *m) {
  // The index's keys and rows are the emission table's: only its links are its own.
  libere_index_emissions(m->emissions);
  free(m->pi);
  libere_bigram(m->bigram, m->nb_cat);
  libere_table_modele(m->dico_ht);
  libere_table_modele(m->cat_ht);
  free(m->tab_cat);
}

// A JSON string of any bytes: valid UTF-8 is kept, control characters are escaped, and
// a byte that is not part of valid UTF-8 stands for the Latin-1 character of that
// value (so text in Latin-1 reads right and nothing is dropped).
static void ajoute_json(std::string *sortie, const std::string &s) {
  static const char hex[] = "0123456789abcdef";
  sortie->push_back('"');
  const unsigned char *p = reinterpret_cast<const unsigned char *>(s.data());
  size_t n = s.size();
  for (size_t i = 0; i < n;) {
    unsigned char c = p[i];
    if (c < 0x80) {
      if (c == '"' || c == '\\') {
        sortie->push_back('\\');
        sortie->push_back(static_cast<char>(c));
      } else if (c < 0x20 || c == 0x7f) {
        sortie->append("\\u00");
        sortie->push_back(hex[c >> 4]);
        sortie->push_back(hex[c & 15]);
      } else {
        sortie->push_back(static_cast<char>(c));
      }
      i++;
      continue;
    }
    // Length of a well-formed UTF-8 sequence at i (no overlong forms, no surrogates,
    // nothing above U+10FFFF), 0 when there is none.
    size_t l = 0;
    if (c >= 0xc2 && c <= 0xdf) l = 2;
    else if (c >= 0xe0 && c <= 0xef) l = 3;
    else if (c >= 0xf0 && c <= 0xf4) l = 4;
    if (l > 0 && i + l <= n) {
      for (size_t k = 1; k < l; k++)
        if ((p[i + k] & 0xc0) != 0x80) l = 0;
      if (l > 0) {
        unsigned char d = p[i + 1];
        if ((c == 0xe0 && d < 0xa0) || (c == 0xed && d > 0x9f) || (c == 0xf0 && d < 0x90) || (c == 0xf4 && d > 0x8f))
          l = 0;
      }
    } else {
      l = 0;
    }
    if (l > 0) {
      sortie->append(s, i, l);
      i += l;
    } else {
      sortie->push_back(static_cast<char>(0xc0 | (c >> 6)));
      sortie->push_back(static_cast<char>(0x80 | (c & 0x3f)));
      i++;
    }
  }
  sortie->push_back('"');
}

static void ecrit_phrase(std::string *sortie, const std::vector<std::string> &mots, const int *codes,
                         char **tab_cat, format_sortie format) {
  switch (format) {
    case FORMAT_INLINE:
      for (size_t i = 0; i < mots.size(); i++) {
        if (i > 0) sortie->push_back(' ');
        sortie->append(mots[i]);
        sortie->push_back('/');
        sortie->append(tab_cat[codes[i]]);
      }
      sortie->push_back('\n');
      break;
    case FORMAT_COLUMNS:
      for (size_t i = 0; i < mots.size(); i++) {
        sortie->append(mots[i]);
        sortie->push_back('\t');
        sortie->append(tab_cat[codes[i]]);
        sortie->push_back('\n');
      }
      sortie->push_back('\n');
      break;
    case FORMAT_JSON:
      sortie->push_back('[');
      for (size_t i = 0; i < mots.size(); i++) {
        if (i > 0) sortie->push_back(',');
        sortie->push_back('[');
        ajoute_json(sortie, mots[i]);
        sortie->push_back(',');
        ajoute_json(sortie, tab_cat[codes[i]]);
        sortie->push_back(']');
      }
      sortie->append("]\n");
      break;
  }
}

// Into standard output's buffer, which the reader flushes before a read that may wait.
static void vide(std::string *sortie) {
  if ((!sortie->empty() && fwrite(sortie->data(), 1, sortie->size(), stdout) != sortie->size()) || ferror(stdout))
    echoue(std::string("cannot write the output: ") + strerror(errno));
  sortie->clear();
}

// Tags one input stream, sentence by sentence; nom names it in an error.
static void etiquette_flux(FILE *fic, const std::string &nom, const modele *m, bool en_jetons, format_sortie format) {
  static char mot_vide[1] = "";
  static char debut[] = "<s>", fin[] = "</s>";
  decoupeur d;
  initialise_decoupeur(&d, fic);
  d.lec.a_vider = stdout;
  std::vector<std::string> phrase;
  std::vector<char *> mots;
  std::string sortie;
  espace_viterbi espace;  // one for the stream: the model does not change while it is tagged
  initialise_espace_viterbi(&espace);
  for (;;) {
    bool encore = en_jetons ? lit_phrase_jetons(&d, &phrase) : lit_phrase(&d, &phrase);
    if (!encore) break;
    // A first "<s>" of a text in tokens is the frame itself.
    if (en_jetons && m->debut_s && phrase[0] == "<s>") {
      phrase.erase(phrase.begin());
      if (phrase.empty()) continue;
    }
    mots.clear();
    if (m->debut_s) mots.push_back(debut);
    // A token holding a NUL byte is decoded as the empty word, which no entry holds.
    for (std::string &t : phrase) mots.push_back(t.find('\0') == std::string::npos ? t.data() : mot_vide);
    mots.push_back(fin);
    int *codes =
        viterbi_dans(&espace, m->pi, m->emissions, m->bigram, mots.data(), static_cast<int>(mots.size()), m->nb_cat);
    ecrit_phrase(&sortie, phrase, codes + (m->debut_s ? 1 : 0), m->tab_cat, format);
    vide(&sortie);
  }
  libere_espace_viterbi(&espace);
  vide(&sortie);
  if (d.lec.erreur != 0) echoue("cannot read " + nom + ": " + strerror(d.lec.erreur));
}

int main(int argc, char **argv) {
  installe_plus_de_memoire();
  std::string dossier = DATA_PAR_DEFAUT;
  bool en_jetons = false;
  format_sortie format = FORMAT_INLINE;
  std::vector<std::string> fichiers;
  bool options = true;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    std::string valeur;
    auto prend_valeur = [&](const std::string &nom) {
      if (a.size() > nom.size() && a.compare(0, nom.size() + 1, nom + "=") == 0) {
        valeur = a.substr(nom.size() + 1);
        return true;
      }
      if (a != nom) return false;
      if (i + 1 >= argc) usage((nom + " needs a value").c_str());
      valeur = argv[++i];
      return true;
    };
    if (!options || a == "-" || a.empty() || a[0] != '-') {
      fichiers.push_back(a);
    } else if (a == "--") {
      options = false;
    } else if (a == "--tokenized") {
      en_jetons = true;
    } else if (a == "--help" || a == "-h") {
      printf("usage: etiquette [--data DIR] [--tokenized] [--format inline|columns|json] [FILE...]\n");
      return 0;
    } else if (prend_valeur("--data")) {
      dossier = valeur;
    } else if (prend_valeur("--format")) {
      if (valeur == "inline") format = FORMAT_INLINE;
      else if (valeur == "columns") format = FORMAT_COLUMNS;
      else if (valeur == "json") format = FORMAT_JSON;
      else usage(("unknown format " + valeur).c_str());
    } else {
      usage(("unknown option " + a).c_str());
    }
  }
  if (fichiers.empty()) fichiers.push_back("-");

  modele m;
  charge_modele(dossier, &m);
  static_cast<void>(setvbuf(stdout, nullptr, _IOFBF, 1 << 16));
  for (const std::string &f : fichiers) {
    FILE *fic = f == "-" ? stdin : fopen(f.c_str(), "rb");
    if (fic == nullptr) echoue("cannot open " + f + ": " + strerror(errno));
    etiquette_flux(fic, f == "-" ? "standard input" : f, &m, en_jetons, format);
    if (fic != stdin) fclose(fic);
  }
  if (fflush(stdout) != 0 || ferror(stdout)) echoue(std::string("cannot write the output: ") + strerror(errno));
  libere_modele(&m);
  return 0;
}
