// prepare_corpus [--format brown|slash|tab|conllu] [--column upos|xpos] [--] CORPUS DATA_FOLDER
//
// Turns a tagged corpus into the tagger's data files. CORPUS is a file, or a folder whose
// files are read in name order; the formats are those of formats_corpus.h, brown by
// default (a folder holding ca01 ... cr09), --column choosing the CoNLL-U tag field
// (upos by default); "--" ends the options. The data files:
//   brown.tagset    one tag per line, in order of first appearance in the counted corpus
//   dico            "count word tag", one line per distinct (word, tag) of the counted corpus
//   brown.train.2g  "count tag1 tag2", one line per distinct tag bigram of the counted corpus
//   app_seul        the training text, untagged, one sentence per line
//   test            the test text, untagged, one sentence per line
//   test.gold       "word tag" per token of the test text, aligned with the tagger's result
// Sentence k (counted over all files in name order) belongs to the test text when
// k % 10 == 9, to the counted corpus otherwise; the sentences with k % 10 == 8 give the
// training text, as many whole sentences as fit in 5018 tokens. Every sentence is framed
// by "<s>" and "</s>", both tagged ZTRM. Lists keep the order of first appearance, so
// the output depends on the corpus alone. A corpus of fewer than 10 sentences gives an
// empty test text: a warning on standard error says so.
//
// The whole corpus is read before anything is written. The files are then written into a
// fresh folder inside DATA_FOLDER (.prepare_corpus-XXXXXX) and moved into place,
// brown.tagset removed first and put back last: whenever DATA_FOLDER holds a
// brown.tagset, its other files are of the same run, and a failed run leaves no tag set
// at all or the previous run's files whole. The writing holds a lock on DATA_FOLDER
// (flock on the folder): a second run into the same folder waits for the first (saying
// so on standard error), so that the folder never mixes two runs' files (a folder that
// cannot be locked is written with a warning). A run ended by
// a signal it can catch removes its fresh folder; one that could not (SIGKILL) leaves it,
// and the next run into DATA_FOLDER removes it.
//
// Exit status (statuts.h): 0 on success, 1 on a reading or writing error (the closing
// summary on standard output included; a file-size limit is a writing error), a corpus
// line that cannot be read (the message names the file and the line), memory that runs
// out or a corpus without any sentence, 2 on a usage error; a run ended by a signal ends
// by it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "aide_prepare_corpus.h"
#include "constantes.h"
#include "ecriture_en_place.h"
#include "formats_corpus.h"
#include "options_proches.h"
#include "partage_corpus.h"
#include "statuts.h"

static const char *const DEBUT = DEBUT_PHRASE;
static const char *const FIN = FIN_PHRASE;
static const char *const TAG_BORNE = CATEGORIE_CADRE;

// Everything is interned in order of first appearance: names get dense ids.
struct repertoire {
  std::unordered_map<std::string, int> index;
  std::vector<std::string> noms;
  int id(const std::string &nom) {
    auto [it, nouveau] = index.try_emplace(nom, static_cast<int>(noms.size()));
    if (nouveau) noms.push_back(nom);
    return it->second;
  }
};

struct compte_ordonne {
  std::unordered_map<uint64_t, int> index;  // key -> rank of first appearance
  std::vector<uint64_t> clefs;
  std::vector<long> comptes;
  void ajoute(uint64_t clef) {
    auto [it, nouveau] = index.try_emplace(clef, static_cast<int>(clefs.size()));
    if (nouveau) {
      clefs.push_back(clef);
      comptes.push_back(0);
    }
    comptes[it->second]++;
  }
};

static uint64_t paire(int a, int b) { return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b); }

// Writes "prepare_corpus: MESSAGE" on standard error and ends the process with statut.
[[noreturn]] static void echoue(int statut, const std::string &message) {
  fprintf(stderr, "prepare_corpus: %s\n", message.c_str());
  exit(statut);
}

[[noreturn]] static void echoue(const erreur_donnees &e) { echoue(STATUT_ECHEC, e.message); }

static const char *const FICHIERS[] = {"brown.tagset", "dico", "brown.train.2g", "app_seul", "test", "test.gold"};
static const size_t NB_FICHIERS = sizeof FICHIERS / sizeof FICHIERS[0];
// The provisional folder's name in DATA_FOLDER, mkdtemp's six characters after it.
static const char PREFIXE_PROVISOIRE[] = ".prepare_corpus-";

