// entraine [--type perceptron|hmm2] [--format brown|slash|tab|conllu] [--column upos|xpos] [--all]
//          [--passes N] [--seed N] [--threads N] [--adapt TEXT] [--wordnet FOLDER]
//          [--reestimate TEXT [--heldout PERCENT] [--em-passes N]] [--update [--check]] CORPUS MODEL
//
// Learns a model from a tagged corpus and writes it into one model file (fichier_modele.h):
// the averaged perceptron, the most accurate kind, unless --type hmm2 is given.
// CORPUS is read as prepare_corpus reads it (formats_corpus.h: same formats, same tag
// normalisation for brown, same messages). By default the model learns from the
// sentences prepare_corpus counts, so that a score on its test text stays honest; --all
// learns from every sentence. MODEL is written into place (ecriture_en_place.h), or to
// standard output for "-"; it is opened, and the text of --reestimate looked at, before
// the corpus is read, and the tables checked against the machine's memory before they
// are made. Prints what it learnt and the time taken on standard output (on standard
// error when the model goes there: the two never share a stream), the files read on
// standard error when it is a terminal.
// --reestimate TEXT (hmm2): then re-estimates the model on the untagged TEXT
// (reestime_hmm2.h): PERCENT % of the sentences it learns from (default 10, spread
// evenly) are held out, never learnt from, and score each pass; at most N passes
// (default 10), each reported. The number of the best pass and its weight chosen, the
// model is learnt again from every sentence and re-estimated with them (the best pass
// 0: not re-estimated), so that the held-out sentences are learnt from too.
//
// --adapt TEXT (perceptron): adapts the model to the untagged TEXT (read as --reestimate
// reads it) by self-training, chosen on the held-out sentences and kept only when it
// gains there (adapte_perceptron in entraine_perceptron.h); the accuracies of the ways
// tried and the one kept are printed.
//
// --wordnet FOLDER (perceptron; default /usr/share/wordnet, Debian's wordnet-base): the
// words of WordNet 3.0 that the features of unknown words read, kept in the model file;
// a folder that cannot be read: the model is learnt without them, as entraine prints.
//
// --type perceptron (entraine_perceptron.h): the sentences with k % 10 == 8 are held out
// to choose the number of passes (at most 15), each pass's held-out accuracy printed,
// then the model learns from every sentence read with that number; --passes N learns N
// passes with nothing held out. --seed N (default 1) seeds the order of the sentences;
// --threads N (default: the cores the process may use, 8 at most) decodes on N threads,
// which changes nothing in the model file.
//
// --update: MODEL is learnt only when it is missing or out of date, judged by content:
// the file then records its provenance (provenance.h: the checksum of the sentences
// learnt from, the trainer's version, which is a checksum of the sources entraine is
// built from, and the options that shape the model) and the accuracy the trainer
// measured, and a MODEL that records the provenance of this run is kept as it is
// ("MODEL is up to date" printed). --check: only says whether it is ("MODEL is up to
// date (...)" or "MODEL is out of date"), learning nothing. Without --update no such
// section is written.
//
// Exit status (statuts.h): 0; 1 on a corpus that cannot be read, holds no sentence or a
// line that cannot be read (the message names the file and the line), a corpus of more
// tags than the kind's model file holds (hmm2: 1,000) or whose tables this machine cannot
// hold, a MODEL that is a file of the corpus, a model that cannot be written, a text to
// re-estimate on that cannot be read, memory that runs out ("entraine: out of memory");
// 2 on a usage error.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "aide_entraine.h"
#include "besoins.h"
#include "ecriture_en_place.h"
#include "entraine_hmm2.h"
#include "entraine_perceptron.h"
#include "memoire.h"
#include "modele_fichier.h"
#include "options_proches.h"
#include "parallele.h"
#include "phrases_corpus.h"
#include "provenance.h"
#include "reestime_hmm2.h"
#include "statuts.h"
#include "version_entraineur.h"


