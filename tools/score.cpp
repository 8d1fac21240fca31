// score GOLD RESULT LEXICON
//
// Compares the tagger's result file with the gold tags of the same text and prints an
// accuracy report. GOLD and RESULT hold one "word tag" line per token and must align
// line by line (same word on every line, same number of lines); LEXICON is the "count
// word tag" file the model was built from, and tells known words from unknown ones.
// The sentence boundaries "<s>" and "</s>" are not words: they are checked for alignment
// but not scored.
//
// Exit status: 0 with the report on standard output; 1 on a usage error or a file that
// cannot be read; 2 when the files do not align or a line is not "word tag" (the
// message names the file and the line).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

static const size_t NB_CONFUSIONS = 10;
static const size_t NB_TAGS_DETAIL = 20;

[[noreturn]] static void echoue(int statut, const std::string &message) {
  fprintf(stderr, "score: %s\n", message.c_str());
  exit(statut);
}

static std::string lit_fichier(const char *chemin) {
  FILE *f = fopen(chemin, "rb");
  if (f == nullptr) echoue(1, std::string("cannot open ") + chemin + ": " + strerror(errno));
  std::string contenu;
  char tampon[1 << 16];
  size_t n;
  while ((n = fread(tampon, 1, sizeof tampon, f)) > 0) contenu.append(tampon, n);
  if (ferror(f)) echoue(1, std::string("cannot read ") + chemin);
  fclose(f);
  return contenu;
}

