// The hmm2 model: its tables read in place from the model file, the unknown-word guesser
// and the second-order decoder. See hmm2.h.
#include "hmm2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// Marks a pair of tags that no path reaches. Adding a finite score leaves it unchanged, so the
// decoder can test for it by equality.
static const double MOINS_INFINI = -std::numeric_limits<double>::infinity();

// The tests go by priority: a digit anywhere wins at once, then an ASCII capital at the start,
// then the absence of ASCII letters, then a hyphen. So "B-52" is CHIFFRE, "Jean-Paul" is MAJUSCULE
// past the first word, "--" and the empty word are SIGNE, and "well-known" is TRAIT if that class
// is set apart, else MINUSCULE. Bytes outside ASCII do not count as letters.
classe_mot classe_de(std::string_view w, bool premier, const parametres_hmm2 &p) {
  bool lettre = false, trait = false;
  for (char c : w) {
    if (c >= '0' && c <= '9') return CHIFFRE;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) lettre = true;
    trait = trait || c == '-';
  }
  if (!w.empty() && w[0] >= 'A' && w[0] <= 'Z') return premier && p.initiale_a_part ? INITIALE : MAJUSCULE;
  if (!lettre) return SIGNE;
  return trait && p.trait_a_part ? TRAIT : MINUSCULE;
}

// A section as an array of T; false when absent or of a size that is not a whole number
// of T (or not n of them when n is given).
template <typename T>
static bool tableau(const fichier_modele &f, const char *nom, std::span<const T> &v, size_t n = SIZE_MAX) {
  const fichier_modele::section *s = f.trouve(nom);
  if (s == nullptr || s->octets.size() % sizeof(T) != 0) return false;
  // The span lies over the section's bytes without a copy, so f must outlive v.
  v = std::span<const T>(reinterpret_cast<const T *>(s->octets.data()), s->octets.size() / sizeof(T));
  return n == SIZE_MAX || v.size() == n;
}

// Only the presence and element sizes of the three sections are tested here; the caller runs
// verifie on the contents.
static bool table(const fichier_modele &f, const std::string &prefixe, vue_table_mots &t) {
  const fichier_modele::section *o = f.trouve(prefixe + ".octets");
  if (o == nullptr || !tableau(f, (prefixe + ".cases").c_str(), t.cases) ||
      !tableau(f, (prefixe + ".debuts").c_str(), t.debuts))
    return false;
  t.octets = o->octets;
  return true;
}

// Offsets of a CSR layout: starting at 0, never decreasing, ending at the values' count.
static bool debuts_sains(std::span<const uint32_t> d, size_t lignes, size_t valeurs) {
  // The size is tested first so that d[0] and d[lignes] exist. With 3 rows and 5 values, {0, 2, 2,
  // 5} passes and its second row is empty.
  if (d.size() != lignes + 1 || d[0] != 0 || d[lignes] != valeurs) return false;
  for (size_t i = 0; i < lignes; i++)
    if (d[i] > d[i + 1]) return false;
  return true;
}

// The fields of the section "parametres" in their order, for writing and for reading
// alike: v.u32, v.booleen (a u32, 0 or 1) and v.f64 take each field; v.suite() tells
// whether the fields added later follow (always when writing; when reading, whether the
// section holds more: a file written before them reads them off).
template <typename V>
static void champs_parametres(V &v, uint32_t &nb_tags, parametres_hmm2 &p, double lambdas[3]) {
  v.u32(nb_tags);
  v.u32(p.seuil_rares);
  v.u32(p.longueur_suffixe);
  v.booleen(p.initiale_a_part);
  v.booleen(p.trait_a_part);
  v.booleen(p.minuscule_partout);
  v.f64(p.faisceau);
  v.f64(p.coupe_inconnus);
  v.f64(p.facteur_theta);
  for (int k = 0; k < 3; k++) v.f64(lambdas[k]);
  if (!v.suite()) {
    p.forme_chiffres = false;
    p.poids_minuscule = p.poids_element = 0.0;
    return;
  }
  v.booleen(p.forme_chiffres);
  v.f64(p.poids_minuscule);
  v.f64(p.poids_element);
}