// The folder the files are written into before they move into place, and the paths of
// those files in it, set before any is created: removed on failure and on a signal.
static std::string dossier_provisoire;
static std::string chemins_provisoires[NB_FICHIERS];
static volatile sig_atomic_t provisoire_pret = 0;

// Removes what the provisional folder may hold, with calls a signal handler may make.
static void efface_provisoire() {
  if (!provisoire_pret) return;
  for (const std::string &c : chemins_provisoires) unlink(c.c_str());
  rmdir(dossier_provisoire.c_str());
}

static void au_signal(int signal_recu) {
  efface_provisoire();
  ::signal(signal_recu, SIG_DFL);
  raise(signal_recu);
}

// The signals that end a run, caught while the provisional folder exists (an ignored one
// stays ignored); a file-size limit becomes a write error with its reason.
static void garde_signaux() {
  capte_signaux_de_fin(au_signal);
  ::signal(SIGXFSZ, SIG_IGN);
}

[[noreturn]] static void echoue_ecriture(const std::string &message) {
  efface_provisoire();
  echoue(1, message);
}

// Locks dossier_data for this run's writing (flock on the folder itself, released when
// the process ends), waiting for another run that holds it; then removes the provisional
// folders that runs which could not clean up (killed) left: with the lock held, no live
// run has one. A folder that cannot be locked gets a warning, and no removal.
static void verrouille(const std::string &dossier_data) {
  int fd = open(dossier_data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int cause = fd < 0 ? errno : 0;
  if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    cause = errno;
    if (cause == EWOULDBLOCK) {
      fprintf(stderr, "prepare_corpus: waiting for another run writing into %s\n", dossier_data.c_str());
      while ((cause = flock(fd, LOCK_EX) != 0 ? errno : 0) == EINTR) {
      }
    }
  }
  if (cause != 0) {
    // Written as without a lock (and nothing of other runs removed), as a folder that
    // cannot be read or a file system without flock allows.
    fprintf(stderr,
            "prepare_corpus: warning: cannot lock %s (%s): a run writing into it at the same time could mix its "
            "files with these\n",
            dossier_data.c_str(), strerror(cause));
    return;
  }
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(dossier_data, ec)) {
    std::string nom = e.path().filename().string();
    if (nom.size() == sizeof PREFIXE_PROVISOIRE - 1 + 6 && nom.compare(0, sizeof PREFIXE_PROVISOIRE - 1, PREFIXE_PROVISOIRE) == 0 &&
        e.is_directory(ec) && !e.is_symlink(ec))
      std::filesystem::remove_all(e.path(), ec);
  }
}

// Makes the provisional folder in dossier_data; no signal comes between its making and
// the recording of its name.
static void cree_provisoire(const std::string &dossier_data) {
  sigset_t tous, avant;
  sigfillset(&tous);
  sigprocmask(SIG_BLOCK, &tous, &avant);
  std::string modele = dossier_data + "/" + PREFIXE_PROVISOIRE + "XXXXXX";
  if (mkdtemp(modele.data()) == nullptr) {
    int cause = errno;
    sigprocmask(SIG_SETMASK, &avant, nullptr);
    echoue(1, "cannot create a folder in " + dossier_data + ": " + strerror(cause));
  }
  dossier_provisoire = modele;
  for (size_t i = 0; i < NB_FICHIERS; i++) chemins_provisoires[i] = dossier_provisoire + "/" + FICHIERS[i];
  provisoire_pret = 1;
  sigprocmask(SIG_SETMASK, &avant, nullptr);
}

// A data file written whole into the provisional folder; the first failure's reason is
// kept for the message.
struct sortie {
  std::string chemin;
  FILE *f;
  int cause = 0;
  explicit sortie(const std::string &nom) : chemin(dossier_provisoire + "/" + nom) {
    f = fopen(chemin.c_str(), "w");
    if (f == nullptr) echoue_ecriture("cannot create " + chemin + ": " + strerror(errno));
    static_cast<void>(setvbuf(f, nullptr, _IOFBF, 1 << 20));
  }
  void ecrit(std::string_view s) {
    if (fwrite(s.data(), 1, s.size(), f) != s.size() && cause == 0) cause = errno != 0 ? errno : EIO;
  }
  void ferme() {
    if (ferror(f) && cause == 0) cause = errno != 0 ? errno : EIO;
    if (fclose(f) != 0 && cause == 0) cause = errno;
    if (cause != 0) echoue_ecriture("cannot write " + chemin + ": " + strerror(cause));
  }
};

