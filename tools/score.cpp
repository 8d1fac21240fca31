// score [--html FILE] [--label NAME]... GOLD RESULT LEXICON [RESULT...]
//
// Compares the tagger's result files with the gold tags of the same text and prints an
// accuracy report. GOLD and each RESULT hold one "word tag" line per token and must align
// line by line (same word on every line, same number of lines); LEXICON is the "count
// word tag" file the model was built from, and tells known words from unknown ones.
// The sentence boundaries "<s>" and "</s>" are not words: they are checked for alignment
// but not scored. With several results the reports stand side by side, each headed by its
// label (one --label per result, in order; the file's path by default). A result whose
// scored lines all read "word tag p [tag2 p2]..." (p the stated probability of the tag,
// then the next tags with theirs: each a number in [0, 1], no tag twice, their sum at
// most 1) also gets a reliability table, the expected calibration error and the share
// of gold tags among the k best (calibration.h). A result may also be etiquette's
// columns as they come (--tokenized --format columns, with --probabilities or --nbest K
// or without): told by a tab on its first line, fields separated by tabs, an empty line
// after each sentence and no frame line; the gold file's frame lines are then skipped.
// --html also writes the reports of every result as a self-contained HTML page (see
// rapport_html.h).
//
// No file of score's holds a NUL byte: the line (the lexicon's field) holding one is
// refused at that byte, and nothing after it is read.
//
// Exit status (statuts.h): 0 with the report on standard output; 1 on a file that cannot
// be read, files that do not align, a line that is not "word tag", holds a NUL byte or a
// bad probability (the message names the file and the line and says what is wrong), a
// report that cannot be written or memory that runs out ("score: out of memory"); 2 on a
// usage error.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "aide_score.h"
#include "bilan.h"
#include "calibration.h"
#include "citation.h"
#include "commit_source.h"
#include "constantes.h"
#include "fichier_modele.h"
#include "statuts.h"
#include "lecture.h"
#include "options_proches.h"
#include "rapport_html.h"

static const size_t NB_CONFUSIONS = 10;
static const size_t NB_TAGS_DETAIL = 20;

[[noreturn]] static void echoue(int statut, const std::string &message) {
  fprintf(stderr, "score: %s\n", message.c_str());
  exit(statut);
}

// The file's bytes up to its end or up to its first NUL byte included: no file of
// score's holds one, and the line or field that does is refused at that byte, so an
// endless /dev/zero is not read on.
static std::string lit_fichier(const char *chemin) {
  std::string contenu;
  bool ouvert;
  int numero = lit_fichier_entier(chemin, &contenu, true, &ouvert);
  if (!ouvert) echoue(1, std::string("cannot open ") + chemin + ": " + strerror(numero));
  if (numero != 0) echoue(1, std::string("cannot read ") + chemin + ": " + strerror(numero));
  return contenu;
}

// What is wrong with a probability field, "" when it is a number in [0, 1].
static std::string defaut_proba(std::string_view champ, double &p) {
  if (champ.empty()) return "an empty field";
  const std::string c(champ);
  char *fin = nullptr;
  errno = 0;
  p = strtod(c.c_str(), &fin);
  // A leading blank is taken by strtod; nan is a number to it.
  if (est_blanc(c[0]) || fin != c.c_str() + c.size() || p != p) return "the probability " + cite(champ) + " is not a number";
  if (p < 0.0) return "the probability " + cite(champ) + " is below 0";
  if (p > 1.0) return "the probability " + cite(champ) + " is above 1";
  return "";
}

// The sum of a line's probabilities may pass 1 by the rounding of six significant
// digits on each (etiquette writes %.6g), never by more.
static const double MARGE_SOMME = 1e-5;

// Reads "word tag" lines one at a time from a file held in memory. A result's lines may
// also carry probabilities, "word tag p [tag2 p2]...", and come in one of two forms, told
// by its first line: fields separated by single spaces, with the gold file's frame lines
// ("<s>", "</s>"), or etiquette's columns (--format columns, without --offsets): fields
// separated by tabs, an empty line after each sentence, no frame line.
struct lecteur {
  const char *nom;
  std::string contenu;
  size_t pos = 0;
  long ligne = 0;
  bool resultat;            // may be in columns and carry probabilities
  bool colonnes = false;    // etiquette's columns
  bool saute_cadre = false; // frame lines are skipped, not aligned
  lecteur(const char *chemin, bool est_resultat) : nom(chemin), contenu(lit_fichier(chemin)), resultat(est_resultat) {}

