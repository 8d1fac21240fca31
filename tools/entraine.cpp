// entraine [--type hmm2] [--format brown|slash|tab|conllu] [--column upos|xpos] [--all] CORPUS MODEL
//
// Learns a model from a tagged corpus and writes it into one model file (fichier_modele.h).
// CORPUS is read as prepare_corpus reads it (formats_corpus.h: same formats, same tag
// normalisation for brown, same messages). By default the model learns from the
// sentences prepare_corpus counts, so that a score on its test text stays honest; --all
// learns from every sentence. Prints what it learnt and the time taken on standard output,
// the files read on standard error when it is a terminal.
//
// Exit status: 0; 1 on a usage error, a corpus that cannot be read or holds no sentence,
// a model that cannot be written; 2 on a corpus line that cannot be read.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "entraine_hmm2.h"
#include "phrases_corpus.h"

static const char *const USAGE =
    "usage: entraine [--type hmm2] [--format brown|slash|tab|conllu] [--column upos|xpos] [--all] CORPUS MODEL";

struct options_entraine {
  std::string type = "hmm2";
  format_corpus format = format_corpus::brown;
  std::string nom_format = "brown";
  colonne_conllu colonne = colonne_conllu::upos;
  bool colonne_donnee = false;
  bool tout = false;
  std::string corpus, modele;
};

[[noreturn]] static void refuse_usage(const std::string &message) {
  if (!message.empty()) fprintf(stderr, "entraine: %s\n", message.c_str());
  fprintf(stderr, "%s\n", USAGE);
  exit(1);
}

// Learns and writes one kind of model; returns the exit status.
typedef int (*entraineur)(const options_entraine &o, const std::vector<phrase_apprise> &phrases);

static std::string milliers(size_t n) {
  std::string chiffres = std::to_string(n), s;
  for (size_t i = 0; i < chiffres.size(); i++) {
    if (i > 0 && (chiffres.size() - i) % 3 == 0) s += ',';
    s += chiffres[i];
  }
  return s;
}

// What the model is learnt from, for the model file's corpus section.
static section_modele section_corpus(const options_entraine &o, const std::vector<phrase_apprise> &phrases) {
  size_t jetons = 0;
  for (const phrase_apprise &p : phrases) jetons += p.size();
  std::string format = o.nom_format;
  if (o.format == format_corpus::conllu) format += o.colonne == colonne_conllu::upos ? ", upos" : ", xpos";
  return {SECTION_CORPUS, o.corpus + " (" + format + ", " + (o.tout ? "every sentence" : "the training sentences") +
                              "): " + milliers(phrases.size()) + " sentences, " + milliers(jetons) + " tokens"};
}

static int entraine_type_hmm2(const options_entraine &o, const std::vector<phrase_apprise> &phrases) {
  parametres_hmm2 p;
  resume_hmm2 r;
  std::vector<section_modele> sections = entraine_hmm2(phrases, p, r);
  sections.push_back(section_corpus(o, phrases));
  std::string e = ecrit_fichier_modele(o.modele, "hmm2", sections);
  if (!e.empty()) {
    fprintf(stderr, "entraine: %s\n", e.c_str());
    return 1;
  }
  printf("hmm2: %s sentences, %s tokens, %s tags, %s words, %s suffixes\n", milliers(r.phrases).c_str(),
         milliers(r.jetons).c_str(), milliers(r.tags).c_str(), milliers(r.mots).c_str(), milliers(r.suffixes).c_str());
  printf("interpolation weights: unigram %.4f, bigram %.4f, trigram %.4f\n", r.lambdas[0], r.lambdas[1], r.lambdas[2]);
  printf("suffixes of words seen at most %u times, up to %u bytes; beam %g\n", p.seuil_rares, p.longueur_suffixe,
         p.faisceau);
  return 0;
}

static const struct {
  const char *nom;
  entraineur f;
} TYPES[] = {{"hmm2", entraine_type_hmm2}};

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
    } else if (a == "--type") {
      o.type = valeur();
    } else if (a == "--format") {
      std::string v = valeur();
      if (!lit_nom_format(v, o.format)) refuse_usage("unknown format " + v);
      o.nom_format = v;
    } else if (a == "--column") {
      std::string v = valeur();
      if (v != "upos" && v != "xpos") refuse_usage("unknown column " + v);
      o.colonne = v == "upos" ? colonne_conllu::upos : colonne_conllu::xpos;
      o.colonne_donnee = true;
    } else if (a == "--help" || a == "-h") {
      printf("%s\n", USAGE);
      exit(0);
    } else if (a.size() > 1 && a[0] == '-') {
      refuse_usage("unknown option " + a);
    } else {
      noms.push_back(a);
    }
  }
  if (noms.size() != 2) refuse_usage("");
  if (o.colonne_donnee && o.format != format_corpus::conllu) refuse_usage("--column applies to --format conllu only");
  o.corpus = noms[0];
  o.modele = noms[1];
  return o;
}

[[noreturn]] static void echoue(int statut, const std::string &message) {
  fflush(stdout);
  fprintf(stderr, "entraine: %s\n", message.c_str());
  exit(statut);
}

int main(int argc, char **argv) {
  options_entraine o = lit_options(argc, argv);
  entraineur f = nullptr;
  for (const auto &t : TYPES)
    if (o.type == t.nom) f = t.f;
  if (f == nullptr) refuse_usage("unknown model type " + o.type);

  auto debut = std::chrono::steady_clock::now();
  bool terminal = isatty(STDERR_FILENO);
  std::vector<phrase_apprise> phrases;
  erreur_donnees e = lit_phrases(
      o.corpus, o.format, o.colonne, [&](long k) { return o.tout || phrase_comptee(k); }, phrases,
      [&](size_t lus, size_t total) {
        if (terminal) fprintf(stderr, "\rreading the corpus: %zu / %zu files", lus, total);
        if (terminal && lus == total) fprintf(stderr, "\n");
      });
  if (e) {
    if (terminal) fprintf(stderr, "\n");
    echoue(e.statut, e.message);
  }
  if (phrases.empty()) echoue(1, "no sentence in " + o.corpus);
  int statut = f(o, phrases);
  double duree = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
  if (statut == 0) printf("%s written in %.2f s\n", o.modele.c_str(), duree);
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "entraine: cannot write the output: %s\n", strerror(errno));
    return 1;
  }
  return statut;
}
