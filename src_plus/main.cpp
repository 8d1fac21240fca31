// Run driver: builds the model from counts, re-estimates it on the training text and
// tags the test text. Every path is a constant; any argument (--help, a misspelt name)
// prints the usage and ends the run with status 0, before any file is read or written.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../include/sdg_ht.h"
#include "baum_welsh.h"
#include "bigram.h"
#include "cat.h"
#include "constantes.h"
#include "dico.h"
#include "ecriture_en_place.h"
#include "etiquetage.h"
#include "lecture.h"
#include "memoire.h"
#include "modele_comptes.h"
#include "parallele.h"
#include "sortie_trace.h"

static const char *const DOSSIER_DONNEES = "../data";
static const char *const FICHIER_APPRENTISSAGE = "../data/app_seul";
static const char *const FICHIER_TEST = "../data/test";
static const char *const FICHIER_RESULTAT = "../data/result_etiquetage_plus";
// Passes of re-estimation at the most. Re-estimation stops when the likelihood no longer
// rises, but with tokens that no category emits it can go on rising by a few units in the
// last place for millions of passes.
static const int MAX_PASSES = 10000;

// The result is written into place (ecriture_en_place.h): a link is followed, a regular
// file is replaced by a new one beside it renamed over it once whole (until then an
// earlier result stays as it was), anything else is written through. A run that ends
// before the rename removes the new file. The writing belongs to the tagging stage, so
// that a run that a caller ends by unwinding (the fuzz target's exit) leaves none open.

[[noreturn]] static void quitte_sur_ecriture(const char *appel) {
  int erreur = errno;  // the result's reason, not the console's
  printf("Imposible d'ecrire le fichier resultat\n");
  fflush(stdout);
  errno = erreur;
  perror(appel);
  exit(255);
}

// A console whose output could not be written (a full disk, /dev/full) makes the run a
// failure: "standard output: write error: ..." on standard error, status 255.
[[noreturn]] static void console_perdue(int erreur) {
  fprintf(stderr, "standard output: write error: %s\n", strerror(erreur));
  exit(255);
}

static void verifie_console() {
  errno = 0;
  if (fflush(stdout) == 0 && !ferror(stdout)) return;
  console_perdue(errno != 0 ? errno : EIO);
}

// A closed standard stream would lend its number to the next file opened, and the
// console or the messages would go into a data file. Without standard output the run
// is refused; missing standard input and error become /dev/null.
static void verifie_flux_standard() {
  if (fcntl(1, F_GETFD) == -1) {
    fprintf(stderr, "standard output: write error: %s\n", strerror(errno));
    exit(255);
  }
  for (int fd : {0, 2})
    if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", O_RDWR) != fd) exit(255);
}

// True when m1 x 2^e1 > m2 x 2^e2, both likelihoods from vraisemblance; a NaN never is.
static bool vraisemblance_superieure(double m1, int e1, double m2, int e2) {
  if (std::isnan(m1) || std::isnan(m2) || m1 == 0) return false;
  if (m2 == 0) return true;
  return e1 != e2 ? e1 > e2 : m1 > m2;
}

