// Learning an hmm2 model: see entraine_hmm2.h.
#include "entraine_hmm2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace {

// Names with dense ids in order of first appearance.
struct repertoire {
  // index and noms are two views of one numbering: noms[index[x]] is x for each name held.
  std::unordered_map<std::string, uint32_t> index;
  std::vector<std::string> noms;
  uint32_t id(const std::string &nom) {
    // The current size of noms is offered as the id: a new name takes the next position, a known
    // one keeps its first id. The push that follows must stay next to it, or the two would drift
    // apart.
    auto [it, nouveau] = index.try_emplace(nom, static_cast<uint32_t>(noms.size()));
    if (nouveau) noms.push_back(nom);
    return it->second;
  }
};

template <typename T>
section_modele section_de(const char *nom, const std::vector<T> &v) {
  // The elements are copied byte for byte, so the section is v.size() * sizeof(T) bytes long, in
  // the machine's own layout.
  return {nom, std::string(reinterpret_cast<const char *>(v.data()), v.size() * sizeof(T))};
}

void ajoute_table(std::vector<section_modele> &sections, const std::string &prefixe, const table_mots &t) {
  sections.push_back(section_de((prefixe + ".cases").c_str(), t.cases));
  sections.push_back(section_de((prefixe + ".debuts").c_str(), t.debuts));
  sections.push_back({prefixe + ".octets", t.octets});
}

// Rows of (key, tag) -> count in CSR form, rows in key order, tags increasing.
struct comptes_creux {
  std::unordered_map<uint64_t, uint32_t> n;
  // With the row in the high 32 bits and the tag in the low 32, sorting the keys as plain integers
  // sorts by row, then by tag. Row 2 with tag 5 is 2 * 2^32 + 5.
  void ajoute(uint32_t ligne, uint32_t tag) { n[(static_cast<uint64_t>(ligne) << 32) | tag]++; }
  // debuts is overwritten, but tags and comptes are appended to, so the caller passes those two
  // empty.
  void en_lignes(size_t lignes, std::vector<uint32_t> &debuts, std::vector<uint32_t> &tags,
                 std::vector<uint32_t> &comptes) const {
    // The map has no fixed iteration order; the sorted copy gives rows that depend on the counts
    // alone.
    std::vector<std::pair<uint64_t, uint32_t>> v(n.begin(), n.end());
    std::sort(v.begin(), v.end());
    debuts.assign(lignes + 1, 0);
    for (auto &[clef, c] : v) {
      // Each entry is tallied one slot after its row, so that the running sum below leaves in
      // debuts[i] the start of row i. Three rows of 2, 0 and 1 entries give 0 2 0 1, then 0 2 2 3;
      // an empty row starts where it ends.
      debuts[(clef >> 32) + 1]++;
      tags.push_back(static_cast<uint32_t>(clef & 0xffffffffu));
      comptes.push_back(c);
    }
    for (size_t i = 0; i < lignes; i++) debuts[i + 1] += debuts[i];
  }
};

// What one pass over the tagged sentences counts: the tags and words (ids in order of
// first appearance), tag trigrams over each framed sentence, each word's and each tag's
// tokens and the (word, tag) pairs.
struct comptes_corpus {
  repertoire tags, mots;
  std::vector<double> tri;  // s^3, s = N + 1 (the frame is tag N)
  std::vector<uint32_t> freq_mot;
  std::vector<uint64_t> par_tag;
  comptes_creux mot_tag;
  uint64_t jetons = 0;
};