std::string octets_parametres_hmm2(uint32_t nb_tags, const parametres_hmm2 &p, const double lambdas[3]) {
  struct {
    tampon_modele t;
    void u32(uint32_t x) { t.u32(x); }
    void booleen(bool x) { t.u32(x ? 1 : 0); }
    void f64(double x) { t.f64(x); }
    bool suite() { return true; }
  } ecrit;
  parametres_hmm2 q = p;
  double l[3] = {lambdas[0], lambdas[1], lambdas[2]};
  champs_parametres(ecrit, nb_tags, q, l);
  return ecrit.t.contenu();
}

// The steps of lit_modele_hmm2, each the sections of one table of the model read into m
// and checked: "" or what is wrong with them.
static std::string lit_parametres(const fichier_modele &f, modele_hmm2 &m) {
  const fichier_modele::section *p = f.trouve("parametres");
  if (p == nullptr) return "no parametres section";
  struct lit {
    lecteur_section l;
    void u32(uint32_t &x) { x = l.u32(); }
    void booleen(bool &x) { x = l.u32() != 0; }
    void f64(double &x) { x = l.f64(); }
    bool suite() { return l.reste() > 0; }
  } lit{lecteur_section(p->octets)};
  champs_parametres(lit, m.nb_tags, m.parametres, m.lambdas);
  if (!lit.l.fini()) return "parametres of the wrong size";
  if (m.nb_tags == 0 || m.nb_tags > NB_TAGS_MAX) return "tag count " + std::to_string(m.nb_tags);
  return "";
}

static std::string lit_tags(const fichier_modele &f, modele_hmm2 &m) {
  const fichier_modele::section *t = f.trouve("tags");
  if (t == nullptr) return "no tags section";
  lecteur_section lt(t->octets);
  for (size_t i = 0; i < m.nb_tags; i++) m.tags.emplace_back(lt.texte());
  if (!lt.fini()) return "tags section of the wrong size";
  for (const std::string &nom : m.tags)
    if (nom.empty() || nom.find('\0') != std::string::npos) return "empty tag name";
  return "";
}

static std::string lit_transitions(const fichier_modele &f, modele_hmm2 &m) {
  const size_t s = m.nb_tags + 1;
  if (!tableau(f, "transitions", m.transitions, s * s * s)) return "transitions of the wrong size";
  for (double x : m.transitions)
    if (!(x <= 0.0)) return "a transition above 1";  // also refuses NaN
  return "";
}

static std::string lit_lexique(const fichier_modele &f, modele_hmm2 &m) {
  if (!table(f, "mots", m.mots)) return "no lexicon";
  std::string e = m.mots.verifie();
  if (!e.empty()) return "lexicon: " + e;
  size_t w = m.mots.taille();
  if (!tableau(f, "emis.debuts", m.emis_debuts) || !tableau(f, "emis.tags", m.emis_tags) ||
      !tableau(f, "emis.logp", m.emis_logp, m.emis_tags.size()) ||
      !debuts_sains(m.emis_debuts, w, m.emis_tags.size()))
    return "emissions out of shape";
  for (size_t i = 0; i < w; i++) {
    // A word of the lexicon without a tag would leave the decoder no candidate.
    if (m.emis_debuts[i] == m.emis_debuts[i + 1]) return "a lexicon word without a tag";
    for (uint32_t k = m.emis_debuts[i]; k < m.emis_debuts[i + 1]; k++)
      if (m.emis_tags[k] >= m.nb_tags || (k > m.emis_debuts[i] && m.emis_tags[k] <= m.emis_tags[k - 1]) ||
          !(m.emis_logp[k] <= 0.0))
        return "emission entry out of place";
  }
  return "";
}

static std::string lit_suffixes(const fichier_modele &f, modele_hmm2 &m) {
  if (!table(f, "suffixes", m.suffixes)) return "no suffix table";
  std::string e = m.suffixes.verifie();
  if (!e.empty()) return "suffixes: " + e;
  size_t ns = m.suffixes.taille();
  if (!tableau(f, "suf.debuts", m.suf_debuts) || !tableau(f, "suf.tags", m.suf_tags) ||
      !tableau(f, "suf.comptes", m.suf_comptes, m.suf_tags.size()) || !tableau(f, "suf.totaux", m.suf_totaux, ns) ||
      !debuts_sains(m.suf_debuts, ns, m.suf_tags.size()))
    return "suffix counts out of shape";
  for (size_t i = 0; i < ns; i++) {
    std::string_view cle = m.suffixes.mot(static_cast<uint32_t>(i));
    if (cle.empty() || static_cast<unsigned char>(cle[0]) >= NB_CLASSES) return "suffix key out of place";
    uint64_t total = 0;
    for (uint32_t k = m.suf_debuts[i]; k < m.suf_debuts[i + 1]; k++) {
      if (m.suf_tags[k] >= m.nb_tags || m.suf_comptes[k] == 0) return "suffix count out of place";
      total += m.suf_comptes[k];
    }
    if (total != m.suf_totaux[i] || total == 0) return "suffix total differs from its counts";
  }
  return "";
}