struct options_entraine {
  std::string type = TYPE_PERCEPTRON;
  format_corpus format = format_corpus::brown;
  std::string nom_format = "brown";
  colonne_conllu colonne = colonne_conllu::upos;
  bool colonne_donnee = false;
  bool tout = false;
  int passes = 0, fils = 0;  // 0: chosen
  uint64_t graine = 1;
  bool reglage_perceptron = false;  // one of the three given
  std::string corpus, modele;
  std::string texte;   // the untagged text to re-estimate on, "" for none
  std::string texte_adapte;  // the untagged text to adapt the perceptron to, "" for none
  std::string adaptation;    // for the corpus section: what was made of it
  std::string wordnet = "/usr/share/wordnet";  // the perceptron's dictionary of lemmas
  std::string lemmes;        // for the corpus section: the dictionary the model holds
  int tenues = 10;     // percent of the sentences held out for it
  int passes_em = 10;  // its passes at most
  bool reglage_em = false;  // --heldout or --em-passes given
  bool mise_a_jour = false;  // --update
  bool verifie = false;      // --check
  std::string provenance;    // with --update: this run's provenance line
};

// The model's file, opened before anything is learnt (so that a model that cannot be
// written is refused at once); empty when the model goes to standard output ("-").
static ecriture_en_place sortie_modele;
static bool modele_sur_sortie_standard = false;
// Where what was learnt is said: standard output, or standard error when the model goes
// to standard output (the two never share a stream).
static FILE *resume = stdout;

[[noreturn]] static void refuse_usage(const std::string &message) {
  if (!message.empty()) fprintf(stderr, "entraine: %s\n", message.c_str());
  fputs(USAGE_AIDE, stderr);
  exit(STATUT_USAGE);
}

// Learns and writes one kind of model; returns the exit status. numeros: the number k of
// each sentence in the corpus.
typedef int (*entraineur)(const options_entraine &o, const std::vector<phrase_apprise> &phrases,
                          const std::vector<long> &numeros);

static std::string milliers(size_t n) {
  std::string chiffres = std::to_string(n), s;
  for (size_t i = 0; i < chiffres.size(); i++) {
    if (i > 0 && (chiffres.size() - i) % 3 == 0) s += ',';
    s += chiffres[i];
  }
  return s;
}

// "1 sentence", "1,234 sentences".
static std::string compte(size_t n, const char *un, const char *plusieurs) {
  return milliers(n) + " " + (n == 1 ? un : plusieurs);
}

// What the model is learnt from, for the model file's corpus section.
static section_modele section_corpus(const options_entraine &o, const std::vector<phrase_apprise> &phrases) {
  size_t jetons = 0;
  for (const phrase_apprise &p : phrases) jetons += p.size();
  std::string format = o.nom_format;
  if (o.format == format_corpus::conllu) format += o.colonne == colonne_conllu::upos ? ", upos" : ", xpos";
  return {SECTION_CORPUS, o.corpus + " (" + format + ", " + (o.tout ? "every sentence" : "the training sentences") +
                              "): " + milliers(phrases.size()) + " sentences, " + milliers(jetons) + " tokens" +
                              (o.texte.empty() ? "" : "; re-estimated on " + o.texte) + o.adaptation + o.lemmes};
}

// Writes the model's sections and the corpus section, with --update the provenance and
// the accuracy measured (precision, "" for none) too, into the model's file opened before
// (or to standard output); returns the exit status.
static int ecrit_modele(const options_entraine &o, const char *type, std::vector<section_modele> sections,
                        const std::vector<phrase_apprise> &phrases, const std::string &precision = "") {
  sections.push_back(section_corpus(o, phrases));
  if (o.mise_a_jour) {
    sections.push_back({SECTION_PROVENANCE, o.provenance});
    if (!precision.empty()) sections.push_back({SECTION_PRECISION, precision});
  }
  std::string octets;
  std::string refus = octets_fichier_modele(type, sections, octets);
  sections = {};  // the file's bytes alone are held while they are written
  echec_ecriture e;
  if (!refus.empty()) {
    fprintf(stderr, "entraine: %s: %s\n", o.modele.c_str(), refus.c_str());
    return 1;
  }
  if (modele_sur_sortie_standard) {
    e = ecrit_descripteur(STDOUT_FILENO, octets, "standard output");
  } else {
    e = sortie_modele.ecrit(octets);
    if (!e) e = sortie_modele.termine();
  }
  if (!e) return 0;
  fprintf(stderr, "entraine: %s\n", e.message().c_str());
  return 1;
}