// "count first second" lines in order of first appearance; a key pairs an id of
// premiers (high half) with an id of seconds (low half).
static void ecrit_comptes(const std::string &nom, const compte_ordonne &c, const repertoire &premiers,
                          const repertoire &seconds) {
  sortie f(nom);
  std::string l;
  for (size_t e = 0; e < c.clefs.size(); e++) {
    l = std::to_string(c.comptes[e]);
    l += ' ';
    l += premiers.noms[c.clefs[e] >> 32];
    l += ' ';
    l += seconds.noms[c.clefs[e] & 0xffffffffu];
    l += '\n';
    f.ecrit(l);
  }
  f.ferme();
}

static void ecrit_texte(const std::string &nom, std::string_view texte) {
  sortie f(nom);
  f.ecrit(texte);
  f.ferme();
}

// Moves the files of the provisional folder into dossier_data, the tag set last, and
// removes the provisional folder.
static void met_en_place(const std::string &dossier_data) {
  const std::string tagset = dossier_data + "/brown.tagset";
  if (unlink(tagset.c_str()) != 0 && errno != ENOENT)
    echoue_ecriture("cannot remove " + tagset + ": " + strerror(errno));
  for (const char *nom : FICHIERS) {
    if (nom == std::string_view("brown.tagset")) continue;
    std::string de = dossier_provisoire + "/" + nom, vers = dossier_data + "/" + nom;
    if (rename(de.c_str(), vers.c_str()) != 0) echoue_ecriture("cannot move " + de + " to " + vers + ": " + strerror(errno));
  }
  std::string de = dossier_provisoire + "/brown.tagset";
  if (rename(de.c_str(), tagset.c_str()) != 0) echoue_ecriture("cannot move " + de + " to " + tagset + ": " + strerror(errno));
  efface_provisoire();
  provisoire_pret = 0;
}

struct jeton {
  std::string_view mot;
  int tag;  // id in the tag repertoire
};