static std::string lit_classes(const fichier_modele &f, modele_hmm2 &m) {
  const size_t n = m.nb_tags;
  if (!tableau(f, "base_classes", m.base_classes, NB_CLASSES * n) || !tableau(f, "thetas", m.thetas, NB_CLASSES) ||
      !tableau(f, "log_prior", m.log_prior, n))
    return "class tables out of shape";
  for (double x : m.base_classes)
    if (!(x >= 0.0 && x <= 1.0)) return "class probability out of range";
  for (double x : m.thetas)
    if (!(x >= 0.0 && x <= 1.0)) return "abstraction weight out of range";
  const parametres_hmm2 &p = m.parametres;
  if (!(p.facteur_theta >= 0.0 && p.facteur_theta <= 1e6) || !(p.faisceau >= 0.0) ||
      !(p.coupe_inconnus >= 0.0 && p.coupe_inconnus <= 1.0) || !(p.poids_minuscule >= 0.0 && p.poids_minuscule <= 1.0) ||
      !(p.poids_element >= 0.0 && p.poids_element <= 1.0))
    return "decoding parameters out of range";
  for (double x : m.log_prior)
    if (!(x <= 0.0) || std::isinf(x)) return "prior out of range";
  return "";
}

std::string lit_modele_hmm2(const fichier_modele &f, modele_hmm2 &m) {
  m = modele_hmm2();
  if (f.type != TYPE_HMM2) return f.chemin + ": a model of kind " + champ_visible(f.type) + ", not hmm2";
  // In the order of the file; each step reads what the ones before it have read.
  static std::string (*const etapes[])(const fichier_modele &, modele_hmm2 &) = {
      lit_parametres, lit_tags, lit_transitions, lit_lexique, lit_suffixes, lit_classes};
  for (auto etape : etapes) {
    std::string e = etape(f, m);
    if (!e.empty()) {
      m = modele_hmm2();
      return f.chemin + ": damaged hmm2 model: " + e;
    }
  }
  for (const std::string &nom : m.tags) m.noms.push_back(nom.c_str());
  return "";
}

// Folds numbers together by writing each run of digits as a single 0 after a '^': "1998" becomes
// "^0" and "3.14" becomes "^0.0". The view returned is over w or over tampon, so both must outlive
// it.
std::string_view forme_devinette(std::string_view w, classe_mot c, const parametres_hmm2 &p, std::string &tampon) {
  if (c != CHIFFRE || !p.forme_chiffres) return w;
  auto chiffre = [](char x) { return x >= '0' && x <= '9'; };
  tampon.assign(1, '^');
  for (size_t i = 0; i < w.size(); i++)
    if (!chiffre(w[i]))
      tampon.push_back(w[i]);
    else if (i == 0 || !chiffre(w[i - 1]))
      tampon.push_back('0');
  return tampon;
}