  [[noreturn]] void refuse(const std::string &raison) const {
    echoue(STATUT_ECHEC, std::string(nom) + ":" + std::to_string(ligne) + ": " + raison);
  }

  // False at the end of the file; otherwise the word and tag of the next line and, for a
  // result, its tags and probabilities in order into *probas (empty when it has none).
  bool suivante(std::string_view &mot, std::string_view &tag, std::vector<std::pair<std::string_view, double>> *probas) {
    for (;;) {
      if (pos >= contenu.size()) return false;
      size_t fin = contenu.find('\n', pos);
      if (fin == std::string::npos) fin = contenu.size();
      std::string_view l(contenu.data() + pos, fin - pos);
      pos = fin + 1;
      if (ligne++ == 0 && resultat) {
        colonnes = l.find('\t') != std::string_view::npos;
        saute_cadre = saute_cadre || colonnes;
      }
      if (l.find('\0') != std::string_view::npos) refuse("line holds a NUL byte: " + cite(l));
      if (colonnes && l.empty()) continue;  // a sentence's end
      lit_champs(l, mot, tag, probas);
      if (saute_cadre && (mot == DEBUT_PHRASE || mot == FIN_PHRASE)) continue;
      return true;
    }
  }

 private:
  void lit_champs(std::string_view l, std::string_view &mot, std::string_view &tag,
                  std::vector<std::pair<std::string_view, double>> *probas) const {
    std::vector<std::string_view> champs;
    const char sep = colonnes ? '\t' : ' ';
    for (size_t p = 0;;) {
      size_t f = l.find(sep, p);
      champs.push_back(l.substr(p, f == std::string_view::npos ? std::string_view::npos : f - p));
      if (f == std::string_view::npos) break;
      p = f + 1;
    }
    auto tag_valide = [](std::string_view t) {
      if (t.empty()) return false;
      for (char c : t)
        if (est_blanc(c)) return false;
      return true;
    };
    if (champs.size() < 2 || champs[0].empty() || !tag_valide(champs[1]) || (!resultat && champs.size() > 2))
      refuse("not a \"word tag\" line: " + cite(l));
    mot = champs[0];
    tag = champs[1];
    probas->clear();
    if (champs.size() == 2) return;
    double somme = 0.0;
    for (size_t i = 1; i < champs.size(); i += 2) {
      if (!tag_valide(champs[i])) refuse(champs[i].empty() ? "an empty field" : "not a tag: " + cite(champs[i]));
      if (i + 1 == champs.size()) refuse("the tag " + cite(champs[i]) + " has no probability");
      double p = 0.0;
      std::string defaut = defaut_proba(champs[i + 1], p);
      if (!defaut.empty()) refuse(defaut + " (tag " + cite(champs[i]) + ")");
      for (const auto &[t, q] : *probas)
        if (t == champs[i]) refuse("the tag " + cite(t) + " is listed twice");
      probas->emplace_back(champs[i], p);
      somme += p;
    }
    if (somme > 1.0 + MARGE_SOMME) {
      char v[32];
      snprintf(v, sizeof v, "%.6g", somme);
      refuse(std::string("probabilities that sum to ") + v + ", above 1");
    }
  }
};

// The words of the lexicon: the second field of every "count word tag" entry.
static std::unordered_set<std::string> lit_lexique(const char *chemin) {
  std::string c = lit_fichier(chemin);
  std::unordered_set<std::string> mots;
  size_t i = 0;
  long champ = 0, ligne = 1;
  while (i < c.size()) {
    for (; i < c.size() && est_blanc(c[i]); i++)
      if (c[i] == '\n') ligne++;
    if (i == c.size()) break;
    size_t debut = i;
    while (i < c.size() && !est_blanc(c[i])) i++;
    std::string_view f(c.data() + debut, i - debut);
    if (f.back() == '\0')
      echoue(STATUT_ECHEC, std::string(chemin) + ":" + std::to_string(ligne) + ": field holds a NUL byte: " + cite(f));
    if (champ % 3 == 1) mots.emplace(f);
    champ++;
  }
  if (champ % 3 != 0) echoue(STATUT_ECHEC, std::string(chemin) + ": ends inside an entry");
  return mots;
}

