/*
 * Improves a tag trigram model with the counts it expects on an untagged text. In a pass, threads
 * count fixed pieces of the text into separate comptes_hmm2, which are summed in piece order,
 * mixed with the weighted counts of the tagged sentences and turned into model sections. Those
 * sections are loaded back as the model that the next pass counts under. One driver scores the
 * passes on held-out sentences and keeps the best, while the other runs a given number of passes
 * unscored. The supervised counts are indexed by the first model's lexicon, so later models must
 * keep its words and entries first and in the same order.
 */
#include "reestime_hmm2.h"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <unordered_map>

#include "decoupe.h"
#include "lecture.h"
#include "parallele.h"

// Has to run before any counting, and again when the model changes, because entrees follows that
// model's lexicon, which grows between passes. With 3 tags, s is 4 and tri has 64 cells.
void comptes_hmm2::vide(const modele_hmm2 &m) {
  s = m.nb_tags + 1;
  tri.assign(s * s * s, 0.0);
  entrees.assign(m.emis_tags.size(), 0.0);
  par_tag.assign(m.nb_tags, 0.0);
  nouveaux.clear();
  log_vraisemblance = 0.0;
  phrases = 0;
  jetons = 0;
}

// The loops run over this object's sizes, so both sides must have been shaped by vide for the same
// model. These are floating-point sums: adding the same parts in another order can change the last
// bits.
void comptes_hmm2::ajoute(const comptes_hmm2 &o) {
  for (size_t k = 0; k < tri.size(); k++) tri[k] += o.tri[k];
  for (size_t k = 0; k < entrees.size(); k++) entrees[k] += o.entrees[k];
  for (size_t k = 0; k < par_tag.size(); k++) par_tag[k] += o.par_tag[k];
  for (const auto &[mot, paires] : o.nouveaux) {
    auto &v = nouveaux[mot];
    for (const auto &[t, x] : paires) {
      // A word has few tags, so its pairs are searched one by one; a tag seen for the first time
      // gets a pair at 0 that the next line adds to.
      size_t k = 0;
      while (k < v.size() && v[k].first != t) k++;
      if (k == v.size()) v.emplace_back(t, 0.0);
      v[k].second += x;
    }
  }
  log_vraisemblance += o.log_vraisemblance;
  phrases += o.phrases;
  jetons += o.jetons;
}

// The entry of (word id w, tag t) in emis_tags, or -1.
static int64_t entree_de(const modele_hmm2 &m, int64_t w, uint32_t t) {
  // A negative id stands for a word the lexicon lacks, and must not be used as an index into
  // emis_debuts.
  if (w < 0) return -1;
  for (uint32_t k = m.emis_debuts[w]; k < m.emis_debuts[w + 1]; k++)
    if (m.emis_tags[k] == t) return k;
  return -1;
}

void compte_phrase_etiquetee(const modele_hmm2 &m, const std::string_view *mots, const uint32_t *tags, size_t n,
                             comptes_hmm2 &c) {
  const size_t s = c.s;
  const uint32_t F = m.nb_tags;
  // Both tags before the first word are the frame F. With 3 tags (F = 3, s = 4), a sentence tagged
  // 2, 0 adds to cells (3,3,2) = 62, (3,2,0) = 56 and, at the end, (2,0,3) = 35.
  uint32_t a = F, b = F;
  for (size_t i = 0; i < n; i++) {
    c.tri[(a * s + b) * s + tags[i]] += 1.0;
    // A word without an entry for its tag still counts in tri and par_tag; only its emission count
    // is missing.
    int64_t k = entree_de(m, m.mots.cherche(mots[i]), tags[i]);
    if (k >= 0) c.entrees[k] += 1.0;
    c.par_tag[tags[i]] += 1.0;
    a = b;
    b = tags[i];
  }
  c.tri[(a * s + b) * s + F] += 1.0;
  c.phrases++;
  c.jetons += static_cast<long>(n);
}