// Starts from the class's tag distribution and refines it with the word's last byte, last two
// bytes and so on, each longer suffix weighing its own frequencies against the estimate so far.
void devine(const modele_hmm2 &m, std::string_view mot, classe_mot c, std::vector<double> &p) {
  std::string tampon;
  std::string_view w = forme_devinette(mot, c, m.parametres, tampon);
  size_t n = m.nb_tags;
  const double *base = m.base_classes.data() + c * n;
  p.assign(base, base + n);
  double theta = m.thetas[c] * m.parametres.facteur_theta;
  char clef[LONGUEUR_CLEF_MAX + 1];
  clef[0] = static_cast<char>(c);
  // The last bound keeps the suffix and its class byte within clef.
  size_t longueur = std::min<size_t>({m.parametres.longueur_suffixe, w.size(), LONGUEUR_CLEF_MAX});
  for (size_t l = 1; l <= longueur; l++) {
    // For "walking" and l = 3 the key is the class byte followed by "ing".
    std::memcpy(clef + 1, w.data() + w.size() - l, l);
    int64_t s = m.suffixes.cherche(std::string_view(clef, l + 1));
    // Once a suffix is unknown, no longer one is looked up, and p stays at the last estimate.
    if (s < 0) break;
    // The suffix's relative frequencies, zero where it has no count.
    double total = m.suf_totaux[s];
    // k moves along the suffix's counts as t goes up, which relies on their tags being in
    // increasing order.
    uint32_t k = m.suf_debuts[s], fin = m.suf_debuts[s + 1];
    for (size_t t = 0; t < n; t++) {
      double f = 0.0;
      if (k < fin && m.suf_tags[k] == t) f = m.suf_comptes[k++] / total;
      // Dividing by 1 + theta keeps the sum at 1. With theta = 0.25, a frequency of 0.8 and an
      // estimate of 0.2 give (0.8 + 0.05) / 1.25 = 0.68.
      p[t] = (f + theta * p[t]) / (1.0 + theta);
    }
  }
}

// p receives the distribution; q is scratch, overwritten when the lower-case form is mixed in.
void distribution_inconnu(const modele_hmm2 &m, std::string_view w, bool premier, std::vector<double> &p,
                          std::vector<double> &q) {
  classe_mot c = classe_de(w, premier, m.parametres);
  devine(m, w, c, p);
  const double pe = m.parametres.poids_element, pm = m.parametres.poids_minuscule;
  size_t tiret = w.rfind('-');
  if (c == TRAIT && pe > 0.0 && tiret != std::string_view::npos) {
    // Only the part after the last hyphen is looked up: "user-friendly" leans on the entry of
    // "friendly", if there is one.
    int64_t e = m.mots.cherche(w.substr(tiret + 1));
    if (e >= 0) {
      const uint32_t debut = m.emis_debuts[e], fin = m.emis_debuts[e + 1];
      double total = 0.0;
      // Adding the prior to the emission weighs each tag in proportion to its probability given
      // the word; total then normalizes these weights.
      for (uint32_t k = debut; k < fin; k++) total += std::exp(m.emis_logp[k] + m.log_prior[m.emis_tags[k]]);
      // Every tag is scaled down before the element's tags are raised, so the sum is kept. With pe
      // = 0.25, a tag at 0.4 whose share is 0.8 moves to 0.3 + 0.2 = 0.5.
      for (double &x : p) x = (1.0 - pe) * x;
      for (uint32_t k = debut; k < fin; k++)
        p[m.emis_tags[k]] += pe * (std::exp(m.emis_logp[k] + m.log_prior[m.emis_tags[k]]) / total);
    }
  }
  // A capital on the first word may be due to position alone, so the guess is blended with that of
  // the lower-case form. The recursion goes one level deep, since it passes premier as false.
  if (premier && pm > 0.0 && !w.empty() && w[0] >= 'A' && w[0] <= 'Z') {
    std::string bas(w);
    bas[0] = static_cast<char>(bas[0] - 'A' + 'a');
    std::vector<double> r;
    distribution_inconnu(m, bas, false, q, r);
    for (size_t t = 0; t < p.size(); t++) p[t] = (1.0 - pm) * p[t] + pm * q[t];
  }
}

// The candidates point straight into the model's tables, so they are valid only while the model
// lives.
static void entrees_lexique(const modele_hmm2 &m, int64_t id, candidats &c) {
  c.entree = id;
  c.tags = m.emis_tags.data() + m.emis_debuts[id];
  c.scores = m.emis_logp.data() + m.emis_debuts[id];
  c.n = m.emis_debuts[id + 1] - m.emis_debuts[id];
}

