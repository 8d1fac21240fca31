// prepare_corpus CORPUS_FOLDER DATA_FOLDER
//
// Turns the tagged Brown corpus (files ca01 ... cr09: one sentence per non-blank line,
// tokens "word/tag", the tag after the last '/') into the tagger's data files:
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
// the output depends on the corpus alone.
//
// Exit status: 0 on success, 1 on a usage, reading or writing error, 2 on a corpus
// line that cannot be read (the message names the file and the line).
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

static const int MAX_TOKENS_APPRENTISSAGE = 5018;
static const char *const DEBUT = "<s>";
static const char *const FIN = "</s>";
static const char *const TAG_BORNE = "ZTRM";

[[noreturn]] static void echoue(int statut, const std::string &message) {
  fprintf(stderr, "prepare_corpus: %s\n", message.c_str());
  exit(statut);
}

static bool est_blanc(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Corpus files are named c, a letter, two digits (ca01 ... cr09).
static bool est_fichier_corpus(const char *nom) {
  return strlen(nom) == 4 && nom[0] == 'c' && nom[1] >= 'a' && nom[1] <= 'z' && nom[2] >= '0' && nom[2] <= '9' &&
         nom[3] >= '0' && nom[3] <= '9';
}

static std::vector<std::string> liste_fichiers(const std::string &dossier) {
  DIR *d = opendir(dossier.c_str());
  if (d == nullptr) echoue(1, "cannot open the corpus folder " + dossier + ": " + strerror(errno));
  std::vector<std::string> noms;
  while (dirent *e = readdir(d))
    if (est_fichier_corpus(e->d_name)) noms.emplace_back(e->d_name);
  closedir(d);
  std::sort(noms.begin(), noms.end());
  if (noms.empty()) echoue(1, "no corpus file (ca01 ... cr09) in " + dossier);
  return noms;
}

static std::string lit_fichier(const std::string &chemin) {
  FILE *f = fopen(chemin.c_str(), "rb");
  if (f == nullptr) echoue(1, "cannot open " + chemin + ": " + strerror(errno));
  std::string contenu;
  char tampon[1 << 16];
  size_t n;
  while ((n = fread(tampon, 1, sizeof tampon, f)) > 0) contenu.append(tampon, n);
  if (ferror(f)) echoue(1, "cannot read " + chemin);
  fclose(f);
  return contenu;
}

static bool finit_par(std::string_view s, std::string_view fin) {
  return s.size() >= fin.size() && s.substr(s.size() - fin.size()) == fin;
}

// Uppercase; drop a leading "FW-"; drop trailing "-TL", "-HL", "-NC" as long as one is
// there; cut a compound before its first '+'.
static std::string normalise_tag(std::string_view brut) {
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
  return std::string(v);
}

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

// A data file is written under a temporary name and renamed once complete, so that an
// interrupted run never leaves a file that looks finished.
struct sortie {
  std::string chemin;
  std::string provisoire;
  FILE *f;
  explicit sortie(const std::string &c) : chemin(c), provisoire(c + ".tmp") {
    f = fopen(provisoire.c_str(), "w");
    if (f == nullptr) echoue(1, "cannot create " + provisoire + ": " + strerror(errno));
    static_cast<void>(setvbuf(f, nullptr, _IOFBF, 1 << 20));
  }
  void ecrit(std::string_view s) { fwrite(s.data(), 1, s.size(), f); }
  void ferme() {
    bool ok = !ferror(f);
    if (fclose(f) != 0) ok = false;
    if (!ok) echoue(1, "cannot write " + provisoire);
    if (rename(provisoire.c_str(), chemin.c_str()) != 0) echoue(1, "cannot rename " + provisoire + ": " + strerror(errno));
  }
};

// "count first second" lines in order of first appearance; a key pairs an id of
// premiers (high half) with an id of seconds (low half).
static void ecrit_comptes(const std::string &chemin, const compte_ordonne &c, const repertoire &premiers,
                          const repertoire &seconds) {
  sortie f(chemin);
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

struct jeton {
  std::string_view mot;
  int tag;  // id in the tag repertoire
};

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: prepare_corpus CORPUS_FOLDER DATA_FOLDER\n");
    return 1;
  }
  const std::string dossier_corpus = argv[1];
  const std::string dossier_data = argv[2];
  std::vector<std::string> fichiers = liste_fichiers(dossier_corpus);
  if (mkdir(dossier_data.c_str(), 0777) != 0 && errno != EEXIST)
    echoue(1, "cannot create " + dossier_data + ": " + strerror(errno));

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
  std::vector<jeton> phrase;
  std::vector<std::string> contenus(fichiers.size());
  for (size_t f = 0; f < fichiers.size(); f++) {
    // The words are views into the file contents, which stay alive until the end.
    contenus[f] = lit_fichier(dossier_corpus + "/" + fichiers[f]);
    const std::string &c = contenus[f];
    size_t pos = 0;
    long ligne = 0;
    while (pos < c.size()) {
      size_t fin_ligne = c.find('\n', pos);
      if (fin_ligne == std::string::npos) fin_ligne = c.size();
      ligne++;
      phrase.clear();
      phrase.push_back({DEBUT, ztrm});
      size_t i = pos;
      while (i < fin_ligne) {
        while (i < fin_ligne && est_blanc(c[i])) i++;
        if (i == fin_ligne) break;
        size_t debut = i;
        while (i < fin_ligne && !est_blanc(c[i])) i++;
        std::string_view j(c.data() + debut, i - debut);
        size_t barre = j.rfind('/');
        auto refuse = [&](const char *raison) {
          echoue(2, fichiers[f] + ":" + std::to_string(ligne) + ": token \"" + std::string(j) + "\" " + raison);
        };
        if (barre == std::string_view::npos) refuse("has no /tag");
        std::string_view mot = j.substr(0, barre);
        if (mot.empty()) refuse("has no word");
        if (mot == DEBUT || mot == FIN) refuse("uses a word reserved for sentence boundaries");
        std::string tag = normalise_tag(j.substr(barre + 1));
        if (tag.empty()) refuse("has an empty tag");
        phrase.push_back({mot, tags.id(tag)});
      }
      pos = fin_ligne + 1;
      if (phrase.size() == 1) continue;  // a blank line is no sentence
      phrase.push_back({FIN, ztrm});
      rang_tagset.resize(tags.noms.size(), -1);

      if (k % 10 == 9) {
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
        if (k % 10 == 8 && !app_plein) {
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
  }

  sortie f_tagset(dossier_data + "/brown.tagset");
  for (int t : tagset) {
    f_tagset.ecrit(tags.noms[t]);
    f_tagset.ecrit("\n");
  }
  f_tagset.ferme();

  ecrit_comptes(dossier_data + "/dico", dico, mots, tags);
  ecrit_comptes(dossier_data + "/brown.train.2g", bigrammes, tags, tags);

  sortie f_app(dossier_data + "/app_seul");
  f_app.ecrit(app_seul);
  f_app.ferme();
  sortie f_test(dossier_data + "/test");
  f_test.ecrit(test);
  f_test.ferme();
  sortie f_gold(dossier_data + "/test.gold");
  f_gold.ecrit(gold);
  f_gold.ferme();

  printf("prepare_corpus: %ld sentences from %zu files; %zu tags, %zu lexicon entries, %zu tag bigrams, "
         "%ld training tokens\n",
         k, fichiers.size(), tagset.size(), dico.clefs.size(), bigrammes.clefs.size(), jetons_app);
  return 0;
}