comptes_corpus compte(const std::vector<phrase_apprise> &phrases) {
  comptes_corpus r;
  // The tags need a loop of their own first: the frame's id and the size of the cube both depend
  // on how many there are.
  for (const phrase_apprise &ph : phrases)
    for (const jeton_appris &j : ph) r.tags.id(j.tag);
  const size_t n = r.tags.noms.size(), s = n + 1;
  const uint32_t cadre = static_cast<uint32_t>(n);
  r.tri.assign(s * s * s, 0.0);
  r.par_tag.assign(n, 0);
  std::vector<uint32_t> suite;
  for (const phrase_apprise &ph : phrases) {
    suite.assign({cadre, cadre});
    for (const jeton_appris &j : ph) {
      uint32_t t = r.tags.index.at(j.tag), w = r.mots.id(j.mot);
      suite.push_back(t);
      // Word ids are dense, so a word met for the first time has exactly the size of freq_mot as
      // its id, and one push makes room for it.
      if (w == r.freq_mot.size()) r.freq_mot.push_back(0);
      r.freq_mot[w]++;
      r.mot_tag.ajoute(w, t);
      r.par_tag[t]++;
      r.jetons++;
    }
    suite.push_back(cadre);
    // A sentence of m tokens gives m + 1 trigrams, one for each token and one for the end. With
    // frame F, the tags A B give (F, F, A), (F, A, B) and (A, B, F).
    for (size_t i = 2; i < suite.size(); i++) r.tri[(suite[i - 2] * s + suite[i - 1]) * s + suite[i]] += 1.0;
  }
  return r;
}

// The interpolation weights by deleted interpolation (entraine_hmm2.h) of counts of whole
// numbers.
void interpolation_supprimee(const comptes_tags &c, double l[3]) {
  const size_t s = c.s;
  // Taking 1 from both counts scores the trigram as if this occurrence had not been seen: 3 out of
  // 5 becomes 2 / 4 = 0.5. A context seen once gives 0 instead of a division by zero.
  auto rapport = [](double num, double den) { return den > 1 ? (num - 1) / (den - 1) : 0.0; };
  double poids[3] = {0, 0, 0};
  for (size_t a = 0; a < s; a++)
    for (size_t b = 0; b < s; b++)
      for (size_t x = 0; x < s; x++) {
        const double f = c.tri[(a * s + b) * s + x];
        if (f == 0) continue;
        double c3 = rapport(f, c.ctx2[a * s + b]), c2 = rapport(c.bi[b * s + x], c.ctx1[b]),
               c1 = rapport(c.uni[x], c.places);
        // A trigram seen once has c3 = 0, so it votes for the highest order only when both lower
        // ratios are 0 as well.
        if (c3 >= c2 && c3 >= c1)
          poids[2] += f;
        else if (c2 >= c1)
          poids[1] += f;
        else
          poids[0] += f;
      }
  const double total = poids[0] + poids[1] + poids[2];
  for (int k = 0; k < 3; k++) l[k] = total > 0 ? poids[k] / total : 0.0;
  // With nothing counted, the three weights would all be 0; the unigram takes everything so that
  // they still sum to 1.
  if (total == 0) l[0] = 1.0;
}

// The emissions log(f(w,t) / f(t)): rows of the words' entries, tags increasing.
struct emissions {
  std::vector<uint32_t> debuts, tags, comptes;
  std::vector<double> logp;
};

emissions estime_emissions(const comptes_corpus &k) {
  emissions e;
  k.mot_tag.en_lignes(k.mots.noms.size(), e.debuts, e.tags, e.comptes);
  e.logp.resize(e.tags.size());
  // Only pairs that were seen have an entry, so the ratio is above 0 and at most 1 and its log is
  // finite. A word seen twice under a tag of 8 tokens gets log(0.25).
  for (size_t x = 0; x < e.tags.size(); x++)
    e.logp[x] = std::log(static_cast<double>(e.comptes[x]) / static_cast<double>(k.par_tag[e.tags[x]]));
  return e;
}

// The guesser of unknown words: the suffixes of the rare words per class with their tag
// counts, P(tag | class), theta per class and log P(tag).
struct devinette {
  repertoire suffixes;
  std::vector<uint32_t> debuts, tags, comptes, totaux;
  std::vector<double> base, thetas, log_prior;
};