// The accuracy section's text: a held-out accuracy (0 .. 1) on n sentences.
static std::string precision_tenue_texte(double precision, size_t n) {
  char v[32];
  snprintf(v, sizeof v, "%.2f", 100.0 * precision);
  return "held-out " + std::string(v) + " % (" + milliers(n) + " sentences)";
}

// Re-estimates the model of sections (learnt from apprises) on o.texte, scored on
// tenues; prints each pass and the pass kept, whose number and weight go to *choisie.
// Returns false after printing the error.
static bool reestime(const options_entraine &o, const std::vector<section_modele> &sections,
                     const std::vector<phrase_apprise> &apprises, const std::vector<phrase_apprise> &tenues,
                     passe_reestimation *choisie) {
  modele_en_memoire m;
  std::string e = charge_en_memoire(sections, m);
  std::vector<section_modele> r;
  if (e.empty()) {
    reglage_reestimation reglage;
    reglage.passes_max = o.passes_em;
    fprintf(resume, "re-estimation on %s (held-out sentences: %s)\n", o.texte.c_str(), milliers(tenues.size()).c_str());
    passe_reestimation meilleure;
    meilleure.precision = -1.0;
    r = reestime_hmm2(
        sections, m.modele, apprises, tenues, o.texte, reglage,
        [&](const passe_reestimation &x) {
          if (x.passe == 0)
            fprintf(resume, "pass 0 (learnt from the tagged sentences): held-out %.2f %%\n", 100.0 * x.precision);
          else
            fprintf(resume, "pass %d, weight %g: held-out %.2f %%, log-likelihood %.6g, %.2f s\n", x.passe, x.poids,
                   100.0 * x.precision, x.log_vraisemblance, x.secondes);
          if (x.precision > meilleure.precision) meilleure = x;
          fflush(resume);
        },
        &e);
    if (e.empty()) fprintf(resume, "kept pass %d: held-out %.2f %%\n", meilleure.passe, 100.0 * meilleure.precision);
    *choisie = meilleure;
  }
  if (!e.empty()) fprintf(stderr, "entraine: %s\n", e.c_str());
  return e.empty();
}

// Re-estimates the model of sections, learnt from every sentence, as choisie says.
// Returns the sections to write, or empty after printing the error.
static std::vector<section_modele> reestime_tout(const options_entraine &o, const std::vector<section_modele> &sections,
                                                 const std::vector<phrase_apprise> &toutes,
                                                 const passe_reestimation &choisie) {
  modele_en_memoire m;
  std::string e = charge_en_memoire(sections, m);
  std::vector<section_modele> r;
  if (e.empty()) {
    reglage_reestimation reglage;
    fprintf(resume, "learnt again from every sentence (%s), re-estimated for %d passes of weight %g\n",
           milliers(toutes.size()).c_str(), choisie.passe, choisie.poids);
    r = reestime_hmm2_choisi(
        sections, m.modele, toutes, o.texte, choisie.poids, choisie.passe, reglage,
        [&](const passe_reestimation &x) {
          fprintf(resume, "pass %d, weight %g: log-likelihood %.6g, %.2f s\n", x.passe, x.poids, x.log_vraisemblance, x.secondes);
          fflush(resume);
        },
        &e);
  }
  if (!e.empty()) fprintf(stderr, "entraine: %s\n", e.c_str());
  return r;
}

