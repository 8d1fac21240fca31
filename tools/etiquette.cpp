// etiquette [--data DIR | --model NAME|FILE] [--tokenized] [--input text|conllu]
//           [--format inline|columns|json|conllu] [--column upos|xpos] [--offsets]
//           [--tagset model|universal] [--probabilities] [--nbest K] [--lexicon FILE]
//           [--threads N] [FILE...]
//
// Tags plain text: reads FILE (standard input when none, or for "-"), cuts it into
// sentences and tokens as the tagged corpus does (decoupe.h), decodes each sentence with
// the model named brown (the most accurate kind, learnt by `make build` from every
// sentence of the Brown corpus), found along the model path (chemins_modeles.h), and
// writes the tagged sentences on standard output as it goes: the tokens of the text in
// its order, each with the tag of its place in the model's view.
// --model NAME|FILE: the model named NAME along the model path, or the model file FILE
// (a value holding a '/' or naming an existing file); --models lists the models of the
// model path (name, kind, recorded accuracy, file) and stops. When no model is found,
// the message says how to get one (status 1): there is no fall-back to another model.
// --data DIR: the model from counts of DIR (brown.tagset, dico, brown.train.2g).
// --offsets: each token's bytes in its input, start and end, after its tag.
// --tagset universal (or upos): the 17 universal tags instead of the model's (universel.h).
// --help prints the text of aide/etiquette.txt, which the man page is made from too.
// --format conllu: CoNLL-U, the tag in the column --column names (UPOS: universal tags);
// --input conllu: the FORM column of CoNLL-U tagged and the file written back with the
// column filled, every other byte as it came (conllu.h).
// --probabilities: each tag is followed by its posterior probability under the model
// (marginales_phrase, modele.h, over the framed sentence); --nbest K: by the K most
// probable tags of the token with theirs, the tag given first (tags of probability 0
// are not listed). The fields go after the tag and before the offsets:
// "word/TAG/p/TAG2/p2" (inline), "word<TAB>TAG<TAB>p..." (columns), ["word","TAG",p,...]
// (json); p written as %.6g. Tags written under one name (universal tags) are listed
// once, with the sum of their probabilities. A model kind that states no probabilities
// refuses both options (status 2).
// --lexicon FILE: the user's words with the tags they may take (lexique_utilisateur.h).
// --threads N (default: every core the process may use): pieces of whole paragraphs
// are cut and decoded on N threads and written in text order (paragraphes.h), the
// bytes and messages of one thread.
// --tokenized: the input is already in tokens (whitespace-separated, a sentence ends at
// "</s>" or at a line end). Each sentence is decoded framed as the data frames its
// sentences: "<s>" first when the lexicon holds it, "</s>" last; neither is written.
// A model file (entraine: hmm2 or perceptron) frames a sentence with "<s>" and "</s>";
// a perceptron model states no probabilities.
//
// Exit status (statuts.h): 0; 1 on a file that cannot be opened or written, a model name
// not found, a bad model file, data folder or user lexicon (the message names the file,
// and the line: FILE:LINE: reason); 2 on a usage error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../include/sdg_ht.h"
#include "aide_etiquette.h"
#include "constantes.h"
#include "conllu.h"
#include "decoupe.h"
#include "lecture.h"
#include "memoire.h"
#include "paragraphes.h"
#include "parallele.h"
#include "marginales.h"
#include "lexique_utilisateur.h"
#include "chemins_modeles.h"
#include "provenance.h"
#include "fichier_modele.h"
#include "modele_fichier.h"
#include "modele_comptes.h"
#include "options_proches.h"
#include "universel.h"
#include "utf8.h"
#include "serveur_http.h"
#include "statuts.h"


// Pieces handed to the threads: large enough that cutting a piece costs little beside
// its work, small enough that 15 threads share 10 MB of text evenly.
static const size_t TAILLE_MORCEAU = 256 << 10;
// A paragraph longer than this is tagged on one thread, so memory stays bounded.
static const size_t ATTENTE_MAX = 16 << 20;

typedef enum { FORMAT_INLINE, FORMAT_COLUMNS, FORMAT_JSON, FORMAT_CONLLU } format_sortie;

// What is read and written, from the command line.
typedef struct {
  bool en_jetons;          // --tokenized
  bool entree_conllu;      // --input conllu
  format_sortie format;
  bool decalages;          // --offsets
  int nb_probas;           // tags listed with their probabilities, 0 for none
  int colonne;             // CoNLL-U: the column of the tag (COLONNE_UPOS or COLONNE_XPOS)
  const char *const *noms; // the name written for each code
} reglages;

[[noreturn]] static void usage(const char *message) {
  if (message != nullptr) fprintf(stderr, "etiquette: %s\n", message);
  fputs(USAGE_AIDE, stderr);
  exit(STATUT_USAGE);
}

[[noreturn]] static void echoue(const std::string &message) {
  fflush(stdout);
  fprintf(stderr, "etiquette: %s\n", message.c_str());
  exit(STATUT_ECHEC);
}

// Prints a reader's error as the seed program does (its bytes on both streams), then
// ends the run with the tools' status for bad data.
[[noreturn]] static void refuse_donnees(const erreur_donnees &e) {
  affiche_erreur_donnees(e);
  exit(STATUT_ECHEC);
}

// "" when the data folder's three files can all be opened; else the message that names
// the first one that cannot.
static std::string fichier_illisible(const std::string &dossier) {
  for (const char *nom : {FICHIER_CATEGORIES, FICHIER_DICO, FICHIER_BIGRAM}) {
    const std::string chemin = dossier + "/" + nom;
    FILE *f = fopen(chemin.c_str(), "r");
    if (f == nullptr) return "cannot open the model file " + chemin + ": " + strerror(errno);
    fclose(f);
  }
  return "";
}

// The model from counts of dossier, made for tagging (each word's row at its first
// lookup), into *m, owned by the caller; a lexicon without any word, with which every
// token would get the first tag, is refused. Returns the readers' error (*m then null).
static erreur_donnees cree_modele_donnees(const std::string &dossier, modele **m) {
  erreur_donnees erreur = cree_modele_comptes_etiquetage(dossier, m);
  if (!erreur && nb_mots_modele_comptes(*m) == 0)
    erreur = erreur_donnee(dossier + "/" + FICHIER_DICO + ": the lexicon holds no word");
  if (erreur) {
    libere_modele(*m);
    *m = nullptr;
  }
  return erreur;
}