// Scores one result file against the gold file.
static bilan evalue(const char *chemin_gold, const char *chemin_resultat, const std::unordered_set<std::string> &lexique) {
  lecteur gold(chemin_gold, false);
  lecteur resultat(chemin_resultat, true);
  bilan b;
  b.nom = chemin_resultat;
  std::string_view mot_g, tag_g, mot_r, tag_r;
  std::vector<std::pair<std::string_view, double>> probas, probas_gold;
  long premiere = 0;  // the first scored line, which says whether the result carries probabilities
  bool avec_probas = false;
  for (;;) {
    // The result first: its form tells whether the gold file's frame lines are aligned.
    bool a_r = resultat.suivante(mot_r, tag_r, &probas);
    gold.saute_cadre = resultat.colonnes;
    bool a_g = gold.suivante(mot_g, tag_g, &probas_gold);
    if (!a_g && !a_r) break;
    if (a_g != a_r) {
      const lecteur &court = a_g ? resultat : gold;
      const lecteur &long_ = a_g ? gold : resultat;
      echoue(STATUT_ECHEC, std::string(court.nom) + " ends after line " + std::to_string(court.ligne) + " but " + long_.nom +
                    " goes on at line " + std::to_string(long_.ligne));
    }
    if (mot_g != mot_r)
      echoue(STATUT_ECHEC, "line " + std::to_string(gold.ligne) + ": " + gold.nom + " has the word " + cite(mot_g) + " but " +
                    resultat.nom + " has " + cite(mot_r));
    if (mot_g == DEBUT_PHRASE || mot_g == FIN_PHRASE) continue;
    if (premiere == 0) {
      premiere = resultat.ligne;
      avec_probas = !probas.empty();
    }
    if (probas.empty() == avec_probas)
      echoue(STATUT_ECHEC, std::string(resultat.nom) + ":" + std::to_string(resultat.ligne) +
                    (probas.empty() ? ": no probability, but line " : ": a probability, but line ") +
                    std::to_string(premiere) + (probas.empty() ? " has one" : " has none"));
    if (!probas.empty()) {
      int rang = -1;
      for (size_t i = 0; i < probas.size() && rang < 0; i++)
        if (probas[i].first == tag_g) rang = static_cast<int>(i);
      ajoute_jeton(b.calib, probas[0].second, rang, static_cast<int>(probas.size()));
    }
    b.mots++;
    bool connu = lexique.count(std::string(mot_g)) > 0;
    bool juste = tag_g == tag_r;
    if (connu) b.connus++;
    if (juste) {
      b.justes++;
      if (connu) b.connus_justes++;
    } else {
      b.confusions[{std::string(tag_g), std::string(tag_r)}]++;
    }
    compte_tag &g = b.par_tag.try_emplace(std::string(tag_g)).first->second;
    g.gold++;
    if (juste) g.justes++;
    b.par_tag.try_emplace(std::string(tag_r)).first->second.donne++;
  }
  return b;
}