static int entraine_type_hmm2(const options_entraine &o, const std::vector<phrase_apprise> &toutes,
                              const std::vector<long> &) {
  parametres_hmm2 p;
  resume_hmm2 r;
  // With a text to re-estimate on, a share of the sentences is held out, spread evenly.
  std::vector<phrase_apprise> tenues, apprises_seules;
  if (!o.texte.empty())
    for (size_t j = 0; j < toutes.size(); j++)
      ((j + 1) * o.tenues / 100 > j * o.tenues / 100 ? tenues : apprises_seules).push_back(toutes[j]);
  const std::vector<phrase_apprise> &phrases = o.texte.empty() ? toutes : apprises_seules;
  if (phrases.empty() || (!o.texte.empty() && tenues.empty())) {
    fprintf(stderr, "entraine: too few sentences to hold %d %% out\n", o.tenues);
    return 1;
  }
  std::vector<section_modele> sections = entraine_hmm2(phrases, p, r);
  std::string precision;
  if (!o.texte.empty()) {
    passe_reestimation choisie;
    if (!reestime(o, sections, phrases, tenues, &choisie)) return 1;
    precision = precision_tenue_texte(choisie.precision, tenues.size());
    sections = entraine_hmm2(toutes, p, r);
    if (choisie.passe > 0) {
      sections = reestime_tout(o, sections, toutes, choisie);
      if (sections.empty()) return 1;
    } else {
      fprintf(resume, "learnt again from every sentence (%s), not re-estimated\n", milliers(toutes.size()).c_str());
    }
  }
  if (int statut = ecrit_modele(o, TYPE_HMM2, sections, toutes, precision)) return statut;
  fprintf(resume, "hmm2: %s, %s, %s, %s, %s\n", compte(r.phrases, "sentence", "sentences").c_str(),
          compte(r.jetons, "token", "tokens").c_str(), compte(r.tags, "tag", "tags").c_str(),
          compte(r.mots, "word", "words").c_str(), compte(r.suffixes, "suffix", "suffixes").c_str());
  fprintf(resume, "interpolation weights: unigram %.4f, bigram %.4f, trigram %.4f\n", r.lambdas[0], r.lambdas[1],
          r.lambdas[2]);
  fprintf(resume, "suffixes of words seen at most %s, up to %s; beam %g\n",
          compte(p.seuil_rares, "time", "times").c_str(), compte(p.longueur_suffixe, "byte", "bytes").c_str(),
          p.faisceau);
  return 0;
}

static int entraine_type_perceptron(const options_entraine &o, const std::vector<phrase_apprise> &phrases,
                                    const std::vector<long> &numeros) {
  parametres_perceptron p;
  p.passes = o.passes;
  p.graine = o.graine;
  p.fils = o.fils > 0 ? o.fils : std::min(nb_processeurs(), 8);
  p.wordnet = o.wordnet;
  resume_perceptron r;
  auto journal = [](const std::string &l) {
    fprintf(resume, "%s\n", l.c_str());
    fflush(resume);
  };
  modele_perceptron m;
  options_entraine oa = o;
  if (o.texte_adapte.empty()) {
    m = entraine_perceptron_corpus(phrases, numeros, p, r, journal);
  } else {
    lecteur_texte l;
    l.nom = o.texte_adapte;
    l.f = fopen(o.texte_adapte.c_str(), "rb");
    if (l.f == nullptr) {
      fprintf(stderr, "entraine: cannot open %s: %s\n", o.texte_adapte.c_str(), strerror(errno));
      return 1;
    }
    std::vector<std::vector<std::string>> texte, bloc;
    while (lit_phrases_texte(l, 1 << 16, bloc))
      for (auto &x : bloc) texte.push_back(std::move(x));
    fclose(l.f);
    if (!l.erreur.empty()) {
      fprintf(stderr, "entraine: %s\n", l.erreur.c_str());
      return 1;
    }
    resume_adaptation a;
    m = adapte_perceptron_corpus(phrases, numeros, texte, p, r, a, journal);
    static const char *const FACONS[] = {"not adapted (no gain on the held-out sentences)",
                                         "its words in the lexicon", "its sentences learnt from"};
    const char *facon = FACONS[static_cast<int>(a.choisie)];
    fprintf(resume, "adaptation to %s (%s, %s): %s\n", o.texte_adapte.c_str(),
            compte(a.phrases_texte, "sentence", "sentences").c_str(), compte(a.jetons_texte, "token", "tokens").c_str(),
            facon);
    oa.adaptation = "; adapted to " + o.texte_adapte + ": " + facon;
  }
  if (r.wordnet.empty()) {
    printf("WordNet: %s words from %s\n", milliers(r.lemmes).c_str(), o.wordnet.c_str());
    oa.lemmes = "; the words of WordNet 3.0 (" + o.wordnet + "): " + milliers(r.lemmes);
  } else {
    printf("WordNet: none (%s), learnt without it\n", r.wordnet.c_str());
  }
  const std::string precision =
      o.passes > 0 || r.passes < 1 || static_cast<size_t>(r.passes) > r.precisions.size()
          ? ""
          : precision_tenue_texte(r.precisions[static_cast<size_t>(r.passes) - 1], r.reservees);
  if (int statut = ecrit_modele(oa, TYPE_PERCEPTRON, sections_perceptron(m), phrases, precision)) return statut;
  fprintf(resume, "perceptron: %s, %s, %s, %s, %s, %s\n", compte(r.phrases, "sentence", "sentences").c_str(),
          compte(r.jetons, "token", "tokens").c_str(), compte(m.tags.size(), "tag", "tags").c_str(),
          compte(r.traits, "feature", "features").c_str(), compte(r.poids, "weight", "weights").c_str(),
          compte(r.mots, "dictionary word", "dictionary words").c_str());
  const std::string passes = compte(static_cast<size_t>(r.passes), "pass", "passes");
  const unsigned long long graine = p.graine;
  if (o.passes > 0)
    fprintf(resume, "%s, seed %llu\n", passes.c_str(), graine);
  else if (r.reservees == 0)
    fprintf(resume, "%s (no held-out sentence to choose them by), seed %llu\n", passes.c_str(), graine);
  else
    fprintf(resume, "%s (the best on %s), seed %llu\n", passes.c_str(),
            compte(r.reservees, "held-out sentence", "held-out sentences").c_str(), graine);
  return 0;
}