void compte_phrase_attendue(const modele_hmm2 &m, const std::string_view *mots, size_t n, espace_marginales_hmm2 &e,
                            comptes_hmm2 &c) {
  // The candidate list only grows, so its buffers serve again for later sentences; slots from n on
  // may hold an earlier sentence's candidates and must not be read.
  if (e.hmm.cand.size() < n) e.hmm.cand.resize(n);
  for (size_t i = 0; i < n; i++) candidats_de(m, mots[i], i == 0, m.parametres.coupe_inconnus, e.hmm, e.hmm.cand[i]);
  compte_candidats_attendus(m, mots, n, e, c);
}

void compte_candidats_attendus(const modele_hmm2 &m, const std::string_view *mots, size_t n,
                               espace_marginales_hmm2 &e, comptes_hmm2 &c) {
  // Fills alpha, beta and log_z in e as well as returning g, the probability of each tag at each
  // token; the rest of the method reads all four.
  const double *const *g = marginales_candidats(m, n, e);
  c.phrases++;
  c.jetons += static_cast<long>(n);
  // The sentence and its tokens have been counted by now, so phrases tells whether the text held
  // sentences, not whether they had a path.
  if (!std::isfinite(e.log_z)) return;  // no path: the sentence teaches nothing
  c.log_vraisemblance += e.log_z;
  const size_t s = c.s;
  const uint32_t F = m.nb_tags;
  const double *trans = m.transitions.data();
  const std::vector<candidats> &cand = e.hmm.cand;
  // Positions -1 and -2 act as tokens with the frame as their one candidate, so the loops below
  // need no special case for the first two words.
  auto tag = [&](long i, size_t k) { return i < 0 ? F : cand[static_cast<size_t>(i)].tags[k]; };
  auto taille = [&](long i) { return i < 0 ? size_t{1} : cand[static_cast<size_t>(i)].n; };
  for (size_t i = 0; i < n; i++) {
    const long li = static_cast<long>(i);
    const size_t na = taille(li - 1), nb = taille(li), nz = taille(li - 2);
    // Trigrams (z, a, b) ending at token i.
    for (size_t a = 0; a < na; a++)
      for (size_t b = 0; b < nb; b++) {
        // Logarithm of the total score of what follows the pair (a, b) at token i; at -INFINITY no
        // path goes through the pair.
        double droite = e.beta[i][a * nb + b];
        if (droite == -INFINITY) continue;
        uint32_t ta = tag(li - 1, a), tb = tag(li, b);
        for (size_t z = 0; z < nz; z++) {
          // Nothing precedes the first word, hence log 1 = 0; elsewhere it is the score of the
          // paths ending in the pair (z, a) at the token before.
          double gauche = i == 0 ? 0.0 : e.alpha[i - 1][z * na + a];
          uint32_t tz = tag(li - 2, z);
          size_t k = (tz * s + ta) * s + tb;
          // Log of the share of the sentence's total score held by the paths through this trigram.
          // If two paths of equal score exist and one uses it, x is log 0.5 and the cell gains
          // 0.5.
          double x = ((gauche + trans[k]) + cand[i].scores[b]) + droite - e.log_z;
          if (x > -INFINITY) c.tri[k] += std::exp(x);
        }
      }
    // Emissions: the lexicon entry of each candidate of a known word.
    for (size_t b = 0; b < nb; b++) {
      uint32_t tb = tag(li, b);
      // g is indexed by tag number, not by candidate rank. Unknown words count here too, so
      // par_tag covers the whole text.
      c.par_tag[tb] += g[i][tb];
      // A known word's candidates are its lexicon entries, in order.
      if (cand[i].entree >= 0) c.entrees[m.emis_debuts[cand[i].entree] + b] += g[i][tb];
    }
    if (cand[i].entree < 0) {
      auto it = c.nouveaux.find(mots[i]);
      // The map's std::less<> lets find take the string_view as it is; a string is built only when
      // the word is first met.
      if (it == c.nouveaux.end()) it = c.nouveaux.emplace(std::string(mots[i]), std::vector<std::pair<uint32_t, double>>()).first;
      auto &v = it->second;
      for (size_t b = 0; b < nb; b++) {
        uint32_t tb = tag(li, b);
        size_t k = 0;
        while (k < v.size() && v[k].first != tb) k++;
        if (k == v.size()) v.emplace_back(tb, 0.0);
        v[k].second += g[i][tb];
      }
    }
  }
  // The end: (a, b, frame).
  const size_t na = taille(static_cast<long>(n) - 2), nb = taille(static_cast<long>(n) - 1);
  // Only alpha, beta and log_z are summed, so the beta of the last token must already contain the
  // transition to the frame. With n = 1, a is the frame alone and the cell is (F, b, F).
  for (size_t a = 0; a < na; a++)
    for (size_t b = 0; b < nb; b++) {
      double x = e.alpha[n - 1][a * nb + b] + e.beta[n - 1][a * nb + b] - e.log_z;
      if (x > -INFINITY)
        c.tri[(tag(static_cast<long>(n) - 2, a) * s + tag(static_cast<long>(n) - 1, b)) * s + F] += std::exp(x);
    }
}