// Tries the exact word, then its form with a lower-case initial, then the guesser. entree stays -1
// for a guess and otherwise holds the index of the entry found.
void candidats_de(const modele_hmm2 &m, std::string_view w, bool premier, double coupe, espace_hmm2 &e,
                  candidats &c) {
  c.entree = -1;
  int64_t id = m.mots.cherche(w);
  if (id >= 0) return entrees_lexique(m, id, c);
  // Past the first word, the lower-case form is tried only when minuscule_partout is set.
  if ((premier || m.parametres.minuscule_partout) && !w.empty() && w[0] >= 'A' && w[0] <= 'Z') {
    if (e.minuscule.empty()) e.minuscule.emplace_back();
    std::string &bas = e.minuscule[0];
    bas.assign(w);
    bas[0] = static_cast<char>(bas[0] - 'A' + 'a');
    id = m.mots.cherche(bas);
    if (id >= 0) return entrees_lexique(m, id, c);
  }
  distribution_inconnu(m, w, premier, e.devine, e.devine_minuscule);
  double meilleur = 0.0;
  for (double x : e.devine) meilleur = std::max(meilleur, x);
  c.tags_propres.clear();
  c.scores_propres.clear();
  for (uint32_t t = 0; t < m.nb_tags; t++) {
    double x = e.devine[t];
    // The cut is relative to the best tag: with a best of 0.6 and coupe 0.01, tags under 0.006 are
    // dropped. The test x > 0 is still needed when coupe is 0, to keep the logarithm finite.
    if (x > 0.0 && x >= meilleur * coupe) {
      c.tags_propres.push_back(t);
      // Dividing by the prior turns the tag's probability given the word into an emission score,
      // up to a factor common to the word's tags. It can be positive: 0.5 against a prior of 0.25
      // gives log 2.
      c.scores_propres.push_back(std::log(x) - m.log_prior[t]);
    }
  }
  // A guess that rules every tag out (a class without rare words and no suffix) leaves
  // the transitions to choose among all tags.
  if (c.tags_propres.empty())
    for (uint32_t t = 0; t < m.nb_tags; t++) {
      c.tags_propres.push_back(t);
      c.scores_propres.push_back(0.0);
    }
  c.propres();
}

// Row i of the lattice from row i-1 (prec: nz rows of na): each pair (a, b) keeps its best
// predecessor z, the first one on ties, and every back pointer is a valid index (0 where
// no predecessor reaches the pair). Without transitions (trans null) each step scores 0.
// Returns whether some pair is reached.
static bool remplit_ligne(const double *trans, size_t s, const uint32_t *tz, size_t nz, const uint32_t *ta, size_t na,
                          const candidats &ci, const double *prec, double *d, uint32_t *r) {
  // d and r are na rows of nb, with pair (a, b) at a * nb + b.
  const size_t nb = ci.n;
  bool atteinte = false;
  for (size_t a = 0; a < na; a++) {
    double *ligne = d + a * nb;
    uint32_t *ret = r + a * nb;
    for (size_t b = 0; b < nb; b++) {
      // The buffers may still hold an earlier sentence's values, so each cell is reset before the
      // search.
      ligne[b] = MOINS_INFINI;
      ret[b] = 0;
    }
    for (size_t z = 0; z < nz; z++) {
      double dz = prec[z * na + a];
      // Pairs pruned by the beam or never reached are skipped here, which is where pruning saves
      // time.
      if (dz == MOINS_INFINI) continue;
      // Points at the scores of every tag that can follow tz[z] and ta[a]. The cast makes the
      // index be computed in size_t.
      const double *t = trans != nullptr ? trans + (static_cast<size_t>(tz[z]) * s + ta[a]) * s : nullptr;
      for (size_t b = 0; b < nb; b++) {
        double v = t != nullptr ? dz + t[ci.tags[b]] : dz;
        // The strict comparison is what keeps the first predecessor on ties.
        if (v > ligne[b]) {
          ligne[b] = v;
          ret[b] = static_cast<uint32_t>(z);
        }
      }
    }
    for (size_t b = 0; b < nb; b++)
      if (ligne[b] != MOINS_INFINI) {
        // The emission is the same for every z, so it is added once, after the maximum. It can
        // itself be minus infinity, hence the second test before the row counts as reached.
        ligne[b] = ligne[b] + ci.scores[b];
        atteinte = atteinte || ligne[b] != MOINS_INFINI;
      }
  }
  return atteinte;
}