// Each kind's trainer; the most tags its model file holds is the kind's (modele_fichier.h).
static const struct {
  const char *nom;
  entraineur f;
} TYPES[] = {{TYPE_HMM2, entraine_type_hmm2}, {TYPE_PERCEPTRON, entraine_type_perceptron}};

// A whole number in [min, max], or a usage error naming the option.
static long long nombre(const std::string &option, const std::string &v, long long min, long long max) {
  char *fin = nullptr;
  errno = 0;
  long long n = strtoll(v.c_str(), &fin, 10);
  if (v.empty() || *fin != '\0' || errno != 0 || n < min || n > max)
    refuse_usage(option + " takes a whole number from " + std::to_string(min) + " to " + std::to_string(max));
  return n;
}

static options_entraine lit_options(int argc, char **argv) {
  options_entraine o;
  std::vector<std::string> noms;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto valeur = [&]() -> std::string {
      if (i + 1 >= argc) refuse_usage(a + " needs a value");
      return argv[++i];
    };
    if (a == "--all") {
      o.tout = true;
    } else if (a == "--update") {
      o.mise_a_jour = true;
    } else if (a == "--check") {
      o.verifie = true;
    } else if (a == "--version") {
      printf("entraine (%s)\n", VERSION_PROGRAMME);
      exit(fflush(stdout) == 0 ? 0 : 1);
    } else if (a == "--type") {
      o.type = valeur();
    } else if (a == "--passes") {
      o.passes = static_cast<int>(nombre(a, valeur(), 1, 1000));
      o.reglage_perceptron = true;
    } else if (a == "--reestimate") {
      o.texte = valeur();
    } else if (a == "--wordnet") {
      o.wordnet = valeur();
      o.reglage_perceptron = true;
    } else if (a == "--adapt") {
      o.texte_adapte = valeur();
      o.reglage_perceptron = true;
    } else if (a == "--heldout") {
      o.tenues = static_cast<int>(nombre(a, valeur(), 1, 50));
      o.reglage_em = true;
    } else if (a == "--em-passes") {
      o.passes_em = static_cast<int>(nombre(a, valeur(), 1, 1000));
      o.reglage_em = true;
    } else if (a == "--seed") {
      o.graine = static_cast<uint64_t>(nombre(a, valeur(), 0, INT64_MAX));
      o.reglage_perceptron = true;
    } else if (a == "--threads") {
      o.fils = static_cast<int>(nombre(a, valeur(), 1, 256));
      o.reglage_perceptron = true;
    } else if (a == "--format") {
      std::string v = valeur();
      static const char *const FORMATS[] = {"brown", "slash", "tab", "conllu", nullptr};
      if (!lit_nom_format(v, o.format)) refuse_usage(message_inconnu("format", v, FORMATS));
      o.nom_format = v;
    } else if (a == "--column") {
      std::string v = valeur();
      static const char *const COLONNES[] = {"upos", "xpos", nullptr};
      if (v != "upos" && v != "xpos") refuse_usage(message_inconnu("column", v, COLONNES));
      o.colonne = v == "upos" ? colonne_conllu::upos : colonne_conllu::xpos;
      o.colonne_donnee = true;
    } else if (a == "--help" || a == "-h") {
      fputs(AIDE, stdout);
      exit(fflush(stdout) == 0 ? 0 : 1);
    } else if (a.size() > 1 && a[0] == '-') {
      refuse_usage(message_inconnu("option", a, OPTIONS_AIDE));
    } else {
      noms.push_back(a);
    }
  }
  if (noms.size() != 2) refuse_usage("");
  if (noms[1].empty()) refuse_usage("the model file needs a name");
  if (o.colonne_donnee && o.format != format_corpus::conllu) refuse_usage("--column applies to --format conllu only");
  if (o.reglage_perceptron && o.type != TYPE_PERCEPTRON)
    refuse_usage("--passes, --seed, --threads, --adapt and --wordnet apply to --type perceptron only");
  if (o.verifie && !o.mise_a_jour) refuse_usage("--check goes with --update");
  if (o.reglage_em && o.texte.empty()) refuse_usage("--heldout and --em-passes go with --reestimate");
  if (!o.texte.empty() && o.type != TYPE_HMM2) refuse_usage("--reestimate applies to --type hmm2 only");
  o.corpus = noms[0];
  o.modele = noms[1];
  return o;
}