// Copies the vector's memory unchanged, so T must be a plain number type, and the section has the
// element size and byte order of this machine.
template <typename T>
static section_modele section_de(const char *nom, const std::vector<T> &v) {
  return {nom, std::string(reinterpret_cast<const char *>(v.data()), v.size() * sizeof(T))};
}

// Appends the rows of a word that joins the lexicon: its tags holding at least
// PART_NOUVEAUX of its count, in increasing order, with their counts.
static void ajoute_nouveau(std::vector<std::pair<uint32_t, double>> paires, std::vector<uint32_t> &tags,
                           std::vector<double> &comptes) {
  // With counts 99.5 and 0.5 the total is 100 and the bound 1, so the second tag is dropped and
  // its count is not shared out. Testing x > 0 matters when the total is 0: the bound would then
  // let zero counts through, and their logarithm is not finite.
  double total = 0.0;
  for (const auto &x : paires) total += x.second;
  std::sort(paires.begin(), paires.end());
  for (const auto &[t, x] : paires)
    if (x > 0.0 && x >= PART_NOUVEAUX * total) {
      tags.push_back(t);
      comptes.push_back(x);
    }
}

std::vector<section_modele> sections_reestimees(const std::vector<section_modele> &base, const modele_hmm2 &mb,
                                                const modele_hmm2 &mc, const comptes_hmm2 &sup, double poids,
                                                const comptes_hmm2 &att) {
  const modele_hmm2 &m = mb;
  const size_t s = sup.s, n = m.nb_tags;
  std::vector<double> tri(s * s * s);
  // With poids 0.25, a trigram seen 8 times in the tagged sentences and expected 3 times in the
  // text counts 0.25 x 8 + 3 = 5.
  for (size_t k = 0; k < tri.size(); k++) tri[k] = poids * sup.tri[k] + att.tri[k];
  const std::vector<double> transitions = transitions_interpolees(sommes_tags(s, std::move(tri)), m.lambdas);
  // The lexicon: base's words and entries, with their counts; the words mc added; the
  // words guessed in this pass.
  std::vector<double> par_tag(n);
  for (size_t t = 0; t < n; t++) par_tag[t] = poids * sup.par_tag[t] + att.par_tag[t];
  std::vector<std::string> noms;
  std::vector<uint32_t> debuts = {0}, tags;
  std::vector<double> comptes;
  for (uint32_t w = 0; w < mc.mots.taille(); w++) {
    noms.emplace_back(mc.mots.mot(w));
    // Words of the first model keep all their entries whatever the counts, so that an index k
    // means the same entry in mb, in mc and in sup.entrees.
    if (w < mb.mots.taille()) {
      for (uint32_t k = mc.emis_debuts[w]; k < mc.emis_debuts[w + 1]; k++) {
        tags.push_back(mc.emis_tags[k]);
        comptes.push_back(poids * sup.entrees[k] + att.entrees[k]);
      }
    } else {
      // Words added by an earlier pass lie beyond the end of sup.entrees, so only the expected
      // counts apply. Their tags are filtered again, and one that has become too rare is lost.
      std::vector<std::pair<uint32_t, double>> paires;
      for (uint32_t k = mc.emis_debuts[w]; k < mc.emis_debuts[w + 1]; k++) paires.emplace_back(mc.emis_tags[k], att.entrees[k]);
      ajoute_nouveau(paires, tags, comptes);
    }
    // Word w owns the entries from debuts[w] up to debuts[w + 1], so each word pushes exactly one
    // bound, even if it brought no tag.
    debuts.push_back(static_cast<uint32_t>(tags.size()));
  }
  // The map yields words in byte order, so the ids of the new words do not depend on where the
  // text had them.
  for (const auto &[mot, paires] : att.nouveaux) {
    noms.push_back(mot);
    ajoute_nouveau(paires, tags, comptes);
    debuts.push_back(static_cast<uint32_t>(tags.size()));
  }
  std::vector<double> logp(tags.size());
  // A count of 5 for a tag counted 20 times gives log 0.25. The divisor still includes the counts
  // of tags that ajoute_nouveau dropped.
  for (size_t k = 0; k < logp.size(); k++) logp[k] = std::log(comptes[k] / par_tag[tags[k]]);
  table_mots table(noms);
  std::vector<section_modele> r;
  // Goes through base to keep its section order and copy what is not recomputed; a section that
  // base lacks is not created.
  for (const section_modele &x : base) {
    if (x.nom == "transitions") r.push_back(section_de("transitions", transitions));
    else if (x.nom == "mots.cases") r.push_back(section_de("mots.cases", table.cases));
    else if (x.nom == "mots.debuts") r.push_back(section_de("mots.debuts", table.debuts));
    else if (x.nom == "mots.octets") r.push_back({"mots.octets", table.octets});
    else if (x.nom == "emis.debuts") r.push_back(section_de("emis.debuts", debuts));
    else if (x.nom == "emis.tags") r.push_back(section_de("emis.tags", tags));
    else if (x.nom == "emis.logp") r.push_back(section_de("emis.logp", logp));
    else r.push_back(x);
  }
  return r;
}