static void ajoute(std::string &s, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void ajoute(std::string &s, const char *format, ...) {
  va_list a;
  va_start(a, format);
  char *texte = nullptr;
  int n = vasprintf(&texte, format, a);
  va_end(a);
  if (n < 0) echoue(1, "out of memory");
  s.append(texte, static_cast<size_t>(n));
  free(texte);
}

// The text report of one result.
static std::string rapport_texte(const bilan &b) {
  std::string r;
  long inconnus = b.mots - b.connus, inconnus_justes = b.justes - b.connus_justes;
  ajoute(r, "accuracy        %7s %%  %ld / %ld\n", pourcent(b.justes, b.mots).c_str(), b.justes, b.mots);
  ajoute(r, "known words     %7s %%  %ld / %ld\n", pourcent(b.connus_justes, b.connus).c_str(), b.connus_justes,
         b.connus);
  ajoute(r, "unknown words   %7s %%  %ld / %ld\n", pourcent(inconnus_justes, inconnus).c_str(), inconnus_justes,
         inconnus);

  auto liste = confusions_triees(b);
  ajoute(r, "\nconfusions (gold -> given)\n");
  if (liste.empty()) ajoute(r, "  none\n");
  for (size_t i = 0; i < liste.size() && i < NB_CONFUSIONS; i++)
    ajoute(r, "  %-6s -> %-6s %7ld\n", liste[i].first.first.c_str(), liste[i].first.second.c_str(), liste[i].second);

  ajoute(r, "\n%-6s %7s %7s %6s %6s %6s\n", "tag", "gold", "given", "prec", "recall", "F1");
  for (const auto &[nom, c] : tags_frequents(b, NB_TAGS_DETAIL))
    ajoute(r, "%-6s %7ld %7ld %6s %6s %6s\n", nom.c_str(), c.gold, c.donne, pourcent(c.justes, c.donne).c_str(),
           pourcent(c.justes, c.gold).c_str(), f1(c).c_str());
  return r + texte_calibration(b.calib);
}

static std::vector<std::string> lignes(const std::string &texte) {
  std::vector<std::string> l;
  for (size_t p = 0; p < texte.size();) {
    size_t f = texte.find('\n', p);
    if (f == std::string::npos) f = texte.size();
    l.push_back(texte.substr(p, f - p));
    p = f + 1;
  }
  return l;
}

// Reports side by side: each column as wide as its longest line or label, four blanks
// between columns, the label and a rule of '=' above each, no blank at a line's end.
// With a width (0 for none), as many columns as fit in it make a band, and the bands
// follow one another with a blank line between; a column wider than it stands alone.
static std::string cote_a_cote(const std::vector<std::string> &noms, const std::vector<std::string> &rapports,
                               size_t largeur_max = 0) {
  std::vector<std::vector<std::string>> colonnes;
  std::vector<size_t> largeurs;
  for (size_t i = 0; i < rapports.size(); i++) {
    std::vector<std::string> c = {noms[i], std::string(noms[i].size(), '=')};
    for (std::string &l : lignes(rapports[i])) c.push_back(std::move(l));
    size_t largeur = 0;
    for (const std::string &x : c) largeur = std::max(largeur, x.size());
    largeurs.push_back(largeur);
    colonnes.push_back(std::move(c));
  }
  std::string r;
  for (size_t premiere = 0; premiere < colonnes.size();) {
    size_t fin = premiere + 1, largeur = largeurs[premiere];
    while (fin < colonnes.size() && (largeur_max == 0 || largeur + 4 + largeurs[fin] <= largeur_max))
      largeur += 4 + largeurs[fin++];
    size_t hauteur = 0;
    for (size_t i = premiere; i < fin; i++) hauteur = std::max(hauteur, colonnes[i].size());
    if (premiere > 0) r += "\n";
    for (size_t l = 0; l < hauteur; l++) {
      std::string ligne;
      for (size_t i = premiere; i < fin; i++) {
        std::string cellule = l < colonnes[i].size() ? colonnes[i][l] : "";
        if (i + 1 < fin) cellule.resize(largeurs[i] + 4, ' ');
        ligne += cellule;
      }
      while (!ligne.empty() && ligne.back() == ' ') ligne.pop_back();
      r += ligne + "\n";
    }
    premiere = fin;
  }
  return r;
}

// The results as rows: accuracy over all, known and unknown words, the most accurate
// marked.
static std::string resume(const std::vector<bilan> &bilans) {
  size_t largeur = strlen("result");
  for (const bilan &b : bilans) largeur = std::max(largeur, b.nom.size());
  const int l = static_cast<int>(largeur);
  std::string r;
  ajoute(r, "%-*s  %9s  %9s  %9s\n", l, "result", "accuracy", "known", "unknown");
  const int meilleur = meilleur_bilan(bilans);
  for (size_t i = 0; i < bilans.size(); i++) {
    const bilan &b = bilans[i];
    ajoute(r, "%-*s  %7s %%  %7s %%  %7s %%%s\n", l, b.nom.c_str(), pourcent(b.justes, b.mots).c_str(),
           pourcent(b.connus_justes, b.connus).c_str(), pourcent(b.justes - b.connus_justes, b.mots - b.connus).c_str(),
           static_cast<int>(i) == meilleur ? "  <- the most accurate" : "");
  }
  return r;
}

// A path as the page shows it: relative to the project when it lies inside it (the
// nearest folder above it that holds a .git entry: a clone or a worktree of one), to the
// current folder otherwise; never absolute. The project is found from the path, so that
// the installed program names no folder of its build.
static std::string chemin_relatif(const std::string &chemin) {
  namespace fs = std::filesystem;
  std::error_code e;
  auto canonique = [&](const fs::path &p) { return fs::weakly_canonical(fs::absolute(p, e), e); };
  const fs::path absolu = canonique(chemin);
  fs::path r;
  for (fs::path d = absolu.parent_path(); !d.empty(); d = d.parent_path()) {
    if (fs::exists(d / ".git", e)) {
      r = absolu.lexically_relative(d);
      break;
    }
    if (d == d.root_path()) break;
  }
  if (r.empty() || *r.begin() == "..") r = absolu.lexically_relative(canonique(fs::current_path(e)));
  return r.empty() ? fs::path(chemin).filename().string() : r.string();
}

// The time the page is made, in UTC; SOURCE_DATE_EPOCH (seconds), when set, stands for
// the present so that a page can be made again byte for byte.
static std::string date_page() {
  time_t t = time(nullptr);
  if (const char *fixe = getenv("SOURCE_DATE_EPOCH")) {
    char *fin = nullptr;
    long long v = strtoll(fixe, &fin, 10);
    if (*fixe != '\0' && *fin == '\0' && v >= 0) t = static_cast<time_t>(v);
  }
  struct tm u;
  char s[32] = "";
  if (gmtime_r(&t, &u) != nullptr) strftime(s, sizeof s, "%Y-%m-%d %H:%M UTC", &u);
  return s;
}

// A value of --learning-time or --tagging-time: seconds, or "-" for not known (-1).
static bool lit_secondes(const char *valeur, double &secondes) {
  if (strcmp(valeur, "-") == 0) {
    secondes = -1;
    return true;
  }
  char *fin = nullptr;
  errno = 0;
  secondes = strtod(valeur, &fin);
  return *valeur >= '0' && *valeur <= '9' && *fin == '\0' && errno == 0 && std::isfinite(secondes);
}

static int score(int argc, char **argv) {
  const char *html = nullptr;
  std::vector<std::string> noms;
  size_t largeur = 0;  // --width, 0 for none
  bool avec_resume = false;
  // --model, --learning-time, --tagging-time: one per result in order, for the page.
  std::vector<std::string> modeles;
  std::vector<double> apprentissages, etiquetages;
  int a = 1;
  // Options come first; one that needs a value and is last leaves too few names: usage.
  for (; a < argc && (strncmp(argv[a], "--", 2) == 0 || strcmp(argv[a], "-h") == 0); a++) {
    const char *option = argv[a];
    if (strcmp(option, "--help") == 0 || strcmp(option, "-h") == 0) {
      fputs(AIDE, stdout);
      return fflush(stdout) == 0 ? 0 : STATUT_ECHEC;
    }
    // The project's version, as every tool reports it.
    if (strcmp(option, "--version") == 0)
      return printf("score (etiqueteur %s)\n", ETIQUETEUR_VERSION) > 0 && fflush(stdout) == 0 ? 0 : 1;
    if (strcmp(option, "--summary") == 0) {
      avec_resume = true;
      continue;
    }
    static const char *const AVEC_VALEUR[] = {"--html", "--label", "--width", "--model", "--learning-time",
                                              "--tagging-time"};
    if (std::none_of(std::begin(AVEC_VALEUR), std::end(AVEC_VALEUR), [&](const char *o) { return strcmp(option, o) == 0; })) {
      fprintf(stderr, "score: %s\n%s", message_inconnu("option", option, OPTIONS_AIDE).c_str(), USAGE_AIDE);
      return STATUT_USAGE;
    }
    if (a + 1 == argc) break;
    const char *valeur = argv[++a];
    if (strcmp(option, "--html") == 0) {
      html = valeur;
    } else if (strcmp(option, "--label") == 0) {
      noms.emplace_back(valeur);
    } else if (strcmp(option, "--model") == 0) {
      modeles.emplace_back(valeur);
    } else if (strcmp(option, "--learning-time") == 0 || strcmp(option, "--tagging-time") == 0) {
      double v = 0;
      if (!lit_secondes(valeur, v)) {
        fprintf(stderr, "score: %s needs a number of seconds, or -\n%s", option, USAGE_AIDE);
        return STATUT_USAGE;
      }
      (option[2] == 'l' ? apprentissages : etiquetages).push_back(v);
    } else {
      char *fin = nullptr;
      long n = strtol(valeur, &fin, 10);
      if (*valeur < '0' || *valeur > '9' || *fin != '\0' || n < 1 || n > 100000) {
        fprintf(stderr, "score: --width needs a whole number from 1 to 100000\n%s", USAGE_AIDE);
        return STATUT_USAGE;
      }
      largeur = static_cast<size_t>(n);
    }
  }
  if (argc - a < 3) {
    fputs(USAGE_AIDE, stderr);
    return STATUT_USAGE;
  }
  if (html != nullptr && *html == '\0') {
    fprintf(stderr, "score: --html needs a file name\n%s", USAGE_AIDE);
    return STATUT_USAGE;
  }
  const char *chemin_gold = argv[a], *chemin_lexique = argv[a + 2];
  std::vector<const char *> resultats = {argv[a + 1]};
  for (int i = a + 3; i < argc; i++) resultats.push_back(argv[i]);
  if (!noms.empty() && noms.size() != resultats.size()) {
    fprintf(stderr, "score: %zu labels for %zu results\n", noms.size(), resultats.size());
    return STATUT_USAGE;
  }
  for (const auto &[option, n] : {std::pair<const char *, size_t>{"--model", modeles.size()},
                                  {"--learning-time", apprentissages.size()}, {"--tagging-time", etiquetages.size()}})
    if (n != 0 && n != resultats.size()) {
      fprintf(stderr, "score: %zu %s for %zu results\n", n, option, resultats.size());
      return STATUT_USAGE;
    }
  // What the page says of each result's model; a model file that cannot be read is named.
  std::vector<faits_modele> faits(modeles.empty() && apprentissages.empty() && etiquetages.empty() ? 0 : resultats.size());
  for (size_t i = 0; i < faits.size(); i++) {
    if (i < modeles.size() && modeles[i] != "-") {
      struct stat m;
      if (stat(modeles[i].c_str(), &m) != 0) echoue(1, "cannot read the model file " + modeles[i] + ": " + strerror(errno));
      faits[i].octets = static_cast<long long>(m.st_size);
    }
    if (i < apprentissages.size()) faits[i].secondes_apprentissage = apprentissages[i];
    if (i < etiquetages.size()) faits[i].secondes_etiquetage = etiquetages[i];
  }
  std::unordered_set<std::string> lexique = lit_lexique(chemin_lexique);

  std::vector<bilan> bilans;
  std::vector<std::string> rapports;
  for (size_t i = 0; i < resultats.size(); i++) {
    bilans.push_back(evalue(chemin_gold, resultats[i], lexique));
    if (!noms.empty()) bilans.back().nom = noms[i];
    rapports.push_back(rapport_texte(bilans.back()));
  }
  if (html != nullptr) {
    // No absolute path on the page: results named by their path are named relative too.
    std::vector<bilan> vus = bilans;
    if (noms.empty())
      for (bilan &b : vus) b.nom = chemin_relatif(b.nom);
    contexte_page c;
    c.gold = chemin_relatif(chemin_gold);
    c.lexique = chemin_relatif(chemin_lexique);
    c.version = std::string("score (") + VERSION_PROGRAMME + ")";
    c.commit = COMMIT_SOURCE;
    c.date = date_page();
    c.faits = std::move(faits);
    std::string erreur = ecrit_page_html(html, page_rapport_html(vus, c));
    if (!erreur.empty()) echoue(1, erreur);
  }
  if (rapports.size() == 1) {
    fputs(rapports[0].c_str(), stdout);
  } else {
    std::vector<std::string> entetes;
    for (const bilan &b : bilans) entetes.push_back(b.nom);
    fputs(cote_a_cote(entetes, rapports, largeur).c_str(), stdout);
  }
  if (avec_resume) {
    fputs("\n", stdout);
    fputs(resume(bilans).c_str(), stdout);
  }
  if (fflush(stdout) != 0 || ferror(stdout)) echoue(1, std::string("cannot write the output: ") + strerror(errno));
  return 0;
}

int main(int argc, char **argv) {
  try {
    return score(argc, argv);
  } catch (const std::bad_alloc &) {
    echoue(1, "out of memory");
  }
}