devinette estime_devinette(const std::vector<phrase_apprise> &phrases, const comptes_corpus &k,
                           const parametres_hmm2 &p) {
  const size_t n = k.tags.noms.size();
  devinette d;
  comptes_creux suf;
  std::vector<uint64_t> par_classe(NB_CLASSES * n, 0), total_classe(NB_CLASSES, 0);
  std::string clef, tampon;
  for (const phrase_apprise &ph : phrases)
    for (size_t i = 0; i < ph.size(); i++) {
      const jeton_appris &j = ph[i];
      // The threshold is on the word's count in the whole corpus, but each of its tokens is
      // counted below, so a word seen twice weighs twice.
      if (k.freq_mot[k.mots.index.at(j.mot)] > p.seuil_rares) continue;
      uint32_t t = k.tags.index.at(j.tag);
      classe_mot c = classe_de(j.mot, i == 0, p);
      par_classe[c * n + t]++;
      total_classe[c]++;
      std::string_view forme = forme_devinette(j.mot, c, p, tampon);
      size_t longueur = std::min<size_t>({p.longueur_suffixe, forme.size(), LONGUEUR_CLEF_MAX});
      for (size_t l = 1; l <= longueur; l++) {
        // The key is the class byte followed by the last l bytes of the form, which keeps the
        // counts of one suffix apart for each class. The form "chat" with a limit of 3 adds to
        // "t", "at" and "hat". Lengths are in bytes, so a suffix may begin inside a multibyte
        // character.
        clef.assign(1, static_cast<char>(c));
        clef.append(forme.substr(forme.size() - l, l));
        suf.ajoute(d.suffixes.id(clef), t);
      }
    }
  const size_t ns = d.suffixes.noms.size();
  d.totaux.assign(ns, 0);
  suf.en_lignes(ns, d.debuts, d.tags, d.comptes);
  // The total of a suffix is the sum of its row: the rare tokens of its class that end in it.
  for (size_t i = 0; i < ns; i++)
    for (uint32_t x = d.debuts[i]; x < d.debuts[i + 1]; x++) d.totaux[i] += d.comptes[x];

  d.base.resize(NB_CLASSES * n);
  d.thetas.assign(NB_CLASSES, 0.0);
  d.log_prior.resize(n);
  // Each tag got its number from a token, so par_tag[t] is at least 1 and the log is finite.
  for (size_t t = 0; t < n; t++)
    d.log_prior[t] = std::log(static_cast<double>(k.par_tag[t]) / static_cast<double>(k.jetons));
  for (size_t c = 0; c < NB_CLASSES; c++) {
    for (size_t t = 0; t < n; t++)
      d.base[c * n + t] = total_classe[c] > 0
                              ? static_cast<double>(par_classe[c * n + t]) / static_cast<double>(total_classe[c])
                              : static_cast<double>(k.par_tag[t]) / static_cast<double>(k.jetons);
    // With a single tag the divisor n - 1 would be 0, and theta stays 0. Two tags at 0.8 and 0.2
    // have mean 0.5 and squares summing to 0.18, so theta is about 0.424.
    if (n > 1) {
      double somme = 0.0;
      for (size_t t = 0; t < n; t++) somme += d.base[c * n + t];
      double moyenne = somme / static_cast<double>(n), carres = 0.0;
      for (size_t t = 0; t < n; t++) carres += (d.base[c * n + t] - moyenne) * (d.base[c * n + t] - moyenne);
      d.thetas[c] = std::sqrt(carres / static_cast<double>(n - 1));
    }
  }
  return d;
}

// The model file's sections, in the order of the file.
std::vector<section_modele> sections_hmm2(const comptes_corpus &k, const parametres_hmm2 &p, const double l[3],
                                          const std::vector<double> &transitions, const emissions &e,
                                          const devinette &d) {
  std::vector<section_modele> sections;
  sections.push_back({"parametres", octets_parametres_hmm2(static_cast<uint32_t>(k.tags.noms.size()), p, l)});
  tampon_modele noms;
  for (const std::string &t : k.tags.noms) noms.texte(t);
  sections.push_back({"tags", noms.contenu()});
  sections.push_back(section_de("transitions", transitions));
  // The table is built from the names in id order, and row i of emis.debuts belongs to word i. The
  // suffix table and suf.debuts are tied in the same way, so neither side can be reordered alone.
  ajoute_table(sections, "mots", table_mots(k.mots.noms));
  sections.push_back(section_de("emis.debuts", e.debuts));
  sections.push_back(section_de("emis.tags", e.tags));
  sections.push_back(section_de("emis.logp", e.logp));
  ajoute_table(sections, "suffixes", table_mots(d.suffixes.noms));
  sections.push_back(section_de("suf.debuts", d.debuts));
  sections.push_back(section_de("suf.tags", d.tags));
  sections.push_back(section_de("suf.comptes", d.comptes));
  sections.push_back(section_de("suf.totaux", d.totaux));
  sections.push_back(section_de("base_classes", d.base));
  sections.push_back(section_de("thetas", d.thetas));
  sections.push_back(section_de("log_prior", d.log_prior));
  return sections;
}

}  // namespace