// Memory a token of n bytes takes in a sentence.
static size_t octets_jeton(size_t n) { return n + sizeof(std::string); }

// A call can stop in the middle of the buffer: the unread bytes, and any token or sentence begun,
// stay in l, so successive calls must use the same reader.
bool lit_phrases_texte(lecteur_texte &l, size_t max_phrases, std::vector<std::vector<std::string>> &phrases,
                       size_t octets_max, size_t par_groupe) {
  phrases.clear();
  if (par_groupe == 0) par_groupe = 1;
  size_t octets = 0;
  auto termine_phrase = [&]() {
    // Blank lines, or a line end right after "</s>", leave nothing pending and produce no
    // sentence.
    if (l.courante.empty()) return;
    phrases.push_back(std::move(l.courante));
    octets += l.octets_courante;
    // A moved-from vector has an unspecified content, so it is emptied explicitly before the next
    // sentence.
    l.courante.clear();
    l.octets_courante = 0;
  };
  // The token read so far joins the sentence; a sentence at a bound is cut there.
  auto termine_mot = [&]() {
    if (l.mot.empty()) return;
    if (l.mot == "</s>") {
      termine_phrase();
    } else if (l.mot != "<s>") {
      // Counts the memory of the string object as well as the token's bytes, so that many short
      // tokens reach the bound too.
      l.octets_courante += octets_jeton(l.mot.size());
      l.courante.push_back(std::move(l.mot));
      if (l.courante.size() >= MAX_JETONS_PHRASE || l.octets_courante >= MAX_OCTETS_PHRASE) {
        termine_phrase();
        l.coupures++;
      }
    }
    l.mot.clear();
  };
  // The byte bound takes effect only at a group's end: with groups of 256, if it is reached at
  // sentence 300, reading goes on to 512 unless max_phrases or the end of the text comes first.
  auto assez = [&]() {
    return phrases.size() >= max_phrases || (octets >= octets_max && phrases.size() % par_groupe == 0);
  };
  if (l.tampon.empty()) l.tampon.resize(1 << 16);
  while (!assez()) {
    if (l.pos == l.fin) {
      if (l.fini) break;
      // Cleared so that an older error is not reported as the cause; if fread fails without
      // setting errno, EIO is used.
      errno = 0;
      size_t n = fread(l.tampon.data(), 1, l.tampon.size(), l.f);
      if (n == 0) {
        if (ferror(l.f)) l.erreur = "cannot read " + l.nom + ": " + strerror(errno != 0 ? errno : EIO);
        l.fini = true;
        // A text whose last line has no line end still gives its last token and sentence, and so
        // does one cut short by a read failure.
        termine_mot();
        termine_phrase();
        break;
      }
      l.pos = 0;
      l.fin = n;
    }
    // assez is tested before each byte, so the byte after the stopping point stays in the buffer
    // for the next call.
    while (l.pos < l.fin && !assez()) {
      char c = l.tampon[l.pos++];
      if (c == '\n') {
        termine_mot();
        termine_phrase();
      } else if (est_blanc(c)) {
        termine_mot();
      } else {
        l.mot.push_back(c);
        if (l.mot.size() == MAX_MORCEAU) termine_mot();
      }
    }
  }
  // Can be true on the very call where the read failed, so the caller has to look at l.erreur once
  // its loop is over.
  return !phrases.empty();
}