[[noreturn]] static void echoue(int statut, const std::string &message) {
  fflush(stdout);
  fprintf(stderr, "entraine: %s\n", message.c_str());
  exit(statut);
}

// The options that shape the model, as the provenance records them (not --threads,
// which changes nothing in it; the re-estimation text by the checksum of its bytes).
// Returns "" with *options set, or the message of a text that cannot be read.
static std::string options_modele(const options_entraine &o, std::string *options) {
  std::string s = "--type " + o.type + " --format " + o.nom_format;
  if (o.format == format_corpus::conllu) s += o.colonne == colonne_conllu::upos ? " --column upos" : " --column xpos";
  if (o.tout) s += " --all";
  if (o.type == TYPE_PERCEPTRON) {
    if (o.passes > 0) s += " --passes " + std::to_string(o.passes);
    s += " --seed " + std::to_string(o.graine);
  }
  if (!o.texte.empty()) {
    // Read in pieces: a regular file, whose size is known first.
    FILE *f = fopen(o.texte.c_str(), "rb");
    if (f == nullptr) return "cannot open " + o.texte + ": " + strerror(errno);
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
      fclose(f);
      return "--update needs the text of --reestimate in a regular file, whose checksum it records: " + o.texte;
    }
    const size_t taille = static_cast<size_t>(st.st_size);
    somme_controle_par_morceaux somme(taille);
    size_t lus = 0;
    static char tampon[1 << 16];
    for (size_t n; (n = fread(tampon, 1, sizeof tampon, f)) > 0;) {
      if (n % 8 != 0 && lus + n != taille) break;  // a short read before the end: the size is not the file's
      somme.ajoute(tampon, n);
      lus += n;
    }
    bool erreur = ferror(f) != 0;
    fclose(f);
    if (erreur) return "cannot read " + o.texte + ": " + strerror(errno);
    if (lus != taille) return o.texte + " changed while it was read";
    char hex[17];
    snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(somme.fin()));
    s += " --reestimate " + std::string(hex) + " --heldout " + std::to_string(o.tenues) + " --em-passes " +
         std::to_string(o.passes_em);
  }
  *options = s;
  return "";
}