static bool est_blanc(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads "word tag" lines one at a time from a file held in memory.
struct lecteur {
  const char *nom;
  std::string contenu;
  size_t pos = 0;
  long ligne = 0;
  explicit lecteur(const char *chemin) : nom(chemin), contenu(lit_fichier(chemin)) {}
  // False at the end of the file; otherwise the two fields of the next line.
  bool suivante(std::string_view &mot, std::string_view &tag) {
    if (pos >= contenu.size()) return false;
    size_t fin = contenu.find('\n', pos);
    if (fin == std::string::npos) fin = contenu.size();
    std::string_view l(contenu.data() + pos, fin - pos);
    pos = fin + 1;
    ligne++;
    size_t blanc = l.find(' ');
    bool ok = blanc != std::string_view::npos && blanc > 0 && blanc + 1 < l.size();
    if (ok) {
      mot = l.substr(0, blanc);
      tag = l.substr(blanc + 1);
      for (char c : tag)
        if (est_blanc(c)) ok = false;
    }
    if (!ok)
      echoue(2, std::string(nom) + ":" + std::to_string(ligne) + ": not a \"word tag\" line: \"" + std::string(l) +
                    "\"");
    return true;
  }
};

// The words of the lexicon: the second field of every "count word tag" entry.
static std::unordered_set<std::string> lit_lexique(const char *chemin) {
  std::string c = lit_fichier(chemin);
  std::unordered_set<std::string> mots;
  size_t i = 0;
  long champ = 0;
  while (i < c.size()) {
    while (i < c.size() && est_blanc(c[i])) i++;
    if (i == c.size()) break;
    size_t debut = i;
    while (i < c.size() && !est_blanc(c[i])) i++;
    if (champ % 3 == 1) mots.emplace(c.data() + debut, i - debut);
    champ++;
  }
  if (champ % 3 != 0) echoue(2, std::string(chemin) + ": ends inside an entry");
  return mots;
}

struct compte_tag {
  long gold = 0;     // tokens whose gold tag is this tag
  long donne = 0;    // tokens the tagger gave this tag
  long justes = 0;   // tokens of this gold tag given this tag
};

static std::string pourcent(long n, long total) {
  if (total == 0) return "-";
  char s[32];
  snprintf(s, sizeof s, "%.2f", 100.0 * static_cast<double>(n) / static_cast<double>(total));
  return s;
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: score GOLD RESULT LEXICON\n");
    return 1;
  }
  lecteur gold(argv[1]);
  lecteur resultat(argv[2]);
  std::unordered_set<std::string> lexique = lit_lexique(argv[3]);

  long mots = 0, justes = 0, connus = 0, connus_justes = 0;
  std::map<std::string, compte_tag, std::less<>> par_tag;
  std::map<std::pair<std::string, std::string>, long> confusions;
  std::string_view mot_g, tag_g, mot_r, tag_r;
  for (;;) {
    bool a_g = gold.suivante(mot_g, tag_g);
    bool a_r = resultat.suivante(mot_r, tag_r);
    if (!a_g && !a_r) break;
    if (a_g != a_r) {
      const lecteur &court = a_g ? resultat : gold;
      const lecteur &long_ = a_g ? gold : resultat;
      echoue(2, std::string(court.nom) + " ends after line " + std::to_string(court.ligne) + " but " + long_.nom +
                    " goes on at line " + std::to_string(long_.ligne));
    }
    if (mot_g != mot_r)
      echoue(2, "line " + std::to_string(gold.ligne) + ": " + gold.nom + " has the word \"" + std::string(mot_g) +
                    "\" but " + resultat.nom + " has \"" + std::string(mot_r) + "\"");
    if (mot_g == "<s>" || mot_g == "</s>") continue;
    mots++;
    bool connu = lexique.count(std::string(mot_g)) > 0;
    bool juste = tag_g == tag_r;
    if (connu) connus++;
    if (juste) {
      justes++;
      if (connu) connus_justes++;
    } else {
      confusions[{std::string(tag_g), std::string(tag_r)}]++;
    }
    compte_tag &g = par_tag.try_emplace(std::string(tag_g)).first->second;
    g.gold++;
    if (juste) g.justes++;
    par_tag.try_emplace(std::string(tag_r)).first->second.donne++;
  }

  long inconnus = mots - connus, inconnus_justes = justes - connus_justes;
  printf("accuracy        %7s %%  %ld / %ld\n", pourcent(justes, mots).c_str(), justes, mots);
  printf("known words     %7s %%  %ld / %ld\n", pourcent(connus_justes, connus).c_str(), connus_justes, connus);
  printf("unknown words   %7s %%  %ld / %ld\n", pourcent(inconnus_justes, inconnus).c_str(), inconnus_justes,
         inconnus);

  // Most frequent first; equal counts by name, so the report is reproducible.
  std::vector<std::pair<std::pair<std::string, std::string>, long>> liste(confusions.begin(), confusions.end());
  std::stable_sort(liste.begin(), liste.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
  printf("\nconfusions (gold -> given)\n");
  if (liste.empty()) printf("  none\n");
  for (size_t i = 0; i < liste.size() && i < NB_CONFUSIONS; i++)
    printf("  %-6s -> %-6s %7ld\n", liste[i].first.first.c_str(), liste[i].first.second.c_str(), liste[i].second);

  std::vector<std::pair<std::string, compte_tag>> tags;
  for (const auto &[nom, c] : par_tag)
    if (c.gold > 0) tags.emplace_back(nom, c);
  std::stable_sort(tags.begin(), tags.end(), [](const auto &a, const auto &b) { return a.second.gold > b.second.gold; });
  if (tags.size() > NB_TAGS_DETAIL) tags.resize(NB_TAGS_DETAIL);
  printf("\n%-6s %7s %7s %6s %6s %6s\n", "tag", "gold", "given", "prec", "recall", "F1");
  for (const auto &[nom, c] : tags) {
    std::string f1 = "-";
    if (c.gold + c.donne > 0) f1 = pourcent(2 * c.justes, c.gold + c.donne);
    printf("%-6s %7ld %7ld %6s %6s %6s\n", nom.c_str(), c.gold, c.donne, pourcent(c.justes, c.donne).c_str(),
           pourcent(c.justes, c.gold).c_str(), f1.c_str());
  }
  return 0;
}