double precision_tenue(const modele_hmm2 &m, const std::vector<phrase_apprise> &tenues) {
  espace_hmm2 e;
  std::vector<std::string_view> mots;
  long total = 0, justes = 0;
  for (const phrase_apprise &p : tenues) {
    mots.clear();
    for (const jeton_appris &j : p) mots.push_back(j.mot);
    if (mots.empty()) continue;
    const uint32_t *tags = decode_hmm2(m, mots.data(), mots.size(), e);
    // Tags are compared by name, so a held-out tag that the model does not have simply counts as
    // an error.
    for (size_t i = 0; i < p.size(); i++) justes += m.tags[tags[i]] == p[i].tag;
    total += static_cast<long>(p.size());
  }
  return total > 0 ? static_cast<double>(justes) / static_cast<double>(total) : 0.0;
}

// The expected counts of the whole text under m, piece by piece (see the header).
static bool esperes(const modele_hmm2 &m, const std::string &chemin, const reglage_reestimation &r,
                    comptes_hmm2 &total, std::string *erreur) {
  lecteur_texte l;
  l.nom = chemin;
  l.f = fopen(chemin.c_str(), "rb");
  if (l.f == nullptr) {
    *erreur = "cannot open " + chemin + ": " + strerror(errno);
    return false;
  }
  const size_t fils = static_cast<size_t>(r.fils > 0 ? r.fils : nb_processeurs());
  // The caller passes the same total in each pass, so it is cleared and reshaped for the current
  // model here.
  total.vide(m);
  std::vector<comptes_hmm2> partiels(fils);
  std::vector<espace_marginales_hmm2> espaces(fils);
  std::vector<std::vector<std::string>> bloc;
  // Blocks of whole pieces: the pieces, and so the order of the sums, are those of the
  // text cut every phrases_par_morceau sentences, whatever the blocks.
  const size_t morceau = std::max<size_t>(1, r.phrases_par_morceau);
  // Rounds down to whole pieces, with one as the minimum: 16384 sentences in pieces of 1000 give
  // 16000, while a block of 100 becomes a single piece of 1000.
  const size_t par_bloc = std::max<size_t>(1, r.phrases_par_bloc / morceau) * morceau;
  while (lit_phrases_texte(l, par_bloc, bloc, OCTETS_BLOC_TEXTE, morceau)) {
    // Rounds up: 600 sentences in pieces of 256 make 3 pieces, the last holding 88. Only the end
    // of the text can give a short piece.
    const size_t nb_morceaux = (bloc.size() + morceau - 1) / morceau;
    // Works in waves of at most one piece per thread, because partiels[j] is reused by the next
    // wave and has to be summed first.
    for (size_t vague = 0; vague < nb_morceaux; vague += fils) {
      const size_t n = std::min(fils, nb_morceaux - vague);
      auto travail = [&](size_t j) {
        // Each job writes only to partiels[j] and espaces[j]; the model and the block are shared
        // and only read, so no lock is needed.
        comptes_hmm2 &c = partiels[j];
        c.vide(m);
        std::vector<std::string_view> mots;
        size_t debut = (vague + j) * morceau, fin = std::min(bloc.size(), debut + morceau);
        for (size_t p = debut; p < fin; p++) {
          // These views point into bloc, which does not change until the next read, after the
          // threads have been joined.
          mots.assign(bloc[p].begin(), bloc[p].end());
          compte_phrase_attendue(m, mots.data(), mots.size(), espaces[j], c);
        }
      };
      std::vector<std::thread> t;
      for (size_t j = 1; j < n; j++) t.emplace_back(travail, j);
      // The calling thread takes piece 0 itself, so n pieces need n - 1 new threads.
      travail(0);
      for (std::thread &x : t) x.join();
      // Summed after the join and by increasing j, not as threads finish, which keeps the rounding
      // the same from one run to another.
      for (size_t j = 0; j < n; j++) total.ajoute(partiels[j]);
    }
  }
  fclose(l.f);
  *erreur = l.erreur;
  // A read failure shows only here, after the sentences before it were counted; total is then
  // partial and must not be used.
  return l.erreur.empty();
}