// Training stage: Baum-Welch passes on the training text while its likelihood rises.
static void etape_apprentissage(double *pi, sdg_ht *dico_ht, double **bigram, int nb_cat) {
  FILE *fic = fopen(FICHIER_APPRENTISSAGE, "r");
  if (fic == nullptr) echec_ouverture("Imposible d'ouvrir le fichier test\n");
  lecteur_champs lec = {fic, FICHIER_APPRENTISSAGE, 1};
  // The tokens, freed also when an error is thrown past them.
  struct mots_tas {
    std::vector<char *> v;
    ~mots_tas() {
      for (char *mot : v) free(mot);
    }
  } tas;
  std::vector<char *> &mots = tas.v;
  while (static_cast<int>(mots.size()) < MAX_TOKENS_APPRENTISSAGE) {
    size_t longueur;
    char *mot = lit_mot(&lec, &longueur);
    if (mot == nullptr) break;
    if (strlen(mot) != longueur) mot[0] = '\0';  // a NUL byte: matches no lexicon word
    mots.push_back(mot);
  }
  fclose(fic);
  int taille_o = static_cast<int>(mots.size());
  if (taille_o == 0) return;  // nothing to learn from
  char **texte = mots.data();
  espace_apprentissage *e = cree_espace_apprentissage(FICHIER_APPRENTISSAGE, dico_ht, texte, taille_o, nb_cat);
  double **alpha = e->alpha, **beta = e->beta, **gamma = e->gamma, ***ro = e->ro, **lignes_emis = e->lignes_emis;
  int *alpha_exp = e->alpha_exp, *beta_exp = e->beta_exp;
  reserve_ro *reserve = e->reserve;
  // The likelihood is read at the second token, at the only one of a one-token text.
  int position = taille_o > 1 ? 1 : 0;

  // Everything the stage prints goes through one writer, which writes it on a thread of
  // its own while the passes go on.
  sortie_trace *sortie = sortie_trace_ouvre(true);
  calcule_alpha_beta(alpha, alpha_exp, beta, beta_exp, dico_ht, bigram, pi, texte, taille_o, nb_cat, lignes_emis,
                     sortie);
  double perf;
  int perf_exp;
  vraisemblance(alpha, alpha_exp, beta, beta_exp, position, nb_cat, &perf, &perf_exp);
  // A text of probability 0 under the counted model teaches nothing: the model stays.
  bool encore = perf != 0 && !std::isnan(perf);
  for (int passe = 1; encore; passe++) {
    sortie_trace_texte(sortie, "amelioration\n");
    double old_perf = perf;
    int old_perf_exp = perf_exp;
    calcule_gamma(gamma, alpha, beta, taille_o, nb_cat);
    sortie_trace_texte(sortie, "gamma\n");
    calcule_ro(ro, reserve, dico_ht, bigram, alpha, beta, beta_exp, texte, taille_o, nb_cat, lignes_emis);
    sortie_trace_texte(sortie, "ro\n");
    new_pi(pi, gamma, nb_cat);
    sortie_trace_texte(sortie, "new_pi\n");
    new_emis(dico_ht, gamma, texte, taille_o, nb_cat, e->emis, sortie);
    sortie_trace_texte(sortie, "new_emis\n");
    new_trans(bigram, gamma, ro, reserve, texte, taille_o, nb_cat);
    sortie_trace_texte(sortie, "new_trans\n");
    calcule_alpha_beta(alpha, alpha_exp, beta, beta_exp, dico_ht, bigram, pi, texte, taille_o, nb_cat, lignes_emis,
                       sortie);
    vraisemblance(alpha, alpha_exp, beta, beta_exp, position, nb_cat, &perf, &perf_exp);
    encore = vraisemblance_superieure(perf, perf_exp, old_perf, old_perf_exp) && passe < MAX_PASSES;
    if (sortie_trace_erreur(sortie) != 0) break;  // no use training for a console that is gone
  }
  int erreur = sortie_trace_ferme(sortie);
  if (erreur != 0) console_perdue(erreur);

  libere_espace_apprentissage(e);
}

// A test text that is the result file itself (the same file, through a link or not)
// would be read while its replacement is written: refused.
static void refuse_test_resultat(FILE *fic_in) {
  struct stat test, cible;
  if (fstat(fileno(fic_in), &test) != 0 || stat(FICHIER_RESULTAT, &cible) != 0) return;
  if (test.st_dev != cible.st_dev || test.st_ino != cible.st_ino) return;
  fflush(stdout);
  fprintf(stderr, "%s: the test text is the result file %s\n", FICHIER_TEST, FICHIER_RESULTAT);
  exit(255);
}

// The result opened for writing, before any decoding: a folder named like it, a new file
// that cannot be made beside it or a target that cannot be opened are refused as opening
// it would be.
static FILE *ouvre_resultat(ecriture_en_place &resultat) {
  retire_provisoires_aux_signaux();
  if (echec_ecriture e = resultat.ouvre(FICHIER_RESULTAT)) {
    errno = e.cause;
    echec_ouverture("Imposible d'ouvrir le fichier resultat\n");
  }
  FILE *fic = resultat.flux();
  if (fic == nullptr) echec_ouverture("Imposible d'ouvrir le fichier resultat\n");
  return fic;
}

// Threads that decode the test text: one per processor the process may use, unless the
// build fixes their number.
#ifndef FILS_ETIQUETAGE
#define FILS_ETIQUETAGE nb_processeurs()
#endif