// The model files are checked first so that a missing one is named; a bad one is refused
// with the readers' message, as etiqueteur refuses it (with status 1, not the program's
// 255).
static modele *charge_modele(const std::string &dossier) {
  const std::string illisible = fichier_illisible(dossier);
  if (!illisible.empty()) echoue(illisible);
  modele *m;
  erreur_donnees erreur = cree_modele_donnees(dossier, &m);
  if (erreur) refuse_donnees(erreur);
  return m;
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
    size_t l = sequence_utf8(p + i, n - i);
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

// What follows each tag: nothing (nb_max 0), or the tags to list with their
// probabilities, from the marginals of the sentence's tokens (one row per token).
typedef struct {
  int nb_max;                  // K, 0 for no probability
  const double *const *rangs;  // the marginals of the tokens, row per token of phrase
  int nb_cat;
  const int *groupe;           // per code, the first code written under its name
  double *replie;              // scratch of nb_cat: a row summed by name
  int *liste;                  // scratch of min(nb_max, nb_cat) codes
} probas_phrase;

// Appends the tag given to token k and, with probabilities, the pairs after it, each
// field preceded by sep; json writes the tags as JSON strings.
static void ajoute_tags(std::string *sortie, int code, const char *const *tab_cat, const probas_phrase &p, size_t k,
                        char sep, bool json) {
  auto tag = [&](int c) {
    if (json) ajoute_json(sortie, tab_cat[c]);
    else sortie->append(tab_cat[c]);
  };
  tag(code);
  if (p.nb_max == 0) return;
  // Each name's probability, on its first code, summed in code order.
  for (int c = 0; c < p.nb_cat; c++) p.replie[c] = 0.0;
  for (int c = 0; c < p.nb_cat; c++) p.replie[p.groupe[c]] += p.rangs[k][c];
  int n = meilleurs_tags(p.replie, p.nb_cat, p.groupe[code], std::min(p.nb_max, p.nb_cat), p.liste);
  for (int i = 0; i < n; i++) {
    if (i > 0) {
      sortie->push_back(sep);
      tag(p.liste[i]);
    }
    char v[32];
    snprintf(v, sizeof v, "%.6g", p.replie[p.liste[i]]);
    sortie->push_back(sep);
    sortie->append(v);
  }
}

// One sentence: the tokens of the text, in its order, each with the tag the model
// gave it in the model's view of the sentence (codes: one per token of phrase).
static void ecrit_phrase(std::string *sortie, const std::vector<jeton> &phrase, const std::vector<size_t> &ordre,
                         const int *codes, const char *const *tab_cat, format_sortie format, bool decalages,
                         const probas_phrase &p) {
  auto ajoute_nombre = [sortie](uint64_t v) { sortie->append(std::to_string(v)); };
  switch (format) {
    case FORMAT_INLINE:
      for (size_t i = 0; i < ordre.size(); i++) {
        if (i > 0) sortie->push_back(' ');
        sortie->append(phrase[ordre[i]].texte);
        sortie->push_back('/');
        ajoute_tags(sortie, codes[ordre[i]], tab_cat, p, ordre[i], '/', false);
      }
      sortie->push_back('\n');
      break;
    case FORMAT_COLUMNS:
      for (size_t k : ordre) {
        sortie->append(phrase[k].texte);
        sortie->push_back('\t');
        ajoute_tags(sortie, codes[k], tab_cat, p, k, '\t', false);
        if (decalages) {
          sortie->push_back('\t');
          ajoute_nombre(phrase[k].debut);
          sortie->push_back('\t');
          ajoute_nombre(phrase[k].fin);
        }
        sortie->push_back('\n');
      }
      sortie->push_back('\n');
      break;
    case FORMAT_JSON:
      sortie->push_back('[');
      for (size_t i = 0; i < ordre.size(); i++) {
        size_t k = ordre[i];
        if (i > 0) sortie->push_back(',');
        sortie->push_back('[');
        ajoute_json(sortie, phrase[k].texte);
        sortie->push_back(',');
        ajoute_tags(sortie, codes[k], tab_cat, p, k, ',', true);
        if (decalages) {
          sortie->push_back(',');
          ajoute_nombre(phrase[k].debut);
          sortie->push_back(',');
          ajoute_nombre(phrase[k].fin);
        }
        sortie->push_back(']');
      }
      sortie->append("]\n");
      break;
    case FORMAT_CONLLU:  // by ajoute_phrase_conllu, which numbers the sentences
      break;
  }
}

// Into standard output's buffer, which the reader flushes before a read that may wait.
static void vide(std::string *sortie) {
  if ((!sortie->empty() && fwrite(sortie->data(), 1, sortie->size(), stdout) != sortie->size()) || ferror(stdout))
    echoue(std::string("cannot write the output: ") + strerror(errno));
  sortie->clear();
}

// What one thread needs to tag sentences: its decoding workspace and scratch rows.
struct atelier_phrases {
  espace_decodage espace;
  std::vector<jeton> phrase;
  std::vector<size_t> ordre;
  std::vector<const char *> mots, tags;
  std::vector<std::string> formes;
  std::vector<int> groupe;  // per code, the first code written under its name
  std::vector<int> liste;
  std::vector<double> replie;
  uint64_t nb_jetons = 0;  // tokens tagged with this workspace
  atelier_phrases(const modele *m, const reglages &r)
      : groupe(static_cast<size_t>(m->nb_cat)), liste(static_cast<size_t>(std::min(r.nb_probas, m->nb_cat))),
        replie(static_cast<size_t>(m->nb_cat)) {
    initialise_espace_decodage(&espace);
    // The codes written under one name are listed as one, on the first of them.
    for (int c = 0; c < m->nb_cat; c++) {
      groupe[c] = c;
      for (int b = 0; b < c; b++)
        if (strcmp(r.noms[b], r.noms[c]) == 0) {
          groupe[c] = b;
          break;
        }
    }
  }
  ~atelier_phrases() { libere_espace_decodage(&espace); }
  atelier_phrases(const atelier_phrases &) = delete;
  atelier_phrases &operator=(const atelier_phrases &) = delete;
};

// A sentence cut at a bound, the first of its stream: what standard error says of it.
static void signale_coupe(const std::string &nom, uint64_t fin_coupe) {
  fflush(stdout);
  fprintf(stderr, "etiquette: %s: a sentence longer than %zu tokens or %zu bytes cut at byte %llu\n", nom.c_str(),
          MAX_JETONS_PHRASE, MAX_OCTETS_PHRASE, static_cast<unsigned long long>(fin_coupe));
}

// Tags the sentences of d, whose offsets start at base in the stream, into *sortie.
// The sentences cut at a bound are counted in *cut, with the place in *sortie and the
// end of the first. With nom (cuts_avant: the stream's cuts before d), *sortie goes to
// standard output after each sentence and the stream's first cut is reported at once.
// numero: the last sentence number written as CoNLL-U.
static void etiquette_phrases(decoupeur *d, uint64_t base, const modele *m, const reglages &r, atelier_phrases *a,
                              std::string *sortie, produit_morceau *cut, const std::string *nom, uint64_t cuts_avant,
                              unsigned long long *numero) {
  const char *const *noms = r.noms;
  const bool debut_s = m->debut_phrase != nullptr;
  std::vector<jeton> &phrase = a->phrase;
  for (;;) {
    uint64_t coupures = d->coupures;
    bool encore = r.en_jetons ? lit_phrase_jetons(d, &phrase) : lit_phrase(d, &phrase);
    if (!encore) break;
    if (base != 0)
      for (jeton &j : phrase) {
        j.debut += base;
        j.fin += base;
      }
    if (d->coupures != coupures) {
      if (cut->nb_notes == 0) {
        cut->place_note = sortie->size();
        for (const jeton &j : phrase) cut->valeur_note = std::max(cut->valeur_note, j.fin);
        if (nom != nullptr && cuts_avant == 0) signale_coupe(*nom, cut->valeur_note);
      }
      cut->nb_notes += d->coupures - coupures;
    }
    // A first "<s>" of a text in tokens is the frame itself.
    if (r.en_jetons && debut_s && phrase[0].texte == m->debut_phrase) {
      phrase.erase(phrase.begin());
      if (phrase.empty()) continue;
    }
    std::vector<const char *> &mots = a->mots;
    mots.clear();
    if (debut_s) mots.push_back(m->debut_phrase);
    // A token holding a NUL byte is decoded as the empty word, which no entry holds.
    for (const jeton &t : phrase) mots.push_back(t.texte.find('\0') == std::string::npos ? t.texte.c_str() : "");
    mots.push_back(m->fin_phrase);
    const int n = static_cast<int>(mots.size());
    const int *codes = decode_phrase(m, &a->espace, mots.data(), n);
    a->nb_jetons += phrase.size();
    ordre_du_texte(phrase, &a->ordre);
    probas_phrase p = {r.nb_probas, nullptr, m->nb_cat, a->groupe.data(), a->replie.data(), a->liste.data()};
    if (r.nb_probas > 0) p.rangs = marginales_phrase(m, &a->espace, mots.data(), n) + (debut_s ? 1 : 0);
    if (r.format == FORMAT_CONLLU) {
      a->formes.clear();
      a->tags.clear();
      for (size_t k : a->ordre) {
        a->formes.push_back(forme_conllu(phrase[k].texte));
        a->tags.push_back(noms[codes[k + (debut_s ? 1 : 0)]]);
      }
      ajoute_phrase_conllu(sortie, ++*numero, a->formes, a->tags, r.colonne);
    } else {
      ecrit_phrase(sortie, phrase, a->ordre, codes + (debut_s ? 1 : 0), noms, r.format, r.decalages, p);
    }
    if (nom != nullptr) vide(sortie);
  }
}

// Tags the stream fic (whose offsets start at base), sentence by sentence, on this
// thread; *coupures counts the stream's cut sentences. Returns the errno of a read
// error that ended it, or 0.
static int etiquette_sequentiel(FILE *fic, uint64_t base, const std::string &nom, const modele *m, const reglages &r,
                                uint64_t *coupures, unsigned long long *numero) {
  decoupeur d;
  initialise_decoupeur(&d, fic);
  d.lec.a_vider = stdout;
  atelier_phrases a(m, r);  // one for the stream, grown to its longest sentence
  std::string sortie;
  produit_morceau cut = {};
  etiquette_phrases(&d, base, m, r, &a, &sortie, &cut, &nom, *coupures, numero);
  vide(&sortie);
  *coupures += cut.nb_notes;
  return d.lec.erreur;
}

// Tags one input stream; nom names it in a message. With nb_fils > 1, pieces of whole
// paragraphs (whole lines for a text in tokens, whose sentences end at line ends) are
// cut and decoded on nb_fils threads, with the bytes and messages of one thread. CoNLL-U
// numbers its sentences from the first of the run: it is written by one thread.
static void etiquette_flux(FILE *fic, const std::string &nom, const modele *m, const reglages &r, int nb_fils,
                           unsigned long long *numero) {
  uint64_t coupures = 0;
  int erreur;
  if (nb_fils <= 1 || r.format == FORMAT_CONLLU) {
    erreur = etiquette_sequentiel(fic, 0, nom, m, r, &coupures, numero);
  } else {
    std::vector<std::unique_ptr<atelier_phrases>> ateliers;
    for (int k = 0; k < nb_fils; k++) ateliers.push_back(std::make_unique<atelier_phrases>(m, r));
    traite_morceau morceau = [&](std::string_view texte, uint64_t debut, int fil, produit_morceau *p) {
      FILE *f = fmemopen(const_cast<char *>(texte.data()), texte.size(), "r");
      if (f == nullptr) plus_de_memoire();
      decoupeur d;
      initialise_decoupeur(&d, f);
      etiquette_phrases(&d, debut, m, r, ateliers[static_cast<size_t>(fil)].get(), &p->sortie, p, nullptr, 0, nullptr);
      fclose(f);
    };
    // The stream's first cut sentence is reported at its place in the output.
    ecrit_morceau ecrit = [&](const produit_morceau &p) {
      auto ecrit_octets = [](const char *o, size_t n) { return n == 0 || fwrite(o, 1, n, stdout) == n; };
      bool ok;
      if (p.nb_notes > 0 && coupures == 0) {
        ok = ecrit_octets(p.sortie.data(), p.place_note);
        signale_coupe(nom, p.valeur_note);
        ok = ok && ecrit_octets(p.sortie.data() + p.place_note, p.sortie.size() - p.place_note);
      } else {
        ok = ecrit_octets(p.sortie.data(), p.sortie.size());
      }
      coupures += p.nb_notes;
      return ok && !ferror(stdout) ? 0 : (errno != 0 ? errno : EIO);
    };
    traite_flux sequentiel = [&](FILE *flux, uint64_t debut) {
      return etiquette_sequentiel(flux, debut, nom, m, r, &coupures, numero);
    };
    reglages_paragraphes rp = {nb_fils, r.en_jetons ? 1 : 2, TAILLE_MORCEAU, ATTENTE_MAX};
    bilan_paragraphes b = traite_par_paragraphes(fileno(fic), stdout, rp, morceau, ecrit, sequentiel);
    if (b.erreur_ecriture != 0) echoue(std::string("cannot write the output: ") + strerror(b.erreur_ecriture));
    erreur = b.erreur_lecture;
  }
  if (coupures > 1) {
    fflush(stdout);
    fprintf(stderr, "etiquette: %s: %llu sentences cut in all\n", nom.c_str(), static_cast<unsigned long long>(coupures));
  }
  if (erreur != 0) echoue("cannot read " + nom + ": " + strerror(erreur));
}

// Tags the FORM column of a CoNLL-U stream and writes it back with the tags in column
// r.colonne, every other byte as it came; nom names it in a message.
// With garde, the bytes are appended to *garde instead of written, and a failure is
// returned as its message instead of ending the run (empty when none); *nb_jetons
// counts the forms tagged.
static std::string etiquette_conllu(FILE *fic, const std::string &nom, const modele *m, const reglages &r,
                                    std::string *garde = nullptr, uint64_t *nb_jetons = nullptr) {
  lecteur_conllu lec;
  initialise_lecteur_conllu(&lec, fic, nom, stdout);
  bloc_conllu bloc;
  std::vector<const char *> mots, tags;
  std::string tampon, erreur;
  std::string &sortie = garde != nullptr ? *garde : tampon;
  espace_decodage espace;
  initialise_espace_decodage(&espace);
  const bool debut_s = m->debut_phrase != nullptr;
  while (lit_bloc_conllu(&lec, &bloc, &erreur)) {
    tags.clear();
    if (!bloc.formes.empty()) {
      mots.clear();
      if (debut_s) mots.push_back(m->debut_phrase);
      for (const std::string &f : bloc.formes) mots.push_back(f.find('\0') == std::string::npos ? f.c_str() : "");
      mots.push_back(m->fin_phrase);
      const int *codes = decode_phrase(m, &espace, mots.data(), static_cast<int>(mots.size()));
      for (size_t k = 0; k < bloc.formes.size(); k++) tags.push_back(r.noms[codes[k + (debut_s ? 1 : 0)]]);
      if (nb_jetons != nullptr) *nb_jetons += bloc.formes.size();
    }
    ecrit_bloc_conllu(&sortie, bloc, tags, r.colonne);
    if (garde == nullptr) vide(&sortie);
  }
  libere_espace_decodage(&espace);
  libere_lecteur_conllu(&lec);
  if (erreur.empty() && lec.erreur != 0) erreur = "cannot read " + nom + ": " + strerror(lec.erreur);
  if (!erreur.empty() && garde == nullptr) echoue(erreur);
  return erreur;
}

// A file the run reads that is the output file itself (same device and inode) would be
// damaged by the output (a text would grow by its own tagging without end, a model or a
// lexicon would end in tagged text): refused before anything is read or written. A
// terminal or a pipe may be both.
static void refuse_sortie_en_entree(const std::vector<std::string> &fichiers) {
  struct stat sortie;
  if (fstat(STDOUT_FILENO, &sortie) != 0 || !S_ISREG(sortie.st_mode)) return;
  for (const std::string &f : fichiers) {
    struct stat entree;
    if ((f == "-" ? fstat(STDIN_FILENO, &entree) : stat(f.c_str(), &entree)) != 0) continue;
    if (entree.st_dev == sortie.st_dev && entree.st_ino == sortie.st_ino)
      echoue((f == "-" ? std::string("standard input") : f) + " is the output file itself");
  }
}

typedef fichier_modele fichier_modele_charge;  // main names a path fichier_modele

// Appends to *texte what --version prints; false with the loader's message in *erreur
// for a model file that cannot be loaded.
static bool texte_version(const std::string &chemin, std::string *texte, std::string *erreur) {
  char ligne[512];
  auto ajoute = [&](const char *format, auto... args) {
    snprintf(ligne, sizeof ligne, format, args...);
    texte->append(ligne);
  };
  ajoute("etiquette (%s)\n", VERSION_PROGRAMME);
  if (chemin.empty()) return true;
  fichier_modele_charge f;
  std::string e = charge_fichier_modele(chemin, f);
  modele *m = nullptr;
  erreur_donnees erreur_modele;
  if (e.empty() && genre_connu(f.type)) erreur_modele = cree_modele_fichier(chemin, &m);
  if (!e.empty() || erreur_modele) {
    *erreur = e.empty() ? erreur_modele.message : e;
    return false;
  }
  texte->append("model file  " + chemin + "\n");
  // The header's fields are outside the checksum: shown escaped (champ_visible without its quotes).
  auto champ = [](const std::string &x) {
    std::string v = champ_visible(x);
    return v.substr(1, v.size() - 2);
  };
  texte->append("kind        " + champ(f.type) + "\n");
  texte->append("written by  " + champ(f.version_programme) + ", model file format " +
                std::to_string(f.version_format) + "\n");
  if (m != nullptr) {
    texte->append("tag set     " + std::to_string(m->nb_cat) + " tags:");
    for (int c = 0; c < m->nb_cat; c++) texte->append(" " + texte_visible(m->tab_cat[c]));
    texte->append("\n");
  } else {
    texte->append("tag set     not read: this program has no loader for the kind " + champ(f.type) + "\n");
  }
  ajoute("checksum    %016llx\n", static_cast<unsigned long long>(somme_controle(
                                      f.memoire.donnees() + TAILLE_ENTETE_MODELE, f.taille - TAILLE_ENTETE_MODELE)));
  const fichier_modele_charge::section *corpus = f.trouve(SECTION_CORPUS);
  texte->append("corpus      " + (corpus != nullptr ? texte_visible(std::string(corpus->octets)) : std::string("not recorded")) +
                "\n");
  const std::string provenance = texte_section(f, SECTION_PROVENANCE), precision = texte_section(f, SECTION_PRECISION);
  if (!provenance.empty()) texte->append("provenance  " + texte_visible(provenance) + "\n");
  if (!precision.empty()) texte->append("accuracy    " + texte_visible(precision) + "\n");
  libere_modele(m);
  return true;
}

// The models of the model path, one line each: name, kind, recorded accuracy ("-" when
// none), file, tab-separated; a model hidden by an earlier one of its name, or a file
// that is no model, says so in a fifth field. With none, standard error says where
// they were looked for. Returns the exit status, 0.
static int affiche_modeles() {
  const std::vector<modele_repertorie> liste = repertorie_modeles();
  for (const modele_repertorie &m : liste) {
    std::string note = !m.erreur.empty() ? "not a usable model file: " + m.erreur
                       : m.masque        ? "hidden by the model of this name above"
                                         : "";
    printf("%s\t%s\t%s\t%s%s%s\n", m.nom.c_str(), m.genre.empty() ? "-" : m.genre.c_str(),
           m.precision.empty() ? "-" : texte_visible(m.precision).c_str(), m.chemin.c_str(), note.empty() ? "" : "\t",
           note.c_str());
  }
  if (fflush(stdout) != 0 || ferror(stdout)) echoue(std::string("cannot write the output: ") + strerror(errno));
  if (liste.empty()) {
    std::string dossiers;
    for (const std::string &d : chemin_modeles()) dossiers += (dossiers.empty() ? "" : ", ") + d;
    fprintf(stderr, "etiquette: no model file (NAME%s) in the model path: %s\n", SUFFIXE_MODELE, dossiers.c_str());
  }
  return 0;
}

// The program's version, and what a model file says of itself: its kind, its tag set
// (through the kind's loader), the checksum of its payload and its corpus section.
// Returns the exit status: 0, or 1 for a model file that cannot be loaded.
static int affiche_version(const std::string &chemin) {
  std::string texte, erreur;
  bool ok = texte_version(chemin, &texte, &erreur);
  fputs(texte.c_str(), stdout);
  if (!ok) {
    fflush(stdout);
    fprintf(stderr, "%s\n", erreur.c_str());
    return STATUT_ECHEC;
  }
  if (fflush(stdout) != 0 || ferror(stdout)) echoue(std::string("cannot write the output: ") + strerror(errno));
  return 0;
}

// The service (--serve): one model in service at a time, read by every request, swapped
// whole by a reload; each worker thread keeps its workspace for the model it last used.
struct modele_servi {
  modele *m = nullptr;
  lexique_utilisateur *lex = nullptr;
  std::vector<const char *> noms_modele, noms_universels;  // the latter empty when the tags have none
  std::string sans_universels;                              // why, then
  std::string somme;                                        // checksum shown by /metrics
  uint64_t numero = 0;                                      // one per load, never reused
  modele_servi() = default;
  modele_servi(const modele_servi &) = delete;
  modele_servi &operator=(const modele_servi &) = delete;
  ~modele_servi() {
    libere_lexique_utilisateur(lex);
    libere_modele(m);
  }
};

// A workspace of the service's, for a model and names (made again when either changes).
struct atelier_du_fil {
  uint64_t numero = 0;
  const char *const *noms = nullptr;
  int nb_probas = -1;
  std::unique_ptr<atelier_phrases> a;
};

// What the service tags with, from the command line, and its model in service.
struct etat_service {
  std::string dossier, fichier_modele, lexique;
  reglages defaut;  // the command line's settings, the defaults of a request
  bool universel_defaut = false;
  std::mutex verrou;  // guards courant
  std::shared_ptr<const modele_servi> courant;
  std::atomic<uint64_t> prochain_numero{1};
  // The workspaces not in use: one per request tagged at once, whichever thread holds the
  // connection, so that their caches stay few and warm.
  std::mutex verrou_ateliers;
  std::vector<std::unique_ptr<atelier_du_fil>> ateliers;
};

// A new model in service from the files the command line names; its message on failure.
static std::string charge_modele_servi(etat_service *e, std::shared_ptr<const modele_servi> *resultat) {
  auto s = std::make_shared<modele_servi>();
  erreur_donnees erreur;
  if (e->fichier_modele.empty()) {
    const std::string illisible = fichier_illisible(e->dossier);
    if (!illisible.empty()) return illisible;
    erreur = cree_modele_donnees(e->dossier, &s->m);
  } else {
    erreur = cree_modele_fichier(e->fichier_modele, &s->m);
  }
  if (erreur) return erreur.message;
  if (!e->lexique.empty()) {
    erreur = charge_lexique_utilisateur(e->lexique, s->m, &s->lex);
    if (erreur) return erreur.message;
    applique_lexique_utilisateur(s->m, s->lex);
  }
  s->noms_modele.assign(s->m->tab_cat, s->m->tab_cat + s->m->nb_cat);
  s->noms_universels = s->noms_modele;
  if (!noms_universels(s->m->tab_cat, s->m->nb_cat, &s->noms_universels, &s->sans_universels))
    s->noms_universels.clear();
  // The checksum of the model file's payload, or of the data folder's three files.
  if (!e->fichier_modele.empty()) {
    fichier_modele_charge f;
    if (charge_fichier_modele(e->fichier_modele, f).empty()) {
      char h[32];
      snprintf(h, sizeof h, "%016llx", static_cast<unsigned long long>(somme_controle(
                                           f.memoire.donnees() + TAILLE_ENTETE_MODELE, f.taille - TAILLE_ENTETE_MODELE)));
      s->somme = h;
    }
  } else {
    std::string octets;
    for (const char *nom : {FICHIER_CATEGORIES, FICHIER_DICO, FICHIER_BIGRAM}) {
      FILE *f = fopen((e->dossier + "/" + nom).c_str(), "rb");
      if (f == nullptr) continue;
      char tampon[1 << 16];
      size_t n;
      while ((n = fread(tampon, 1, sizeof tampon, f)) > 0) octets.append(tampon, n);
      fclose(f);
    }
    char h[32];
    snprintf(h, sizeof h, "%016llx", static_cast<unsigned long long>(somme_controle(octets.data(), octets.size())));
    s->somme = h;
  }
  s->numero = e->prochain_numero++;
  *resultat = std::move(s);
  return "";
}

// The settings of one request: the command line's, changed by the query's parameters,
// named and checked as the command line's options; a message for a 400 otherwise.
static std::string reglages_requete(const etat_service &e, const modele_servi &s, const requete_etiquetage &q,
                                    reglages *r, bool *universel) {
  *r = e.defaut;
  *universel = e.universel_defaut;
  bool format_donne = false;
  auto oui_non = [](const std::string &v, bool *b) {
    if (v == "1" || v == "true" || v == "yes" || v.empty()) *b = true;
    else if (v == "0" || v == "false" || v == "no") *b = false;
    else return false;
    return true;
  };
  for (const auto &[nom, v] : q.parametres) {
    bool b = false;
    if (nom == "format") {
      if (v == "inline") r->format = FORMAT_INLINE;
      else if (v == "columns") r->format = FORMAT_COLUMNS;
      else if (v == "json") r->format = FORMAT_JSON;
      else if (v == "conllu") r->format = FORMAT_CONLLU;
      else return "unknown format " + texte_visible(v);
      format_donne = true;
    } else if (nom == "input") {
      if (v == "text") r->entree_conllu = false;
      else if (v == "conllu") r->entree_conllu = true;
      else return "unknown input format " + texte_visible(v);
    } else if (nom == "column") {
      if (v == "upos") r->colonne = COLONNE_UPOS;
      else if (v == "xpos") r->colonne = COLONNE_XPOS;
      else return "unknown column " + texte_visible(v);
    } else if (nom == "tagset") {
      if (v == "model") *universel = false;
      else if (v == "universal" || v == "upos") *universel = true;
      else return "unknown tag set " + texte_visible(v);
    } else if (nom == "offsets" || nom == "tokenized" || nom == "probabilities") {
      if (!oui_non(v, &b)) return nom + " takes 1 or 0, not " + texte_visible(v);
      if (nom == "offsets") r->decalages = b;
      else if (nom == "tokenized") r->en_jetons = b;
      else r->nb_probas = b ? std::max(r->nb_probas, 1) : 0;
    } else if (nom == "nbest") {
      char *fin = nullptr;
      errno = 0;
      long n = strtol(v.c_str(), &fin, 10);
      if (v.empty() || !isdigit(static_cast<unsigned char>(v[0])) || *fin != '\0' || errno != 0 || n < 1 || n > 1000000)
        return "nbest needs a whole number from 1 to 1000000";
      r->nb_probas = static_cast<int>(n);
    } else {
      static const char *const PARAMETRES[] = {"format", "offsets", "tokenized", "input", "column", "tagset",
                                               "probabilities", "nbest", nullptr};
      return message_inconnu("option", texte_visible(nom), PARAMETRES) +
             " (format, offsets, tokenized, input, column, tagset, probabilities, nbest)";
    }
  }
  if (r->entree_conllu) {
    if (format_donne && r->format != FORMAT_CONLLU) return "input=conllu writes CoNLL-U only";
    if (r->en_jetons) return "input=conllu takes its words from the FORM column: no tokenized";
    r->format = FORMAT_CONLLU;
  }
  if (r->decalages && (r->format == FORMAT_INLINE || r->format == FORMAT_CONLLU))
    return "offsets needs format=columns or json";
  if (r->nb_probas > 0 && r->format == FORMAT_CONLLU) return "probabilities and nbest need format=inline, columns or json";
  if (r->nb_probas > 0 && s.m->genre->marginales == nullptr)
    return "the model kind " + std::string(s.m->genre->nom) + " states no probabilities";
  if (r->nb_probas > 0 && s.lex != nullptr && s.m->source.remplit == nullptr)
    return "probabilities and nbest with a lexicon need the model from counts";
  const bool upos = r->format == FORMAT_CONLLU && r->colonne == COLONNE_UPOS;
  if ((*universel || upos) && s.noms_universels.empty())
    return "no universal table for the tags of this model: " + s.sans_universels;
  r->noms = *universel || upos ? s.noms_universels.data() : s.noms_modele.data();
  return "";
}


static reponse_etiquetage etiquette_requete(etat_service &e, const requete_etiquetage &q) {
  std::shared_ptr<const modele_servi> s;
  {
    std::lock_guard<std::mutex> verrou(e.verrou);
    s = e.courant;
  }
  reponse_etiquetage rep;
  reglages r;
  bool universel;
  std::string message = reglages_requete(e, *s, q, &r, &universel);
  if (!message.empty()) {
    rep.statut = 400;
    rep.corps = message + "\n";
    return rep;
  }
  switch (r.format) {
    case FORMAT_INLINE: rep.type = "text/plain; charset=utf-8"; break;
    case FORMAT_COLUMNS: rep.type = "text/tab-separated-values; charset=utf-8"; break;
    case FORMAT_JSON: rep.type = "application/x-ndjson; charset=utf-8"; break;
    case FORMAT_CONLLU: rep.type = "text/plain; charset=utf-8"; break;
  }
  FILE *f = fmemopen(const_cast<char *>(q.corps.data()), q.corps.size(), "r");
  if (q.corps.empty()) f = fopen("/dev/null", "r");  // fmemopen refuses an empty buffer
  if (f == nullptr) {
    rep.statut = 500;
    rep.corps = "cannot read the body\n";
    return rep;
  }
  if (r.entree_conllu) {
    message = etiquette_conllu(f, "the body", s->m, r, &rep.corps, &rep.nb_jetons);
    if (!message.empty()) {
      rep.statut = 400;
      rep.corps = message + "\n";
    }
  } else {
    std::unique_ptr<atelier_du_fil> pris;
    {
      std::lock_guard<std::mutex> verrou(e.verrou_ateliers);
      auto &libres = e.ateliers;
      if (!libres.empty()) {
        pris = std::move(libres.back());
        libres.pop_back();
      }
    }
    if (!pris) pris = std::make_unique<atelier_du_fil>();
    atelier_du_fil &atelier = *pris;
    if (atelier.numero != s->numero || atelier.noms != r.noms || atelier.nb_probas != r.nb_probas || !atelier.a) {
      atelier.a.reset();  // the old workspace first: it may belong to a model now freed
      atelier.a = std::make_unique<atelier_phrases>(s->m, r);
      atelier.numero = s->numero;
      atelier.noms = r.noms;
      atelier.nb_probas = r.nb_probas;
    }
    decoupeur d;
    initialise_decoupeur(&d, f);
    produit_morceau cut = {};
    unsigned long long numero = 0;
    const uint64_t avant = atelier.a->nb_jetons;
    etiquette_phrases(&d, 0, s->m, r, atelier.a.get(), &rep.corps, &cut, nullptr, 0, &numero);
    rep.nb_jetons = atelier.a->nb_jetons - avant;
    std::lock_guard<std::mutex> verrou(e.verrou_ateliers);
    e.ateliers.push_back(std::move(pris));
  }
  fclose(f);
  return rep;
}

static int sert(etat_service *e, const reglages_service &rs) {
  std::string message = charge_modele_servi(e, &e->courant);
  if (!message.empty()) {
    fprintf(stderr, "%s\n", message.c_str());
    return STATUT_ECHEC;
  }
  // A first request's checks, made at start: settings no request could use are refused now.
  {
    reglages r;
    bool universel;
    message = reglages_requete(*e, *e->courant, requete_etiquetage{}, &r, &universel);
    if (!message.empty()) usage(message.c_str());
  }
  fonctions_service f;
  f.etiquette = [e](const requete_etiquetage &q) { return etiquette_requete(*e, q); };
  f.recharge = [e](std::string *m) {
    std::shared_ptr<const modele_servi> nouveau;
    std::string erreur = charge_modele_servi(e, &nouveau);
    const std::string source = e->fichier_modele.empty() ? e->dossier : e->fichier_modele;
    if (!erreur.empty()) {
      *m = "SIGHUP: " + source + " not loaded, the model in service stays: " + erreur;
      return false;
    }
    {
      std::lock_guard<std::mutex> verrou(e->verrou);
      e->courant.swap(nouveau);
    }
    *m = "SIGHUP: " + source + " loaded again (checksum " + e->courant->somme + ")";
    return true;
  };
  f.version = [e] {
    std::string t, erreur;
    texte_version(e->fichier_modele, &t, &erreur);
    return t;
  };
  f.somme_controle = [e] {
    std::lock_guard<std::mutex> verrou(e->verrou);
    return e->courant->somme;
  };
  return sert_http(rs, f);
}

// The value named valeur among choix; a usage error naming quoi and the nearest name
// otherwise.
template <typename T>
static T choisit(const std::string &valeur, std::initializer_list<std::pair<const char *, T>> choix, const char *quoi) {
  std::vector<const char *> noms;
  for (const auto &[nom, v] : choix) {
    if (valeur == nom) return v;
    noms.push_back(nom);
  }
  noms.push_back(nullptr);
  usage(message_inconnu(quoi, valeur, noms.data()).c_str());
}

// The value of option nom, a whole number from 1 to max; anything else is a usage error.
static int entier_option(const char *nom, const std::string &valeur, long max) {
  char *fin = nullptr;
  errno = 0;
  long n = strtol(valeur.c_str(), &fin, 10);
  if (valeur.empty() || !isdigit(static_cast<unsigned char>(valeur[0])) || *fin != '\0' || errno != 0 || n < 1 ||
      n > max)
    usage((std::string(nom) + " needs a whole number from 1 to " + std::to_string(max)).c_str());
  return static_cast<int>(n);
}

int main(int argc, char **argv) {
  installe_plus_de_memoire("etiquette: out of memory");
  std::string dossier, fichier_modele, lexique;
  bool en_jetons = false, decalages = false, universel = false, entree_conllu = false, format_donne = false,
       version = false, modeles = false;
  int nb_probas = 0;  // tags listed with their probabilities, 0 for none
  int colonne = COLONNE_UPOS;
  int nb_fils = nb_processeurs();
  format_sortie format = FORMAT_INLINE;
  std::vector<std::string> fichiers;
  bool options = true;
  std::string adresse;  // --serve HOST:PORT
  reglages_service rs;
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
    } else if (a == "--probabilities") {
      nb_probas = std::max(nb_probas, 1);
    } else if (prend_valeur("--nbest")) {
      nb_probas = entier_option("--nbest", valeur, 1000000);
    } else if (a == "--offsets") {
      decalages = true;
    } else if (a == "--version") {
      version = true;
    } else if (a == "--models") {
      modeles = true;
    } else if (a == "--help" || a == "-h") {
      fputs(AIDE, stdout);
      return fflush(stdout) == 0 ? 0 : 1;
    } else if (prend_valeur("--threads")) {
      nb_fils = entier_option("--threads", valeur, 1024);
    } else if (prend_valeur("--serve")) {
      adresse = valeur;
      if (!lit_adresse(valeur, &rs.hote, &rs.port)) usage("--serve needs HOST:PORT (127.0.0.1:8080, [::1]:8080)");
    } else if (prend_valeur("--max-body")) {
      rs.max_corps = static_cast<size_t>(entier_option("--max-body", valeur, 1L << 30));
    } else if (prend_valeur("--max-queue")) {
      rs.max_attente = static_cast<size_t>(entier_option("--max-queue", valeur, 1000000));
    } else if (a == "--quiet") {
      rs.silencieux = true;
    } else if (prend_valeur("--data")) {
      if (valeur.empty()) usage("--data needs a folder");
      dossier = valeur;
    } else if (prend_valeur("--model")) {
      // An empty name would fall back to the default model without a word.
      if (valeur.empty()) usage("--model needs a file name");
      fichier_modele = valeur;
    } else if (prend_valeur("--lexicon")) {
      if (valeur.empty()) usage("--lexicon needs a file name");
      lexique = valeur;
    } else if (prend_valeur("--tagset")) {
      // "upos" is the name Universal Dependencies give these tags.
      universel = choisit<bool>(valeur, {{"model", false}, {"universal", true}, {"upos", true}}, "tag set");
    } else if (prend_valeur("--format")) {
      format = choisit<format_sortie>(
          valeur, {{"inline", FORMAT_INLINE}, {"columns", FORMAT_COLUMNS}, {"json", FORMAT_JSON}, {"conllu", FORMAT_CONLLU}},
          "format");
      format_donne = true;
    } else if (prend_valeur("--input")) {
      entree_conllu = choisit<bool>(valeur, {{"text", false}, {"conllu", true}}, "input format");
    } else if (prend_valeur("--column")) {
      colonne = choisit<int>(valeur, {{"upos", COLONNE_UPOS}, {"xpos", COLONNE_XPOS}}, "column");
    } else {
      usage(message_inconnu("option", a.substr(0, a.find('=')), OPTIONS_AIDE).c_str());
    }
  }
  if (modeles) return affiche_modeles();
  // A model named is looked for along the model path; without --data or --model, the
  // default model is.
  if (!fichier_modele.empty() || (!version && dossier.empty())) {
    const std::string nom = fichier_modele.empty() ? MODELE_PAR_DEFAUT : fichier_modele;
    std::string e = trouve_modele(nom, &fichier_modele);
    if (!e.empty()) echoue(e);
  }
  if (version) return affiche_version(fichier_modele);
  if (fichiers.empty()) fichiers.push_back("-");
  if (entree_conllu) {
    if (format_donne && format != FORMAT_CONLLU) usage("--input conllu writes CoNLL-U only");
    if (en_jetons) usage("--input conllu takes its words from the FORM column: no --tokenized");
    format = FORMAT_CONLLU;
  }
  if (decalages && (format == FORMAT_INLINE || format == FORMAT_CONLLU))
    usage("--offsets needs --format columns or json");
  if (nb_probas > 0 && format == FORMAT_CONLLU) usage("--probabilities and --nbest need --format inline, columns or json");
  if (!adresse.empty()) {
    if (!fichiers.empty() && !(fichiers.size() == 1 && fichiers[0] == "-"))
      usage("--serve tags the bodies of its requests: no FILE");
    etat_service e;
    e.dossier = dossier;
    e.fichier_modele = fichier_modele;
    e.lexique = lexique;
    e.defaut = {en_jetons, entree_conllu, format, decalages, nb_probas, colonne, nullptr};
    e.universel_defaut = universel;
    rs.nb_fils = nb_fils;
    return sert(&e, rs);
  }
  std::vector<std::string> lus = fichiers;
  if (!fichier_modele.empty())
    lus.push_back(fichier_modele);
  else
    for (const char *f : {FICHIER_CATEGORIES, FICHIER_DICO, FICHIER_BIGRAM}) lus.push_back(dossier + "/" + f);
  if (!lexique.empty()) lus.push_back(lexique);
  refuse_sortie_en_entree(lus);

  modele *m = nullptr;
  if (fichier_modele.empty()) {
    m = charge_modele(dossier);
  } else {
    erreur_donnees erreur = cree_modele_fichier(fichier_modele, &m);
    if (erreur) refuse_donnees(erreur);
  }
  if (nb_probas > 0 && m->genre->marginales == nullptr)
    usage(("the model kind " + std::string(m->genre->nom) + " states no probabilities").c_str());
  lexique_utilisateur *lex = nullptr;
  if (!lexique.empty()) {
    erreur_donnees e = charge_lexique_utilisateur(lexique, m, &lex);
    if (e) {
      libere_modele(m);
      refuse_donnees(e);
    }
    applique_lexique_utilisateur(m, lex);
  }
  // The names written for each code: the model's, or their universal tags.
  std::vector<const char *> noms(m->tab_cat, m->tab_cat + m->nb_cat);
  std::string erreur;
  const std::string source = fichier_modele.empty() ? dossier : fichier_modele;
  if (universel && !noms_universels(m->tab_cat, m->nb_cat, &noms, &erreur))
    echoue("--tagset universal: no universal table for the tags of " + source + ": " + erreur);
  // The UPOS column of CoNLL-U holds universal tags whatever --tagset says.
  if (format == FORMAT_CONLLU && colonne == COLONNE_UPOS && !universel &&
      !noms_universels(m->tab_cat, m->nb_cat, &noms, &erreur))
    echoue("--column upos: no universal table for the tags of " + source + ": " + erreur + " (--column xpos writes them)");
  const reglages r = {en_jetons, entree_conllu, format, decalages, nb_probas, colonne, noms.data()};
  unsigned long long numero = 0;  // of the last sentence written as CoNLL-U
  static_cast<void>(setvbuf(stdout, nullptr, _IOFBF, 1 << 16));
  for (const std::string &f : fichiers) {
    FILE *fic = f == "-" ? stdin : fopen(f.c_str(), "rb");
    if (fic == nullptr) echoue("cannot open " + f + ": " + strerror(errno));
    const std::string nom = f == "-" ? "standard input" : f;
    if (entree_conllu) etiquette_conllu(fic, nom, m, r);
    else etiquette_flux(fic, nom, m, r, nb_fils, &numero);
    if (fic != stdin) fclose(fic);
  }
  if (fflush(stdout) != 0 || ferror(stdout)) echoue(std::string("cannot write the output: ") + strerror(errno));
  libere_modele(m);
  libere_lexique_utilisateur(lex);
  return 0;
}