int meilleure_passe(double precision0, int passes_max, const std::function<double(int)> &passe,
                    const std::function<void(int)> &retiens) {
  int meilleure = 0;
  // record is the best accuracy so far and avant that of the pass before. From 0.90, passes at
  // 0.92, 0.92 and 0.91 keep pass 1, go on after the tie and stop at pass 3, returning 1.
  double record = precision0, avant = precision0;
  for (int k = 1; k <= passes_max; k++) {
    double p = passe(k);
    if (p > record) {
      record = p;
      meilleure = k;
      // Called before another pass runs, so the caller can still save what pass k left behind.
      retiens(k);
    }
    if (p < avant) break;
    avant = p;
  }
  return meilleure;
}

// The counts of the tagged sentences under m.
static comptes_hmm2 comptes_supervises(const modele_hmm2 &m, const std::vector<phrase_apprise> &apprises) {
  std::unordered_map<std::string, uint32_t> numeros;
  for (uint32_t t = 0; t < m.nb_tags; t++) numeros.emplace(m.tags[t], t);
  comptes_hmm2 sup;
  sup.vide(m);
  std::vector<std::string_view> mots;
  std::vector<uint32_t> tags;
  for (const phrase_apprise &p : apprises) {
    mots.clear();
    tags.clear();
    for (const jeton_appris &j : p) {
      mots.push_back(j.mot);
      // at throws std::out_of_range for a tag that the model lacks, so the sentences may carry
      // only tags of m.
      tags.push_back(numeros.at(j.tag));
    }
    compte_phrase_etiquetee(m, mots.data(), tags.data(), mots.size(), sup);
  }
  return sup;
}