// Tagging stage: decodes the test text sentence by sentence into the result file.
static void etape_etiquetage(const modele *m) {
  printf("\n----------------------------------------------------------\n");
  FILE *fic_in = fopen(FICHIER_TEST, "r");
  if (fic_in == nullptr) echec_ouverture("Imposible d'ouvrir le fichier test\n");
  refuse_test_resultat(fic_in);
  ecriture_en_place resultat;
  FILE *fic_out = ouvre_resultat(resultat);

  printf("Etiquetage du fichier ../data/test (resultat ds ../data/test_etiquete)\n");
  printf("Calculs de proba de phrase (resultat ds ../data/test_proba_phrases)");
  printf("\n|0%c                                          100%c|\n", '%', '%');
  printf("|");
  fflush(stdout);

  // Sizes and counts in 64 bits: the percentage stays exact for texts of any size.
  long long total = -1;
  if (fseek(fic_in, 0, SEEK_END) == 0) total = ftell(fic_in);
  fseek(fic_in, 0, SEEK_SET);
  if (!etiquette_texte(fic_in, FICHIER_TEST, fic_out, stdout, total, m, FILS_ETIQUETAGE)) quitte_sur_ecriture("fwrite");
  fclose(fic_in);
  if (ferror(fic_out)) quitte_sur_ecriture("fwrite");
  if (echec_ecriture e = resultat.ferme()) {
    errno = e.cause;
    quitte_sur_ecriture("fclose");
  }
  printf("\n");
  verifie_console();
  if (echec_ecriture e = resultat.met_en_place()) {
    errno = e.cause;
    quitte_sur_ecriture("rename");
  }
}

// The reports of the model's tables, printed as the model from counts is built.
static void rapport_categories(const modele *m, void *) { affiche_rapport_categories(m->cat_ht, m->tab_cat, m->nb_cat); }

static void rapport_comptes_dico(const modele *m, void *) {
  printf("\n----------------------------------------------------------\n");
  printf("Calcul de la table d'emission (dico)\n");
  printf("*Av calcul (calcule_proba_dico) : C('the',cat) (nb de 'the' par categorie)");
  affiche_the(tables_de(m)->dico_ht, m->nb_cat, false);
}

static void rapport_totaux_dico(const modele *m, const double *totaux, void *) { affiche_totaux(totaux, m->nb_cat); }

static void rapport_probas_dico(const modele *m, void *) {
  printf("\n*Ap calcul (calcule_proba_dico): p('the'|cat)=C('the',cat)/C(cat)");
  affiche_the(tables_de(m)->dico_ht, m->nb_cat, true);
}

static void rapport_comptes_bigram(const modele *m, void *) { affiche_rapport_bigram(tables_de(m)->bigram, m->nb_cat, false); }

static void rapport_probas_bigram(const modele *m, void *) { affiche_rapport_bigram(tables_de(m)->bigram, m->nb_cat, true); }

static const char USAGE[] =
    "usage: etiqueteur   (no argument)\n"
    "\n"
    "Run from src_plus/ (make run does it): builds the first-order model from counts of\n"
    "../data (brown.tagset, dico, brown.train.2g), re-estimates it on the untagged text\n"
    "../data/app_seul, tags ../data/test and writes the tags into\n"
    "../data/result_etiquetage_plus; every table is reported on standard output.\n"
    "Given any argument, it prints this text and exits with status 0 without running.\n"
    "The tools etiquette, entraine, score and prepare_corpus take options: see their --help.\n";

int main(int argc, char **) {
  if (argc > 1) {
    fputs(USAGE, stdout);
    return fflush(stdout) == 0 ? 0 : 1;
  }
  // Every thread takes its blocks from the one heap: each extra heap costs 64 MB of
  // address space (128 MB while it is being set up), and the threads allocate a few
  // blocks per 64 KB piece of text or per trace block, too few to contend for it.
  mallopt(M_ARENA_MAX, 1);
  verifie_flux_standard();
  installe_plus_de_memoire();
  // 1. to 4.: the model from counts, its reports printed as each table is built.
  rapports_modele rapports = {rapport_categories,     rapport_comptes_dico,  rapport_totaux_dico, rapport_probas_dico,
                              rapport_comptes_bigram, rapport_probas_bigram, nullptr};
  // A data error met on the way is printed as the program prints it, and ends the run.
  modele *m = nullptr;
  try {
    erreur_donnees erreur = cree_modele_comptes(DOSSIER_DONNEES, &rapports, &m);
    if (erreur) throw erreur;

    // 5. and 6.
    verifie_console();
    etape_apprentissage(tables_de(m)->pi, tables_de(m)->dico_ht, tables_de(m)->bigram, m->nb_cat);
    renouvelle_modele(m);
    verifie_console();
    etape_etiquetage(m);

    // The model is released so that a leak check sees only real leaks.
    libere_modele(m);
  } catch (const erreur_donnees &e) {
    libere_modele(m);
    exit(affiche_erreur_donnees(e));
  }
  return 0;
}