// Whether the model's file (modele, or standard output for "-") is the corpus file itself
// or, the corpus being a folder, one of its files: writing the model would destroy what
// it was learnt from.
static bool modele_dans_corpus(const std::string &modele, const std::string &corpus) {
  struct stat m, c;
  if ((modele == "-" ? fstat(STDOUT_FILENO, &m) : stat(modele.c_str(), &m)) != 0 || !S_ISREG(m.st_mode) ||
      stat(corpus.c_str(), &c) != 0)
    return false;
  if (m.st_dev == c.st_dev && m.st_ino == c.st_ino) return true;
  if (!S_ISDIR(c.st_mode)) return false;
  DIR *d = opendir(corpus.c_str());
  if (d == nullptr) return false;
  bool dedans = false;
  for (struct dirent *e; !dedans && (e = readdir(d)) != nullptr;) {
    struct stat f;
    dedans = stat((corpus + "/" + e->d_name).c_str(), &f) == 0 && f.st_dev == m.st_dev && f.st_ino == m.st_ino;
  }
  closedir(d);
  return dedans;
}

// The text to re-estimate on, looked at before anything is learnt: one that cannot be
// opened, or a folder, is refused at once. A FIFO is opened without waiting for its
// writer.
static void verifie_texte(const std::string &texte) {
  int fd = open(texte.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) echoue(1, "cannot open " + texte + ": " + strerror(errno));
  struct stat s;
  bool dossier = fstat(fd, &s) == 0 && S_ISDIR(s.st_mode);
  close(fd);
  if (dossier) echoue(1, "cannot read " + texte + ": " + strerror(EISDIR));
}

// Opens the model's file before anything is learnt; the summary goes to standard error
// when the model goes to standard output, through "-" or through a name of it
// (/dev/stdout, a link to /proc/self/fd/1, the file standard output is redirected to).
static void ouvre_sortie(const std::string &modele) {
  struct stat sortie;
  const bool sortie_connue = fstat(STDOUT_FILENO, &sortie) == 0;
  if (modele == "-") {
    modele_sur_sortie_standard = true;
    resume = stderr;
    return;
  }
  if (echec_ecriture e = sortie_modele.ouvre(modele)) echoue(1, e.message());
  struct stat cible;
  const bool cible_connue = sortie_modele.remplace() ? stat(sortie_modele.cible().c_str(), &cible) == 0
                                                     : fstat(sortie_modele.descripteur(), &cible) == 0;
  if (sortie_connue && cible_connue && cible.st_dev == sortie.st_dev && cible.st_ino == sortie.st_ino) resume = stderr;
}

// The bytes learning holds at its peak for what grows with the tag set, checked against
// what the machine can give before any table is made (as etiqueteur checks its own):
// hmm2, its tables of (N+1)^3 values (the trigram counts, the transitions and their
// section; with --reestimate, the models of the passes, their counts and one count per
// thread: 11 + threads tables); the perceptron, at least a weight and its running sum
// (12 bytes) per tag for each word's own feature, and per pair of tags (the frame's
// included) for the transitions and their sums, in the trainer and in the model.
static void verifie_memoire(const options_entraine &o, size_t nb_tags, size_t nb_mots) {
  const double n = static_cast<double>(nb_tags), s = n + 1;
  double besoin = 0;
  std::string pour;
  if (o.type == TYPE_HMM2) {
    const double fils = static_cast<double>(nb_processeurs());
    besoin = (o.texte.empty() ? 3 : 11 + fils) * 8 * s * s * s;
    pour = o.texte.empty() ? "the tables of an hmm2 model"
                           : "the tables of an hmm2 model re-estimated on " + compte(nb_processeurs(), "thread", "threads");
  } else {
    besoin = 12 * static_cast<double>(nb_mots) * n + (12 + 8) * s * s;
    pour = "the weights of a perceptron model, at least";
  }
  const double disponible = octets_disponibles();
  if (besoin <= disponible) return;
  char gb[64];
  snprintf(gb, sizeof gb, "%.1f GB for ", besoin / 1e9);
  char reste[96];
  snprintf(reste, sizeof reste, ", more than the %.1f GB this machine can give", disponible / 1e9);
  echoue(1, o.corpus + ": " + compte(nb_tags, "tag needs ", "tags need ") + gb + pour + reste);
}

