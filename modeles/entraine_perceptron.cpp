/*
 * Learns the weights of an averaged perceptron tagger and packs them into a model. Sentences first
 * yield a lexicon of tags, features and words, then flat arrays of feature ids, gold tags and
 * candidate tags. A pass decodes these in batches, on several threads with the weights frozen,
 * then corrects the weights on one thread. When no number of passes is given, held-out sentences
 * choose it and learning starts again on every sentence. Adaptation tags extra text with a learnt
 * model and uses it only if held-out accuracy rises.
 */
#include "entraine_perceptron.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "partage_corpus.h"

void etat_perceptron::initialise(int T_, size_t F_) {
  T = T_;
  F = F_;
  w.assign(F * T, 0);
  a.assign(F * T, 0);
  // Transitions have one row and one column more than there are tags: index T stands for the frame
  // at both ends of a sentence.
  tw.assign(static_cast<size_t>(T + 1) * (T + 1), 0);
  ta.assign(tw.size(), 0);
  // c counts the sentence steps from 1 and is the divisor of the averages, so it must not be 0.
  c = 1;
}

static uint64_t splitmix(uint64_t *x) {
  // The state behind the pointer advances on each call, so the same starting seed gives the same
  // sequence.
  uint64_t z = (*x += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

void melange_ordre(std::vector<uint32_t> &ordre, uint64_t *graine) {
  // Works from the end: place k - 1 receives one of the first k entries and is then settled. An
  // order of zero or one entry is left as it is and draws nothing.
  for (size_t k = ordre.size(); k > 1; k--) {
    // An unbiased draw in [0, k): rejection of the top remainder.
    uint64_t limite = UINT64_MAX - UINT64_MAX % k, x;
    // limite is a multiple of k, so below it each remainder comes equally often. If the largest
    // value were 15 and k were 4, limite would be 12 and the draws 12 to 15 would be made again.
    do x = splitmix(graine);
    while (x >= limite);
    std::swap(ordre[k - 1], ordre[x % k]);
  }
}

// What one thread needs to decode a sentence.
struct brouillon {
  // The buffers are kept from one sentence to the next to spare allocations. e holds one row of T
  // tag scores for each token, tr the transition scores; delta and retour are working space for
  // the Viterbi search.
  std::vector<double> e, tr, delta;
  std::vector<int64_t> retour;
  std::vector<std::span<const uint16_t>> candidats;
  std::vector<int> sortie;
};

// Decodes sentence s of d with e's weights (their averages' numerators c * w - a when
// moyennes: the same argmax as the averages) into tags[phrases[s] ..).
static void decode_phrase_apprise(const donnees_perceptron &d, const etat_perceptron &st, bool moyennes, size_t s,
                                  brouillon &b, uint16_t *tags) {
  // b.tr must already hold the transitions, made by prepare_transitions from the same weights and
  // with the same moyennes; this function fills only the token scores.
  const int T = st.T;
  const uint32_t j0 = d.phrases[s], n = d.phrases[s + 1] - j0;
  // The buffer only grows and is not cleared. The loop below writes just the cells of candidate
  // tags, so the others may hold values of an earlier sentence and must not be relied on.
  if (b.e.size() < static_cast<size_t>(n) * T) b.e.resize(static_cast<size_t>(n) * T);
  b.candidats.resize(n);
  b.sortie.resize(n);
  const double c = static_cast<double>(st.c);
  for (uint32_t i = 0; i < n; i++) {
    double *ei = &b.e[static_cast<size_t>(i) * T];
    const uint32_t j = j0 + i;
    b.candidats[i] = d.candidats[j];
    for (uint16_t t : d.candidats[j]) {
      double v = 0;
      for (uint32_t k = d.debuts[j]; k < d.debuts[j + 1]; k++) {
        size_t x = static_cast<size_t>(d.ids[k]) * T + t;
        // A token's score for a tag is the sum over its features; the weights of feature f lie
        // together at f * T, one for each tag.
        v += moyennes ? c * st.w[x] - static_cast<double>(st.a[x]) : static_cast<double>(st.w[x]);
      }
      ei[t] = v;
    }
  }
  viterbi_candidats(static_cast<int>(n), T, b.e.data(), b.tr.data(), b.candidats, b.sortie.data(), b.delta, b.retour);
  // Each sentence owns its own range of tags, so several threads can write their results without a
  // lock.
  for (uint32_t i = 0; i < n; i++) tags[j0 + i] = static_cast<uint16_t>(b.sortie[i]);
}

static void prepare_transitions(const etat_perceptron &st, bool moyennes, brouillon &b) {
  b.tr.resize(st.tw.size());
  const double c = static_cast<double>(st.c);
  // These scores are added to the token scores, so both must be on the same scale: c times the
  // average here against plain weights there would drown one of them.
  for (size_t x = 0; x < st.tw.size(); x++)
    b.tr[x] = moyennes ? c * st.tw[x] - static_cast<double>(st.ta[x]) : static_cast<double>(st.tw[x]);
}

// Runs travail(k, brouillon of the thread) for k in [0, n) on fils threads.
template <typename F>
static void en_parallele(size_t n, int fils, std::vector<brouillon> &brouillons, const F &travail) {
  // There are never more threads than items, and n = 0 falls to the single-threaded branch, whose
  // loop does nothing. brouillons must hold at least fils entries.
  fils = std::max(1, std::min<int>(fils, static_cast<int>(n)));
  if (fils == 1) {
    for (size_t k = 0; k < n; k++) travail(k, brouillons[0]);
    return;
  }
  std::atomic<size_t> suivant{0};
  auto boucle = [&](int f) {
    // The atomic counter hands out each index exactly once, and a thread that gets short sentences
    // simply comes back sooner for more.
    for (size_t k; (k = suivant.fetch_add(1)) < n;) travail(k, brouillons[f]);
  };
  std::vector<std::thread> t;
  for (int f = 1; f < fils; f++) t.emplace_back(boucle, f);
  // The calling thread works as number 0. The joins must come before the return, because the
  // threads refer to locals of this function.
  boucle(0);
  for (std::thread &x : t) x.join();
}

// A pool that decodes the batches of a pass: the threads wait at a barrier for each batch.
struct equipe {
  int fils;
  std::vector<brouillon> brouillons;
  // Both barriers count the calling thread too. debut releases the threads on a batch and fin
  // holds the caller until all have finished; between fin and the next debut, only the caller
  // runs, which is when the weights may change.
  std::barrier<> debut, fin;
  std::vector<std::thread> threads;
  const uint32_t *lot = nullptr;
  size_t taille = 0;
  std::atomic<size_t> suivant{0};
  // lot, taille and arret need not be atomic: the caller writes them before arriving at debut, and
  // the threads read them after passing it.
  bool arret = false;
  const donnees_perceptron *d;
  const etat_perceptron *st;
  uint16_t *tags;

  equipe(int f, const donnees_perceptron &d_, const etat_perceptron &st_, uint16_t *tags_)
      : fils(f), brouillons(f), debut(f), fin(f), d(&d_), st(&st_), tags(tags_) {
    // The threads start in the body, once every member is initialised, since they use the barriers
    // at once.
    for (int k = 1; k < fils; k++) threads.emplace_back([this, k] { boucle(k); });
  }
  void travaille(int k) {
    // Each thread draws one index past the end before it stops. This does no harm, as decode
    // resets the counter before the next batch, when no thread is still drawing.
    for (size_t x; (x = suivant.fetch_add(1)) < taille;) decode_phrase_apprise(*d, *st, false, lot[x], brouillons[k], tags);
  }
  void boucle(int k) {
    for (;;) {
      debut.arrive_and_wait();
      // The test comes right after debut, so a stopping thread never arrives at fin and the
      // destructor has only debut to pass.
      if (arret) return;
      travaille(k);
      fin.arrive_and_wait();
    }
  }
  void decode(const uint32_t *l, size_t n) {
    lot = l;
    taille = n;
    suivant = 0;
    // The corrections after the previous batch changed the transitions, so each thread's copy is
    // made again. This is done before debut, while the threads are still waiting.
    for (brouillon &b : brouillons) prepare_transitions(*st, false, b);
    if (fils > 1) debut.arrive_and_wait();
    travaille(0);
    if (fils > 1) fin.arrive_and_wait();
  }
  ~equipe() {
    // arret has to be set before the last arrival at debut: a thread released without it would go
    // on to fin and wait there for good. With a single thread there is nobody to release.
    arret = true;
    if (fils > 1) debut.arrive_and_wait();
    for (std::thread &t : threads) t.join();
  }
};

static void change(etat_perceptron &st, std::vector<int32_t> &w, std::vector<int64_t> &a, size_t x, int32_t d) {
  w[x] += d;
  // Beside the weight, a sums each change multiplied by the step at which it came, so that c * w -
  // a gives c times the average with no sum over all weights at each step. A change of +1 at step
  // 1, read at c = 4, gives 4 * 1 - 1 = 3: an average of 3 / 4.
  a[x] += st.c * d;
}

// All the sentences of a batch are decoded with the same weights, and the corrections are then
// applied in the order of ordre, so the result does not depend on the number of threads. With lot
// = 1 each sentence sees the corrections of the one before. lot must be at least 1, or the loop
// would not advance.
void passe_perceptron(const donnees_perceptron &d, etat_perceptron &st, const std::vector<uint32_t> &ordre, int lot,
                      int fils) {
  std::vector<uint16_t> tags(d.gold.size());
  equipe eq(std::max(1, fils), d, st, tags.data());
  const int T = st.T;
  const size_t L = T + 1;
  for (size_t debut = 0; debut < ordre.size(); debut += lot) {
    size_t n = std::min<size_t>(lot, ordre.size() - debut);
    eq.decode(&ordre[debut], n);
    for (size_t k = debut; k < debut + n; k++) {
      const uint32_t s = ordre[k], j0 = d.phrases[s], j1 = d.phrases[s + 1];
      uint16_t pg = T, pp = T;  // previous gold and decoded tags, T at the start
      // j goes one past the last token: that extra step is the transition into the closing frame,
      // and it has no features.
      for (uint32_t j = j0; j <= j1; j++) {
        uint16_t g = j < j1 ? d.gold[j] : T, p = j < j1 ? tags[j] : T;
        // When both ends of the transition agree, the +1 and the -1 would fall on the same cell
        // and cancel. For gold A B decoded as A C, the start is skipped, A to B and B to the frame
        // gain 1, A to C and C to the frame lose 1.
        if (g != p || pg != pp) {
          change(st, st.tw, st.ta, pg * L + g, 1);
          change(st, st.tw, st.ta, pp * L + p, -1);
        }
        // The gold code must be a real tag here: base + T would be the first cell of the next
        // feature. Learning data meet this, since their tags are those the lexicon was made from.
        if (j < j1 && g != p)
          for (uint32_t x = d.debuts[j]; x < d.debuts[j + 1]; x++) {
            size_t base = static_cast<size_t>(d.ids[x]) * T;
            change(st, st.w, st.a, base + g, 1);
            change(st, st.w, st.a, base + p, -1);
          }
        pg = g;
        pp = p;
      }
      // The step advances for sentences decoded correctly too, so that each sentence weighs the
      // same in the averages.
      st.c++;
    }
  }
}

size_t evalue_perceptron(const donnees_perceptron &d, const etat_perceptron &st, bool moyennes, int fils,
                         std::vector<uint16_t> *sortie) {
  std::vector<uint16_t> tags(d.gold.size());
  int f = std::max(1, fils);
  std::vector<brouillon> b(f);
  // The weights do not change during scoring, so one preparation for each thread is enough.
  for (brouillon &x : b) prepare_transitions(st, moyennes, x);
  // phrases holds the bounds of the sentences, one more than there are sentences; the test keeps
  // an empty vector from wrapping round below zero.
  size_t S = d.phrases.empty() ? 0 : d.phrases.size() - 1;
  en_parallele(S, f, b, [&](size_t s, brouillon &x) { decode_phrase_apprise(d, st, moyennes, s, x, tags.data()); });
  size_t justes = 0;
  for (size_t j = 0; j < tags.size(); j++) justes += tags[j] == d.gold[j];
  if (sortie) *sortie = std::move(tags);
  return justes;
}

// ---- from sentences to feature ids ----

namespace {

// Open addressing from non-zero keys to a count and the rank of first appearance.
struct compteur_cles {
  // A key of 0 marks a free slot, which is why 0 cannot be counted. The size stays a power of two,
  // so that k & m can stand for the remainder.
  std::vector<uint64_t> cles;
  std::vector<uint32_t> comptes, rangs;
  size_t n = 0;
  compteur_cles() : cles(1 << 16, 0), comptes(1 << 16), rangs(1 << 16) {}
  void ajoute(uint64_t k) {
    // At least half of the slots stay free, so a probe always meets a free one and ends. With
    // 65536 slots, the table doubles on a call made when it already holds 32768 keys. The test
    // comes before the search, so a known key can set it off too.
    if (2 * (n + 1) > cles.size()) grandit();
    size_t m = cles.size() - 1, s = k & m;
    while (cles[s] != 0 && cles[s] != k) s = (s + 1) & m;
    if (cles[s] == 0) {
      cles[s] = k;
      comptes[s] = 0;
      // The rank is the number of distinct keys met before this one, and it is what later makes
      // feature ids independent of the table's layout.
      rangs[s] = static_cast<uint32_t>(n++);
    }
    comptes[s]++;
  }
  void grandit() {
    std::vector<uint64_t> c(cles.size() * 2, 0);
    std::vector<uint32_t> co(c.size()), r(c.size());
    size_t m = c.size() - 1;
    for (size_t s = 0; s < cles.size(); s++) {
      if (cles[s] == 0) continue;
      // The mask has changed, so each key needs a new place. The keys are all different, so
      // looking for a free slot is enough; counts and ranks move with their key.
      size_t t = cles[s] & m;
      while (c[t] != 0) t = (t + 1) & m;
      c[t] = cles[s];
      co[t] = comptes[s];
      r[t] = rangs[s];
    }
    cles.swap(c);
    comptes.swap(co);
    rangs.swap(r);
  }
};

// Calls f(i, keys, number of keys) for each token i of the sentence, its keys as
// the model's decoder makes them under r and the lexicon lx (the own ones, then the
// context's), each word's hashes made once.
struct traits_de_phrase {
  std::vector<info_mot> infos;
  uint64_t cles[NB_TRAITS_MAX];
  template <typename F>
  void pour_chaque_jeton(const phrase_perceptron &p, const reglage_traits &r, const lexique_vu *lx, const F &f) {
    const int n = static_cast<int>(p.mots.size());
    infos.resize(n);
    // The hashes of the whole sentence come first, because the context features of token i are
    // made from this array rather than from the words.
    for (int i = 0; i < n; i++) infos[i] = infos_mot(r, lx, p.mots[i]);
    for (int i = 0; i < n; i++) {
      // The context keys are written straight after the k own ones. The array is reused for the
      // next token, so f must take what it needs before returning.
      int k = traits_propres(r, lx, p.mots[i], cles);
      k += traits_contexte(r, infos.data(), n, i, cles + k);
      f(static_cast<size_t>(i), cles, k);
    }
  }
};

// Tag counts per word, in order of first appearance.
struct comptes_mots {
  // The views point into the caller's strings, which must outlive these counts.
  std::unordered_map<std::string_view, uint32_t> numero;
  std::vector<std::string_view> mots;
  std::vector<std::vector<std::pair<uint16_t, uint32_t>>> tags;  // tag, count
  void ajoute(std::string_view mot, uint16_t tag, uint32_t n = 1) {
    auto [it, neuf] = numero.try_emplace(mot, static_cast<uint32_t>(mots.size()));
    if (neuf) {
      mots.push_back(mot);
      tags.emplace_back();
    }
    auto &v = tags[it->second];
    auto t = std::find_if(v.begin(), v.end(), [&](const std::pair<uint16_t, uint32_t> &x) { return x.first == tag; });
    if (t == v.end())
      v.emplace_back(tag, n);
    else
      t->second += n;
  }
};

// The lexicon of the counts of tout less those of moins (null: none) for the words tout
// holds fewer than garde_tout times, words whose count falls to 0 left out.
static lexique_vu fait_lexique_vu(const comptes_mots &tout, const comptes_mots *moins, uint32_t garde_tout) {
  lexique_vu lx;
  std::vector<uint64_t> cles;
  std::vector<uint32_t> debuts{0};
  std::vector<std::pair<uint16_t, uint32_t>> v;
  for (size_t w = 0; w < tout.mots.size(); w++) {
    v = tout.tags[w];
    uint32_t total = 0;
    for (auto [t, n] : v) total += n;
    // A learning sentence should not find in the lexicon the evidence it brought itself. With
    // garde_tout at 5, a word seen 3 times, 2 of them in this part, keeps a count of 1, and one
    // seen only in this part disappears like an unknown word. A word seen 5 times or more keeps
    // its full counts.
    if (moins != nullptr && total < garde_tout) {
      auto it = moins->numero.find(tout.mots[w]);
      if (it != moins->numero.end())
        for (auto [t, n] : moins->tags[it->second])
          for (auto &x : v)
            if (x.first == t) x.second -= n;
    }
    std::sort(v.begin(), v.end());
    size_t avant = lx.entrees.size();
    for (auto [t, n] : v)
      if (n > 0) lx.entrees.push_back({t, 0, n});
    // A word left without entries gets neither a key nor a bound, which keeps debuts exactly one
    // longer than cles.
    if (lx.entrees.size() == avant) continue;
    cles.push_back(cle_mot(tout.mots[w]));
    debuts.push_back(static_cast<uint32_t>(lx.entrees.size()));
  }
  lx.mots = table_plages::construit(cles, debuts);
  return lx;
}

}  // namespace

// Everything learnt from the learning sentences before any pass: tags, features, words.
struct lexique_perceptron {
  std::vector<std::string> tags;
  // The inverse of tags: tags[code_tag[x]] is x.
  std::unordered_map<std::string, uint16_t> code_tag;
  table_plages traits;                // key -> id (the range's start)
  std::vector<uint64_t> cles_traits;  // F, by id
  std::vector<uint64_t> cles_mots;
  // The tags of dictionary word i are tags_mots from debuts_mots[i] up to debuts_mots[i + 1].
  std::vector<uint32_t> debuts_mots;
  std::vector<uint16_t> tags_mots;
  table_plages mots;
  // The candidate tags of a word that the dictionary does not hold.
  std::vector<uint16_t> libres;
  lexique_vu lexique;              // of every learning sentence
  // The part is chosen by the position r in choisies, not by the sentence's own number, so
  // learning data must go through choisies in the order used to build the parts.
  std::vector<lexique_vu> plis;    // each without its part's sentences (version 2)
  // The lexicon the features of learning sentence r (of choisies) read.
  const lexique_vu *lexique_de(size_t r) const { return plis.empty() ? &lexique : &plis[r % plis.size()]; }
};

static lexique_perceptron fait_lexique(const std::vector<phrase_perceptron> &phrases, const std::vector<size_t> &choisies,
                                       const parametres_perceptron &p, const std::vector<phrase_perceptron> *lexique_seul,
                                       const lexique_vu &lemmes) {
  lexique_perceptron lx;
  compteur_cles comptes;
  struct vu {
    uint32_t n = 0;
    std::vector<std::pair<uint16_t, uint32_t>> tags;  // tag, count
  };
  std::unordered_map<std::string_view, vu> vus;
  // Keeps the words in order of first appearance, since walking the map would give no fixed order.
  std::vector<std::string_view> mots_ordre;
  traits_de_phrase tp;
  // The tags and the lexicons first: version 2's features read them.
  const bool v2 = p.reglage.version >= 2;
  const size_t nb_plis = v2 ? static_cast<size_t>(std::max(1, p.plis)) : 0;
  comptes_mots tous;
  std::vector<comptes_mots> par_pli(nb_plis);
  for (size_t r = 0; r < choisies.size(); r++) {
    const phrase_perceptron &ph = phrases[choisies[r]];
    for (size_t i = 0; i < ph.mots.size(); i++) {
      auto [it, nouveau] = lx.code_tag.try_emplace(ph.tags[i], static_cast<uint16_t>(lx.tags.size()));
      if (nouveau) lx.tags.push_back(ph.tags[i]);
      if (!v2) continue;
      tous.ajoute(ph.mots[i], it->second);
      par_pli[r % nb_plis].ajoute(ph.mots[i], it->second);
    }
  }
  // These sentences count in the whole lexicon, and in each part's too since no part holds them.
  // They bring no features, no dictionary words and no new tags: a token whose tag was not learnt
  // is passed over.
  if (v2 && lexique_seul != nullptr)
    for (const phrase_perceptron &ph : *lexique_seul)
      for (size_t i = 0; i < ph.mots.size(); i++) {
        auto it = lx.code_tag.find(ph.tags[i]);
        if (it != lx.code_tag.end()) tous.ajoute(ph.mots[i], it->second);
      }
  if (v2) {
    lx.lexique = fait_lexique_vu(tous, nullptr, 0);
    // With a single part, each lexicon would leave out all the learning sentences, so plis stays
    // empty and lexique_de falls back on the whole lexicon.
    if (nb_plis > 1)
      for (const comptes_mots &c : par_pli)
        lx.plis.push_back(fait_lexique_vu(tous, &c, static_cast<uint32_t>(std::max(0, p.seuil_plis))));
    if (p.reglage.familles & TRAIT_WORDNET) {
      lx.lexique.lemmes = lemmes.lemmes;
      lx.lexique.parts = lemmes.parts;
      for (lexique_vu &x : lx.plis) {
        x.lemmes = lemmes.lemmes;
        x.parts = lemmes.parts;
      }
    }
  }
  for (size_t r = 0; r < choisies.size(); r++) {
    const phrase_perceptron &ph = phrases[choisies[r]];
    // The lexicon is chosen as fait_donnees chooses it for learning sentences, so the keys counted
    // here are the ones it will look up.
    tp.pour_chaque_jeton(ph, p.reglage, lx.lexique_de(r), [&](size_t i, const uint64_t *cles, int k) {
      auto it = lx.code_tag.find(ph.tags[i]);
      for (int j = 0; j < k; j++) comptes.ajoute(cles[j]);
      auto [m, neuf] = vus.try_emplace(ph.mots[i]);
      if (neuf) mots_ordre.push_back(ph.mots[i]);
      m->second.n++;
      auto t = std::find_if(m->second.tags.begin(), m->second.tags.end(),
                            [&](const std::pair<uint16_t, uint32_t> &x) { return x.first == it->second; });
      if (t == m->second.tags.end())
        m->second.tags.emplace_back(it->second, 1);
      else
        t->second++;
    });
  }
  // Features kept, in order of first appearance.
  std::vector<std::pair<uint32_t, uint64_t>> gardees;
  // The slots come in hash order; putting the rank first in the pair lets the sort restore the
  // order of appearance. Ids are then given without gaps: if ranks 0, 3 and 7 are kept, they
  // become 0, 1 and 2.
  for (size_t s = 0; s < comptes.cles.size(); s++)
    if (comptes.cles[s] != 0 && comptes.comptes[s] >= static_cast<uint32_t>(p.seuil_traits))
      gardees.emplace_back(comptes.rangs[s], comptes.cles[s]);
  std::sort(gardees.begin(), gardees.end());
  for (auto &g : gardees) lx.cles_traits.push_back(g.second);
  // The bounds 0, 1, 2 and so on make each range one long, so the start of a range found is the
  // feature's id itself.
  std::vector<uint32_t> ids(lx.cles_traits.size() + 1);
  for (size_t f = 0; f < ids.size(); f++) ids[f] = static_cast<uint32_t>(f);
  lx.traits = table_plages::construit(lx.cles_traits, ids);
  lx.debuts_mots.push_back(0);
  std::vector<uint64_t> rares(lx.tags.size(), 0);
  uint64_t total_rares = 0;
  for (std::string_view m : mots_ordre) {
    vu &x = vus[m];
    // A word seen too seldom has not shown all its tags reliably, so it stays out of the
    // dictionary, and its tag counts help decide which tags unknown words may take.
    if (x.n < static_cast<uint32_t>(p.seuil_dico)) {
      for (auto &[t, n] : x.tags) rares[t] += n;
      total_rares += x.n;
      continue;
    }
    std::sort(x.tags.begin(), x.tags.end());
    lx.cles_mots.push_back(cle_mot(m));
    for (auto &[t, n] : x.tags) lx.tags_mots.push_back(t);
    lx.debuts_mots.push_back(static_cast<uint32_t>(lx.tags_mots.size()));
  }
  lx.mots = table_plages::construit(lx.cles_mots, lx.debuts_mots);
  // A tag is open to unknown words when it holds at least the share part_libres of the rare
  // tokens: with 0.25 and 40 of them, it needs 10. A share of 0 still leaves out tags that no rare
  // word had. With no rare token at all, every tag is open.
  for (size_t t = 0; t < lx.tags.size(); t++)
    if (total_rares == 0 || (rares[t] > 0 && static_cast<double>(rares[t]) >= p.part_libres * total_rares))
      lx.libres.push_back(static_cast<uint16_t>(t));
  return lx;
}

// The sentences choisies as feature ids under lx; a tag lx does not know counts as
// never right (its gold code is T). apprises: choisies are those lx was made from, each
// sentence's features read from its part's lexicon (else from the whole one).
static donnees_perceptron fait_donnees(const std::vector<phrase_perceptron> &phrases, const std::vector<size_t> &choisies,
                                       const lexique_perceptron &lx, const parametres_perceptron &p, bool apprises) {
  donnees_perceptron d;
  d.T = static_cast<int>(lx.tags.size());
  d.F = lx.cles_traits.size();
  // phrases and debuts both begin with 0 and gain one bound for each sentence or token, so item i
  // runs from entry i to entry i + 1.
  d.phrases.push_back(0);
  d.debuts.push_back(0);
  traits_de_phrase tp;
  for (size_t r = 0; r < choisies.size(); r++) {
    const phrase_perceptron &ph = phrases[choisies[r]];
    const lexique_vu *lv = apprises ? lx.lexique_de(r) : &lx.lexique;
    tp.pour_chaque_jeton(ph, p.reglage, lv, [&](size_t i, const uint64_t *cles, int k) {
      for (int j = 0; j < k; j++) {
        const case_table *f = lx.traits.cherche(cles[j]);
        // A feature that the lexicon did not keep is dropped here, so a token may end up with
        // fewer ids than keys, or none.
        if (f != nullptr) d.ids.push_back(f->debut);
      }
      d.debuts.push_back(static_cast<uint32_t>(d.ids.size()));
      auto t = lx.code_tag.find(ph.tags[i]);
      d.gold.push_back(t == lx.code_tag.end() ? static_cast<uint16_t>(d.T) : t->second);
      const case_table *e = lx.mots.cherche(cle_mot(ph.mots[i]));
      // The spans point into lx, which must stay alive and unchanged for as long as the data are
      // used.
      d.candidats.push_back(e == nullptr ? std::span<const uint16_t>(lx.libres)
                                         : std::span<const uint16_t>(&lx.tags_mots[e->debut], e->nombre));
    });
    d.phrases.push_back(static_cast<uint32_t>(d.gold.size()));
  }
  return d;
}

// Learns over d for passes passes; after each, rapport(pass, state) when given.
static void apprend(const donnees_perceptron &d, etat_perceptron &st, int passes, const parametres_perceptron &p,
                    const std::function<bool(int, const etat_perceptron &)> &rapport) {
  std::vector<uint32_t> ordre(d.phrases.size() - 1);
  for (size_t s = 0; s < ordre.size(); s++) ordre[s] = static_cast<uint32_t>(s);
  // The order and the random state both carry over from pass to pass, so each pass shuffles the
  // order of the previous one. A new call starts from p.graine again and repeats the same draws.
  uint64_t graine = p.graine;
  for (int k = 1; k <= passes; k++) {
    melange_ordre(ordre, &graine);
    passe_perceptron(d, st, ordre, std::max(1, p.lot), p.fils);
    if (rapport && !rapport(k, st)) break;
  }
}

static modele_perceptron fait_modele(const lexique_perceptron &lx, const etat_perceptron &st,
                                     const parametres_perceptron &p, resume_perceptron &resume) {
  modele_perceptron m;
  m.tags = lx.tags;
  m.tag_cadre = p.tag_cadre;
  m.debut = p.debut;
  m.fin = p.fin;
  const int T = st.T;
  std::vector<uint64_t> cles;
  std::vector<case_table> plages;
  for (size_t f = 0; f < st.F; f++) {
    size_t avant = m.poids.size();
    for (int t = 0; t < T; t++) {
      size_t x = f * T + t;
      // Comparing c * w with a finds a zero average without dividing.
      if (st.c * st.w[x] == st.a[x]) continue;  // an average of 0
      m.poids.push_back({static_cast<uint32_t>(t), static_cast<float>(st.moyenne(st.w[x], st.a[x]))});
    }
    size_t n = m.poids.size() - avant;
    // A feature whose averages are all 0 would add nothing to any score, so its key does not enter
    // the model.
    if (n == 0) continue;
    cles.push_back(lx.cles_traits[f]);
    resume.poids += n;
    // Pairs of tag and weight are kept when fewer than half of the tags have a weight. With 10
    // tags, 4 weights stay as pairs and 5 become a row.
    if (2 * n < static_cast<size_t>(T)) {
      plages.push_back({0, static_cast<uint32_t>(avant), static_cast<uint32_t>(n)});
      continue;
    }
    // A dense row instead: zeros where the average is 0.
    const size_t ligne = m.denses.size() / T;
    m.denses.resize(m.denses.size() + T, 0.0f);
    // The pairs were already appended to poids, so they are copied into the row first and cut off
    // afterwards. For a dense feature, the range's start is the number of the row, and
    // NOMBRE_DENSE in place of a count tells the two forms apart.
    for (size_t e = avant; e < m.poids.size(); e++) m.denses[ligne * T + m.poids[e].tag] = m.poids[e].poids;
    m.poids.resize(avant);
    plages.push_back({0, static_cast<uint32_t>(ligne), NOMBRE_DENSE});
  }
  resume.traits = cles.size();
  m.traits = table_plages::construit(cles, plages);
  m.transitions.resize(st.tw.size());
  for (size_t x = 0; x < st.tw.size(); x++) m.transitions[x] = static_cast<float>(st.moyenne(st.tw[x], st.ta[x]));
  m.mots = lx.mots;
  m.tags_mots = lx.tags_mots;
  m.libres = lx.libres;
  m.reglage = p.reglage;
  if (p.reglage.version >= 2) m.lexique = lx.lexique;
  resume.mots = lx.cles_mots.size();
  return m;
}

modele_perceptron entraine_perceptron(const std::vector<phrase_perceptron> &phrases, const std::vector<bool> &reservee,
                                      const parametres_perceptron &p, resume_perceptron &resume,
                                      const std::function<void(const std::string &)> &journal) {
  return entraine_perceptron(phrases, reservee, p, resume, nullptr, journal);
}

// The learning itself, the dictionary of lemmas read (p asks for TRAIT_WORDNET only with one).
static modele_perceptron entraine_perceptron(const std::vector<phrase_perceptron> &phrases,
                                             const std::vector<bool> &reservee, const parametres_perceptron &p,
                                             resume_perceptron &resume,
                                             const std::vector<phrase_perceptron> *lexique_seul,
                                             const lexique_vu &lemmes,
                                             const std::function<void(const std::string &)> &journal);

modele_perceptron entraine_perceptron(const std::vector<phrase_perceptron> &phrases, const std::vector<bool> &reservee,
                                      const parametres_perceptron &p, resume_perceptron &resume,
                                      const std::vector<phrase_perceptron> *lexique_seul,
                                      const std::function<void(const std::string &)> &journal) {
  // The learning adds to the counts and the list of accuracies, so they must start empty even when
  // the caller reuses the object.
  resume = resume_perceptron{};
  lexique_vu lemmes;
  parametres_perceptron q = p;  // without TRAIT_WORDNET when there is no dictionary
  if (p.reglage.version >= 2 && (p.reglage.familles & TRAIT_WORDNET)) {
    resume.wordnet = p.wordnet.empty() ? "no WordNet folder given" : lit_lemmes(p.wordnet, lemmes);
    // A dictionary that cannot be read does not stop the learning. The flag is cleared in q, whose
    // settings are also the ones copied into the model, so learning and decoding agree on the
    // features; resume.wordnet keeps the reason.
    if (!resume.wordnet.empty()) q.reglage.familles &= ~TRAIT_WORDNET;
    resume.lemmes = lemmes.parts.size();
  }
  return entraine_perceptron(phrases, reservee, q, resume, lexique_seul, lemmes, journal);
}

modele_perceptron entraine_perceptron(const std::vector<phrase_perceptron> &phrases, const std::vector<bool> &reservee,
                                      const parametres_perceptron &p, resume_perceptron &resume,
                                      const std::vector<phrase_perceptron> *lexique_seul, const lexique_vu &lemmes,
                                      const std::function<void(const std::string &)> &journal) {
  std::vector<size_t> toutes, apprises, reservees;
  // A sentence beyond the end of reservee counts as not held out, so an empty vector holds out
  // nothing.
  for (size_t s = 0; s < phrases.size(); s++) {
    toutes.push_back(s);
    resume.jetons += phrases[s].mots.size();
    (s < reservee.size() && reservee[s] ? reservees : apprises).push_back(s);
  }
  resume.phrases = phrases.size();
  resume.reservees = reservees.size();
  int passes = p.passes;
  // Nothing held out scores no pass: one pass, as the held-out passes would choose when
  // every accuracy is 0.
  if (passes <= 0 && reservees.empty()) {
    passes = 1;
    if (journal) journal("no held-out sentence to choose the passes by: 1 pass");
  }
  if (passes <= 0) {
    lexique_perceptron lx = fait_lexique(phrases, apprises, p, lexique_seul, lemmes);
    // The held-out sentences read the whole lexicon: they had no share in it, so there is nothing
    // of theirs to leave out.
    donnees_perceptron d = fait_donnees(phrases, apprises, lx, p, true), r = fait_donnees(phrases, reservees, lx, p, false);
    etat_perceptron st;
    st.initialise(d.T, d.F);
    // Starting below 0 lets the first pass be chosen even when its accuracy is 0.
    double meilleure = -1;
    apprend(d, st, p.passes_max, p, [&](int k, const etat_perceptron &e) {
      double a = r.gold.empty() ? 0 : static_cast<double>(evalue_perceptron(r, e, true, p.fils)) / r.gold.size();
      resume.precisions.push_back(a);
      if (journal) {
        char l[96];
        snprintf(l, sizeof l, "pass %d: held-out accuracy %.2f %%", k, 100 * a);
        journal(l);
      }
      // The comparison is strict, so among equal accuracies the earliest pass is kept.
      if (a > meilleure) {
        meilleure = a;
        passes = k;
      }
      // Stops once patience passes have gone by without a better one. With the best at pass 4 and
      // a patience of 3, passes 5 and 6 go on and pass 7 is the last.
      return k - passes < p.patience;
    });
  }
  // Nothing of the first learning is kept but the number of passes. The lexicon is made again too,
  // as the held-out sentences bring their own tags, words and features.
  lexique_perceptron lx = fait_lexique(phrases, toutes, p, lexique_seul, lemmes);
  donnees_perceptron d = fait_donnees(phrases, toutes, lx, p, true);
  etat_perceptron st;
  st.initialise(d.T, d.F);
  apprend(d, st, passes, p, [&](int k, const etat_perceptron &) {
    if (journal) journal("pass " + std::to_string(k) + " of " + std::to_string(passes) + " over every sentence");
    return true;
  });
  resume.passes = passes;
  modele_perceptron m = fait_modele(lx, st, p, resume);
  return m;
}

// The sentences of a corpus (numbered numeros) as the learner takes them, each flagged
// when held out.
static void phrases_du_corpus(const std::vector<phrase_apprise> &phrases, const std::vector<long> &numeros,
                              std::vector<phrase_perceptron> &ph, std::vector<bool> &reservee) {
  ph.assign(phrases.size(), {});
  reservee.assign(phrases.size(), false);
  for (size_t s = 0; s < phrases.size(); s++) {
    for (const jeton_appris &j : phrases[s]) {
      ph[s].mots.push_back(j.mot);
      ph[s].tags.push_back(j.tag);
    }
    // numeros runs alongside phrases and needs an entry for each sentence.
    reservee[s] = phrase_tenue(numeros[s]);
  }
}

modele_perceptron entraine_perceptron_corpus(const std::vector<phrase_apprise> &phrases,
                                            const std::vector<long> &numeros, const parametres_perceptron &p,
                                            resume_perceptron &resume,
                                            const std::function<void(const std::string &)> &journal) {
  std::vector<phrase_perceptron> ph;
  std::vector<bool> reservee;
  phrases_du_corpus(phrases, numeros, ph, reservee);
  return entraine_perceptron(ph, reservee, p, resume, journal);
}

modele_perceptron adapte_perceptron_corpus(const std::vector<phrase_apprise> &phrases, const std::vector<long> &numeros,
                                          const std::vector<std::vector<std::string>> &texte,
                                          const parametres_perceptron &p, resume_perceptron &resume,
                                          resume_adaptation &adapte,
                                          const std::function<void(const std::string &)> &journal) {
  std::vector<phrase_perceptron> ph;
  std::vector<bool> reservee;
  phrases_du_corpus(phrases, numeros, ph, reservee);
  return adapte_perceptron(ph, reservee, texte, p, resume, adapte, journal);
}

double precision_perceptron(const modele_perceptron &m, const std::vector<phrase_perceptron> &phrases) {
  espace_perceptron w;
  std::vector<std::string_view> mots;
  size_t n = 0, justes = 0;
  for (const phrase_perceptron &x : phrases) {
    mots.assign(x.mots.begin(), x.mots.end());
    const int *t = decode_perceptron(m, w, mots.data(), static_cast<int>(mots.size()));
    // Tags are compared by name, not by code, so a tag the model does not know simply counts as
    // wrong.
    for (size_t i = 0; i < mots.size(); i++) justes += m.tags[t[i]] == x.tags[i];
    n += mots.size();
  }
  return n == 0 ? 0.0 : static_cast<double>(justes) / static_cast<double>(n);
}

// The text's sentences tagged by m.
static std::vector<phrase_perceptron> etiquete_texte(const modele_perceptron &m,
                                                     const std::vector<std::vector<std::string>> &texte) {
  espace_perceptron w;
  std::vector<std::string_view> mots;
  std::vector<phrase_perceptron> r;
  for (const std::vector<std::string> &x : texte) {
    // Empty sentences are left out, so positions in the result need not match those in texte.
    if (x.empty()) continue;
    mots.assign(x.begin(), x.end());
    const int *t = decode_perceptron(m, w, mots.data(), static_cast<int>(mots.size()));
    phrase_perceptron ph;
    ph.mots = x;
    for (size_t i = 0; i < x.size(); i++) ph.tags.push_back(m.tags[t[i]]);
    r.push_back(std::move(ph));
  }
  return r;
}

// The model learnt from phrases (every one) for p.passes passes with the text tagged,
// used as a says.
static modele_perceptron avec_texte(const std::vector<phrase_perceptron> &phrases,
                                    const std::vector<phrase_perceptron> &etiquete, adaptation a,
                                    const parametres_perceptron &p, resume_perceptron &r) {
  // The empty vector holds nothing out, so p.passes is used as given when it is above 0. The
  // tagged text goes to the lexicon alone here, and its sentences are not learnt from.
  if (a == adaptation::lexique) return entraine_perceptron(phrases, {}, p, r, &etiquete, nullptr);
  std::vector<phrase_perceptron> toutes = phrases;
  if (a == adaptation::phrases) toutes.insert(toutes.end(), etiquete.begin(), etiquete.end());
  return entraine_perceptron(toutes, {}, p, r, nullptr, nullptr);
}

// Learns the ordinary model first, then three trial models without the held-out sentences: without
// the text, with its words and with its sentences. If one of the last two scores best, a final
// model is learnt from every sentence with the text used in that way; otherwise the ordinary model
// is returned.
modele_perceptron adapte_perceptron(const std::vector<phrase_perceptron> &phrases, const std::vector<bool> &reservee,
                                    const std::vector<std::vector<std::string>> &texte, const parametres_perceptron &p,
                                    resume_perceptron &resume, resume_adaptation &adapte,
                                    const std::function<void(const std::string &)> &journal) {
  adapte = resume_adaptation{};
  for (const std::vector<std::string> &x : texte) {
    adapte.phrases_texte += !x.empty();
    adapte.jetons_texte += x.size();
  }
  modele_perceptron tout = entraine_perceptron(phrases, reservee, p, resume, nullptr, journal);
  std::vector<phrase_perceptron> apprises, tenues;
  for (size_t s = 0; s < phrases.size(); s++) (s < reservee.size() && reservee[s] ? tenues : apprises).push_back(phrases[s]);
  // With no held-out sentence, nothing left to learn from or no text, there is nothing to compare,
  // and the choice stays at its default.
  if (tenues.empty() || apprises.empty() || adapte.phrases_texte == 0) return tout;
  parametres_perceptron q = p;
  // Fixing the number of passes makes the trials comparable and spares them a held-out part of
  // their own.
  q.passes = resume.passes;
  resume_perceptron r;
  const modele_perceptron sans = avec_texte(apprises, {}, adaptation::rien, q, r);
  // The text is tagged by the trial model, which has not learnt from the held-out sentences;
  // tagging it with tout would let their tags into the measure.
  const std::vector<phrase_perceptron> etiquete = etiquete_texte(sans, texte);
  adapte.sans = precision_perceptron(sans, tenues);
  adapte.lexique = precision_perceptron(avec_texte(apprises, etiquete, adaptation::lexique, q, r), tenues);
  adapte.phrases = precision_perceptron(avec_texte(apprises, etiquete, adaptation::phrases, q, r), tenues);
  if (journal) {
    char l[160];
    snprintf(l, sizeof l, "held-out accuracy without the text %.2f %%, with its words in the lexicon %.2f %%, "
             "with its sentences learnt from %.2f %%", 100 * adapte.sans, 100 * adapte.lexique, 100 * adapte.phrases);
    journal(l);
  }
  double meilleure = adapte.sans;
  // The text has to do strictly better to be used, and its sentences strictly better than its
  // words. Accuracies of 0.95, 0.96 and 0.96 choose the lexicon.
  if (adapte.lexique > meilleure) {
    meilleure = adapte.lexique;
    adapte.choisie = adaptation::lexique;
  }
  if (adapte.phrases > meilleure) adapte.choisie = adaptation::phrases;
  if (adapte.choisie == adaptation::rien) return tout;
  // Now that the choice is made, the text is tagged again by tout, which has learnt from every
  // sentence.
  modele_perceptron m = avec_texte(phrases, etiquete_texte(tout, texte), adapte.choisie, q, r);
  // The last learning held nothing out, so its own summary has no accuracies and no held-out
  // count; those of the first learning are carried over before it replaces resume.
  r.precisions = resume.precisions;
  r.reservees = resume.reservees;
  resume = r;
  return m;
}

std::string lit_lemmes(const std::string &dossier, lexique_vu &lx) {
  static const char *const PARTIES[4] = {"noun", "verb", "adj", "adv"};
  std::unordered_map<std::string, uint8_t> parts;
  std::vector<std::string> ordre;
  // The first four rounds read the index files and the last four the exception lists, each round
  // with its own bit. A word in both index.noun and verb.exc gets 1 + 32 = 33.
  for (int x = 0; x < 8; x++) {
    const bool exception = x >= 4;
    std::string chemin = dossier;
    chemin.append(exception ? "/" : "/index.").append(PARTIES[x % 4]).append(exception ? ".exc" : "");
    FILE *f = fopen(chemin.c_str(), "rb");
    if (f == nullptr) {
      // An exception list may be missing, but a missing index file ends the reading.
      if (exception) continue;
      return "cannot open " + chemin + ": " + strerror(errno);
    }
    char *ligne = nullptr;
    size_t capacite = 0;
    // getline enlarges the buffer as needed and reuses it for each line, so v is valid only until
    // the next turn; the word is copied into the map.
    for (ssize_t n; (n = getline(&ligne, &capacite, f)) > 0;) {
      std::string_view v(ligne, static_cast<size_t>(n));
      if (v[0] == ' ') continue;  // the licence's lines
      const std::string_view mot = v.substr(0, v.find_first_of(" \t\n"));
      // WordNet joins the words of a compound with underscores; such entries are left out.
      if (mot.empty() || mot.find('_') != std::string_view::npos) continue;
      auto [it, neuf] = parts.try_emplace(std::string(mot), 0);
      if (neuf) ordre.push_back(it->first);
      it->second |= static_cast<uint8_t>(1u << x);
    }
    free(ligne);
    fclose(f);
  }
  std::vector<uint64_t> cles;
  std::vector<uint32_t> debuts{0};
  // lx is first touched here, after all the files have been read, so a failure above leaves it as
  // it was.
  lx.parts.clear();
  for (const std::string &m : ordre) {
    cles.push_back(cle_mot(m));
    lx.parts.push_back(parts[m]);
    // Each word has exactly one byte in parts, so its range is one long and starts at the index of
    // that byte.
    debuts.push_back(static_cast<uint32_t>(lx.parts.size()));
  }
  lx.lemmes = table_plages::construit(cles, debuts);
  return "";
}