static int prepare(int argc, char **argv) {
  format_corpus format = format_corpus::brown;
  colonne_conllu colonne = colonne_conllu::upos;
  bool colonne_donnee = false;
  int a = 1;
  for (; a < argc && (strncmp(argv[a], "--", 2) == 0 || strcmp(argv[a], "-h") == 0); a += 2) {
    if (strcmp(argv[a], "--") == 0) {  // the end of the options: names that start with '-' follow
      a++;
      break;
    }
    if (strcmp(argv[a], "--help") == 0 || strcmp(argv[a], "-h") == 0) {
      fputs(AIDE, stdout);
      return fflush(stdout) == 0 ? 0 : 1;
    }
    // The project's version, as every tool reports it.
    if (strcmp(argv[a], "--version") == 0)
      return printf("prepare_corpus (etiqueteur %s)\n", ETIQUETEUR_VERSION) > 0 && fflush(stdout) == 0 ? 0 : 1;
    if (a + 1 == argc) break;
    std::string_view option = argv[a], valeur = argv[a + 1];
    if (option == "--format" && lit_nom_format(valeur, format)) continue;
    if (option == "--column" && (valeur == "upos" || valeur == "xpos")) {
      colonne = valeur == "upos" ? colonne_conllu::upos : colonne_conllu::xpos;
      colonne_donnee = true;
      continue;
    }
    // The nearest option, or for a known option the nearest value.
    static const char *const FORMATS[] = {"brown", "slash", "tab", "conllu", nullptr};
    static const char *const COLONNES[] = {"upos", "xpos", nullptr};
    std::string proche = option == "--format"   ? nom_proche(valeur, FORMATS)
                         : option == "--column" ? nom_proche(valeur, COLONNES)
                                                : nom_proche(option, OPTIONS_AIDE);
    fprintf(stderr, "prepare_corpus: unknown option or value: %s %s%s\n%s", argv[a], argv[a + 1],
            proche.empty() ? "" : (" (did you mean " + proche + "?)").c_str(), USAGE_AIDE);
    return STATUT_USAGE;
  }
  if (argc - a != 2) {
    fputs(USAGE_AIDE, stderr);
    return STATUT_USAGE;
  }
  if (colonne_donnee && format != format_corpus::conllu) {
    fprintf(stderr, "prepare_corpus: --column applies to --format conllu only\n");
    return STATUT_USAGE;
  }
  const std::string corpus = argv[a];
  const std::string dossier_data = argv[a + 1];
  std::vector<std::string> fichiers;
  if (erreur_donnees e = fichiers_corpus(corpus, format, fichiers)) echoue(e);

  repertoire tags;   // every tag of the corpus, test set included
  repertoire mots;   // every word of the counted corpus
  std::vector<int> rang_tagset;  // tag id -> code in brown.tagset, -1 if not counted
  std::vector<int> tagset;       // codes in order: tag ids
  compte_ordonne dico, bigrammes;

  std::string app_seul, test, gold;
  long jetons_app = 0;
  bool app_plein = false;
  int tag_prec = -1;  // tag of the previous token of the counted corpus
  long k = 0;

  const int ztrm = tags.id(TAG_BORNE);
  std::vector<jeton_corpus> lus;
  std::vector<jeton> phrase;
  for (const std::string &chemin : fichiers) {
    // The words are views into the file's contents, alive while the file is read.
    lecteur_corpus lec;
    erreur_donnees erreur = ouvre_corpus(chemin, format, colonne, lec);
    if (erreur) echoue(erreur);
    while (phrase_suivante(lec, lus, erreur)) {
      phrase.clear();
      phrase.push_back({DEBUT, ztrm});
      for (const jeton_corpus &j : lus) phrase.push_back({j.mot, tags.id(j.tag)});
      phrase.push_back({FIN, ztrm});
      rang_tagset.resize(tags.noms.size(), -1);

      if (phrase_de_test(k)) {
        for (size_t t = 0; t < phrase.size(); t++) {
          test.append(phrase[t].mot);
          test.push_back(t + 1 < phrase.size() ? ' ' : '\n');
          gold.append(phrase[t].mot);
          gold.push_back(' ');
          gold.append(tags.noms[phrase[t].tag]);
          gold.push_back('\n');
        }
      } else {
        for (const jeton &t : phrase) {
          if (rang_tagset[t.tag] < 0) {
            rang_tagset[t.tag] = static_cast<int>(tagset.size());
            tagset.push_back(t.tag);
          }
          dico.ajoute(paire(mots.id(std::string(t.mot)), t.tag));
          if (tag_prec >= 0) bigrammes.ajoute(paire(tag_prec, t.tag));
          tag_prec = t.tag;
        }
        if (phrase_tenue(k) && !app_plein) {
          if (jetons_app + static_cast<long>(phrase.size()) > MAX_TOKENS_APPRENTISSAGE) {
            app_plein = true;  // whole sentences only, and the first ones
          } else {
            jetons_app += static_cast<long>(phrase.size());
            for (size_t t = 0; t < phrase.size(); t++) {
              app_seul.append(phrase[t].mot);
              app_seul.push_back(t + 1 < phrase.size() ? ' ' : '\n');
            }
          }
        }
      }
      k++;
    }
    if (erreur) echoue(erreur);
  }

  // Files of no sentence would replace a data folder with a tag set the program refuses.
  if (k == 0) echoue(1, "no sentence in " + corpus);
  if (k < 10)
    fprintf(stderr,
            "prepare_corpus: warning: %ld sentence%s in %s: the test text is empty%s (sentence k is a test "
            "sentence when k %% 10 == 9)\n",
            k, k == 1 ? "" : "s", corpus.c_str(), k < 9 ? ", and so is the training text" : "");
  if (mkdir(dossier_data.c_str(), 0777) != 0 && errno != EEXIST)
    echoue(1, "cannot create " + dossier_data + ": " + strerror(errno));
  garde_signaux();
  verrouille(dossier_data);
  cree_provisoire(dossier_data);

  sortie f_tagset("brown.tagset");
  for (int t : tagset) {
    f_tagset.ecrit(tags.noms[t]);
    f_tagset.ecrit("\n");
  }
  f_tagset.ferme();
  ecrit_comptes("dico", dico, mots, tags);
  ecrit_comptes("brown.train.2g", bigrammes, tags, tags);
  ecrit_texte("app_seul", app_seul);
  ecrit_texte("test", test);
  ecrit_texte("test.gold", gold);
  met_en_place(dossier_data);

  printf("prepare_corpus: %ld sentences from %zu files; %zu tags, %zu lexicon entries, %zu tag bigrams, "
         "%ld training tokens\n",
         k, fichiers.size(), tagset.size(), dico.clefs.size(), bigrammes.clefs.size(), jetons_app);
  if (fflush(stdout) != 0 || ferror(stdout)) echoue(1, std::string("cannot write the output: ") + strerror(errno));
  return 0;
}

int main(int argc, char **argv) {
  try {
    return prepare(argc, argv);
  } catch (const std::bad_alloc &) {
    echoue_ecriture("out of memory");
  }
}