std::vector<section_modele> reestime_hmm2(const std::vector<section_modele> &base, const modele_hmm2 &m,
                                          const std::vector<phrase_apprise> &apprises,
                                          const std::vector<phrase_apprise> &tenues, const std::string &chemin_texte,
                                          const reglage_reestimation &r,
                                          const std::function<void(const passe_reestimation &)> &rapport,
                                          std::string *erreur) {
  using horloge = std::chrono::steady_clock;
  auto debut = horloge::now();
  // A lap timer: each call returns the time since the last one and starts again.
  auto secondes = [&]() {
    double d = std::chrono::duration<double>(horloge::now() - debut).count();
    debut = horloge::now();
    return d;
  };
  const comptes_hmm2 sup = comptes_supervises(m, apprises);
  passe_reestimation p0;
  p0.precision = precision_tenue(m, tenues);
  p0.secondes = secondes();
  rapport(p0);

  std::vector<section_modele> meilleures = base;
  std::unique_ptr<modele_en_memoire> courant;  // the model of the last pass
  std::vector<section_modele> derniere;        // and its sections
  double poids = r.poids.empty() ? 1.0 : r.poids[0];
  comptes_hmm2 att;
  // Tells a failure from an empty text: both make passe return -1, below any accuracy and so
  // ending the passes, but only a failure must empty the result.
  bool echec = false;
  auto passe = [&](int k) -> double {
    if (echec || !esperes(k == 1 ? m : courant->modele, chemin_texte, r, att, erreur)) {
      echec = true;
      return -1.0;
    }
    if (att.phrases == 0) return -1.0;  // an empty text teaches nothing: pass 0 stays
    double temps_e = secondes(), retenue = -1.0;
    std::unique_ptr<modele_en_memoire> choisi;
    std::vector<section_modele> sections_choisies;
    // Pass 1 tries each weight on the same expected counts; later passes use only the weight it
    // selected.
    for (double w : k == 1 ? r.poids : std::vector<double>{poids}) {
      auto mm = std::make_unique<modele_en_memoire>();
      // Always starts from base, m and sup, not from the last pass's sections: the tagged counts
      // enter each pass once instead of piling up.
      std::vector<section_modele> s = sections_reestimees(base, m, k == 1 ? m : courant->modele, sup, w, att);
      *erreur = charge_en_memoire(s, *mm);
      if (!erreur->empty()) {
        echec = true;
        return -1.0;
      }
      passe_reestimation x;
      x.passe = k;
      x.poids = w;
      x.precision = precision_tenue(mm->modele, tenues);
      x.log_vraisemblance = att.log_vraisemblance;
      x.secondes = temps_e + secondes();
      // The time of the shared counting goes to the first weight reported, so the sum over the
      // reports is right.
      temps_e = 0.0;
      rapport(x);
      // The strict comparison leaves ties to the first weight, and starting from -1 lets a model
      // with accuracy 0 be chosen.
      if (x.precision > retenue) {
        retenue = x.precision;
        poids = w;
        choisi = std::move(mm);
        sections_choisies = std::move(s);
      }
    }
    // Replaced only after the loop, since sections_reestimees reads the model in courant for the
    // weight being tried.
    courant = std::move(choisi);
    derniere = std::move(sections_choisies);
    return retenue;
  };
  // derniere holds the sections of pass k when the callback runs. A later, worse pass overwrites
  // derniere but not meilleures.
  meilleure_passe(p0.precision, r.passes_max, passe, [&](int) { meilleures = derniere; });
  // A failure in a late pass also discards the passes that had succeeded.
  if (echec) return {};
  return meilleures;
}

std::vector<section_modele> reestime_hmm2_choisi(const std::vector<section_modele> &base, const modele_hmm2 &m,
                                                 const std::vector<phrase_apprise> &apprises,
                                                 const std::string &chemin_texte, double poids, int passes,
                                                 const reglage_reestimation &r,
                                                 const std::function<void(const passe_reestimation &)> &rapport,
                                                 std::string *erreur) {
  using horloge = std::chrono::steady_clock;
  const comptes_hmm2 sup = comptes_supervises(m, apprises);
  std::unique_ptr<modele_en_memoire> courant;
  // Stays base if the text proves empty in the first pass.
  std::vector<section_modele> sections = base;
  comptes_hmm2 att;
  for (int k = 1; k <= passes; k++) {
    auto debut = horloge::now();
    // Refers into courant from pass 2 on, so it must not be used once courant is replaced at the
    // end of the pass.
    const modele_hmm2 &mc = k == 1 ? m : courant->modele;
    if (!esperes(mc, chemin_texte, r, att, erreur)) return {};
    if (att.phrases == 0) break;  // an empty text teaches nothing
    sections = sections_reestimees(base, m, mc, sup, poids, att);
    auto mm = std::make_unique<modele_en_memoire>();
    *erreur = charge_en_memoire(sections, *mm);
    // The new sections are loaded even in the last pass, so sections that do not load are reported
    // instead of returned.
    if (!erreur->empty()) return {};
    courant = std::move(mm);
    passe_reestimation x;
    x.passe = k;
    x.poids = poids;
    x.log_vraisemblance = att.log_vraisemblance;
    x.secondes = std::chrono::duration<double>(horloge::now() - debut).count();
    rapport(x);
  }
  return sections;
}