// Viterbi search over pairs of neighbouring tags. Needs n of at least 1 and e.cand filled for
// words 0 to n - 1. The result lies in e.sortie, one tag per word, until the next call with e.
const uint32_t *decode_candidats(const modele_hmm2 &m, size_t n, double faisceau, espace_hmm2 &e) {
  const size_t s = m.nb_tags + 1;
  const uint32_t cadre[1] = {m.nb_tags};
  const double *trans = m.transitions.data();
  // The beam is a ratio of probabilities, so in logarithms it becomes a difference: 1000 gives a
  // margin of about 6.9.
  const double marge = faisceau > 0.0 ? std::log(faisceau) : std::numeric_limits<double>::infinity();
  // The outer vectors only grow, so the rows' storage is reused across sentences.
  if (e.delta.size() < n) {
    e.delta.resize(n);
    e.retour.resize(n);
  }
  static const double zero[1] = {0.0};
  for (size_t i = 0; i < n; i++) {
    const candidats &ci = e.cand[i];
    // C(i-2) and C(i-1): the frame before the sentence.
    const uint32_t *tz = i >= 2 ? e.cand[i - 2].tags : cadre, *ta = i >= 1 ? e.cand[i - 1].tags : cadre;
    size_t nz = i >= 2 ? e.cand[i - 2].n : 1, na = i >= 1 ? e.cand[i - 1].n : 1;
    // Before the first word there is a single pair, frame and frame, with log-probability 0.
    const double *prec = i >= 1 ? e.delta[i - 1].data() : zero;
    std::vector<double> &d = e.delta[i];
    std::vector<uint32_t> &r = e.retour[i];
    d.resize(na * ci.n);
    r.resize(na * ci.n);
    // A row that no transition reaches is scored by the paths before it and its
    // emissions alone, as if every transition into it were certain.
    if (!remplit_ligne(trans, s, tz, nz, ta, na, ci, prec, d.data(), r.data()))
      remplit_ligne(nullptr, s, tz, nz, ta, na, ci, prec, d.data(), r.data());
    if (faisceau > 0.0 && d.size() > 1) {
      double meilleur = MOINS_INFINI;
      for (double x : d) meilleur = std::max(meilleur, x);
      // Pruning compares whole paths up to this word, emission included. The best pair sets the
      // threshold, and the dropped ones are marked unreached for the next row.
      double seuil = meilleur - marge;
      for (double &x : d)
        if (x < seuil) x = MOINS_INFINI;
    }
  }
  // The end: the frame after the last word (or, when no transition reaches it, the best
  // path alone).
  const uint32_t *ta = n >= 2 ? e.cand[n - 2].tags : cadre;
  size_t na = n >= 2 ? e.cand[n - 2].n : 1, nb = e.cand[n - 1].n;
  // If neither pass below finds a reached pair, both stay 0, which is still a valid index since
  // every word has a candidate.
  size_t ma = 0, mb = 0;
  // The second pass, without transitions, runs only when the first finds no pair that can be
  // followed by the frame.
  for (const double *t : {trans, static_cast<const double *>(nullptr)}) {
    double meilleur = MOINS_INFINI;
    for (size_t a = 0; a < na; a++)
      for (size_t b = 0; b < nb; b++) {
        double x = e.delta[n - 1][a * nb + b];
        if (x == MOINS_INFINI) continue;
        double v = t != nullptr ? x + t[(static_cast<size_t>(ta[a]) * s + e.cand[n - 1].tags[b]) * s + cadre[0]] : x;
        if (v > meilleur) {
          meilleur = v;
          ma = a;
          mb = b;
        }
      }
    if (meilleur != MOINS_INFINI) break;
  }
  e.sortie.resize(n);
  // (ma, mb) are the candidate indices of words i - 1 and i. The back pointer gives that of word i
  // - 2, and the pair shifts one word left. With n = 3, the final pair covers words 1 and 2, and
  // retour[2] supplies word 0.
  for (size_t i = n; i-- > 0;) {
    e.sortie[i] = e.cand[i].tags[mb];
    if (i == 0) break;
    size_t z = e.retour[i][ma * e.cand[i].n + mb];
    mb = ma;
    ma = z;
  }
  return e.sortie.data();
}

// Candidates for all the words are made first, because each lattice row also reads those of the
// two words before it. Only the first word is treated as sentence-initial.
const uint32_t *decode_hmm2(const modele_hmm2 &m, const std::string_view *mots, size_t n, espace_hmm2 &e) {
  if (e.cand.size() < n) e.cand.resize(n);
  for (size_t i = 0; i < n; i++) candidats_de(m, mots[i], i == 0, m.parametres.coupe_inconnus, e, e.cand[i]);
  return decode_candidats(m, n, m.parametres.faisceau, e);
}