comptes_tags sommes_tags(size_t s, std::vector<double> tri) {
  comptes_tags c;
  c.s = s;
  c.tri = std::move(tri);
  c.uni.assign(s, 0.0);
  c.bi.assign(s * s, 0.0);
  c.ctx1.assign(s, 0.0);
  c.ctx2.assign(s * s, 0.0);
  for (size_t a = 0; a < s; a++)
    for (size_t b = 0; b < s; b++)
      for (size_t x = 0; x < s; x++) {
        const double f = c.tri[(a * s + b) * s + x];
        c.uni[x] += f;
        c.bi[b * s + x] += f;
        c.ctx2[a * s + b] += f;
      }
  for (size_t x = 0; x < s; x++) c.places += c.uni[x];
  // ctx1 is summed from bi, so this loop has to follow the one that fills bi.
  for (size_t b = 0; b < s; b++)
    for (size_t x = 0; x < s; x++) c.ctx1[b] += c.bi[b * s + x];
  return c;
}

std::vector<double> transitions_interpolees(const comptes_tags &c, const double l[3]) {
  const size_t s = c.s;
  std::vector<double> transitions(s * s * s);
  for (size_t a = 0; a < s; a++)
    for (size_t b = 0; b < s; b++)
      for (size_t x = 0; x < s; x++) {
        double p1 = c.uni[x] / c.places;
        // Without the tests on the context counts, 0 / 0 would give a NaN that spreads through the
        // sum below.
        double p2 = c.ctx1[b] > 0 ? c.bi[b * s + x] / c.ctx1[b] : 0.0;
        double p3 = c.ctx2[a * s + b] > 0 ? c.tri[(a * s + b) * s + x] / c.ctx2[a * s + b] : 0.0;
        // Weights 0.2, 0.3, 0.5 with probabilities 0.1, 0.4, 0.5 give log(0.02 + 0.12 + 0.25) =
        // log(0.39).
        transitions[(a * s + b) * s + x] = std::log(l[0] * p1 + l[1] * p2 + l[2] * p3);
      }
  return transitions;
}

std::vector<section_modele> entraine_hmm2(const std::vector<phrase_apprise> &phrases, const parametres_hmm2 &p,
                                          resume_hmm2 &resume) {
  comptes_corpus k = compte(phrases);
  const size_t n = k.tags.noms.size();
  // k gives up its trigram cube here; the later steps read only its other fields.
  const comptes_tags c = sommes_tags(n + 1, std::move(k.tri));
  double l[3];
  interpolation_supprimee(c, l);
  const std::vector<double> transitions = transitions_interpolees(c, l);
  const emissions e = estime_emissions(k);
  const devinette d = estime_devinette(phrases, k, p);

  resume.phrases = phrases.size();
  resume.jetons = k.jetons;
  resume.tags = n;
  resume.mots = k.mots.noms.size();
  resume.suffixes = d.suffixes.noms.size();
  for (int x = 0; x < 3; x++) resume.lambdas[x] = l[x];
  return sections_hmm2(k, p, l, transitions, e, d);
}

std::string charge_en_memoire(const std::vector<section_modele> &sections, modele_en_memoire &m) {
  std::string octets;
  // Each step runs only while the message is still empty, so the first failure is the one
  // returned.
  std::string e = octets_fichier_modele(TYPE_HMM2, sections, octets);
  if (e.empty()) e = lit_fichier_modele(octets, "(in memory)", m.fichier);
  if (e.empty()) e = lit_modele_hmm2(m.fichier, m.modele);
  return e;
}