int main(int argc, char **argv) {
  installe_plus_de_memoire("entraine: out of memory");
  retire_provisoires_aux_signaux();
  options_entraine o = lit_options(argc, argv);
  entraineur f = nullptr;
  size_t nb_tags_max = 0;
  for (const auto &t : TYPES)
    if (o.type == t.nom) {
      f = t.f;
      nb_tags_max = genre_de_fichier_nomme(t.nom)->nb_tags_max;
    }
  static const char *const GENRES[] = {TYPE_HMM2, TYPE_PERCEPTRON, nullptr};
  if (f == nullptr) refuse_usage(message_inconnu("model type", o.type, GENRES));
  if (modele_dans_corpus(o.modele, o.corpus))
    echoue(1, (o.modele == "-" ? "standard output" : o.modele) + " is a file of the corpus " + o.corpus);
  for (const std::string &t : {o.texte, o.texte_adapte})
    if (!t.empty()) verifie_texte(t);
  if (!o.verifie) ouvre_sortie(o.modele);

  auto debut = std::chrono::steady_clock::now();
  bool terminal = isatty(STDERR_FILENO);
  std::vector<phrase_apprise> phrases;
  std::vector<long> numeros;
  erreur_donnees e = lit_phrases(
      o.corpus, o.format, o.colonne,
      [&](long k) {
        bool garde = o.tout || phrase_comptee(k);
        if (garde) numeros.push_back(k);
        return garde;
      },
      phrases,
      [&](size_t lus, size_t total) {
        if (terminal) fprintf(stderr, "\rreading the corpus: %zu / %zu files", lus, total);
        if (terminal && lus == total) fprintf(stderr, "\n");
      });
  if (e) {
    if (terminal) fprintf(stderr, "\n");
    echoue(STATUT_ECHEC, e.message);
  }
  if (phrases.empty()) echoue(1, "no sentence in " + o.corpus);
  // Refused before any table is made: a larger tag set would not fit the model file.
  std::unordered_set<std::string_view> tags;
  for (const phrase_apprise &p : phrases)
    for (const jeton_appris &j : p) tags.insert(j.tag);
  if (tags.size() > nb_tags_max)
    echoue(1, o.corpus + ": " + milliers(tags.size()) + " tags, more than the " + milliers(nb_tags_max) +
                  " of a model of kind " + o.type);
  if (o.mise_a_jour) {
    std::string options;
    std::string e = options_modele(o, &options);
    if (!e.empty()) echoue(1, e);
    o.provenance = texte_provenance(somme_phrases(phrases), o.type, VERSION_ENTRAINEUR, options);
    const bool a_jour = modele_a_jour(o.modele, o.provenance);
    if (a_jour) fprintf(resume, "%s is up to date (%s)\n", o.modele.c_str(), o.provenance.c_str());
    else if (o.verifie) fprintf(resume, "%s is out of date\n", o.modele.c_str());
    if (a_jour || o.verifie) return fflush(resume) == 0 && !ferror(resume) ? 0 : 1;
  }
  std::unordered_set<std::string_view> mots;
  if (o.type != TYPE_HMM2)
    for (const phrase_apprise &p : phrases)
      for (const jeton_appris &j : p) mots.insert(j.mot);
  verifie_memoire(o, tags.size(), mots.size());
  int statut = f(o, phrases, numeros);
  double duree = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
  if (statut == 0 && modele_sur_sortie_standard)
    fprintf(resume, "the model written to standard output in %.2f s\n", duree);
  else if (statut == 0)
    fprintf(resume, "%s written in %.2f s\n", o.modele.c_str(), duree);
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "entraine: cannot write the output: %s\n", strerror(errno));
    return 1;
  }
  return statut;
}
