// The hmm2 model against independent computations: the interpolation weights, the
// transitions and emissions recounted from a small hand-made corpus, the suffix guesser
// by brute-force counting, the decoder against enumeration of every tag sequence, and the
// model file's round trip and damage.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>

#include "entraine_hmm2.h"
#include "harness.h"

namespace {

// "word/TAG word/TAG ..." per sentence.
std::vector<phrase_apprise> corpus(const std::vector<std::string> &lignes) {
  std::vector<phrase_apprise> v;
  for (const std::string &l : lignes) {
    phrase_apprise p;
    size_t i = 0;
    while (i < l.size()) {
      size_t fin = l.find(' ', i);
      if (fin == std::string::npos) fin = l.size();
      std::string j = l.substr(i, fin - i);
      size_t barre = j.rfind('/');
      p.push_back({j.substr(0, barre), j.substr(barre + 1)});
      i = fin + 1;
    }
    v.push_back(p);
  }
  return v;
}

const std::vector<std::string> MINI = {
    "The/AT dog/NN barks/VBZ ./.",
    "A/AT cat/NN sleeps/VBZ ./.",
    "The/AT old/JJ dog/NN sleeps/VBZ quietly/RB ./.",
    "Dogs/NNS bark/VB loudly/RB ./.",
    "Walking/VBG dogs/NNS is/BEZ fun/NN ./.",
    "Smith/NP runs/VBZ 5/CD miles/NNS ./.",
    "The/AT walking/VBG stick/NN broke/VBD ./.",
    "It/PPS rained/VBD in/IN 1960/CD ./.",
    "The/AT happy/JJ cats/NNS ran/VBD quickly/RB ./.",
    "Jones/NP barks/VBZ ./.",
    "The/AT dog/NN ran/VBD ./.",
    "Quietly/RB the/AT cat/NN left/VBD ./.",
    "A/AT well-made/JJ old-fashioned/JJ toy/NN broke/VBD ./.",
};

// The framed tag sequences, tag names; the frame written "#".
std::vector<std::vector<std::string>> suites(const std::vector<phrase_apprise> &ph) {
  std::vector<std::vector<std::string>> v;
  for (const phrase_apprise &p : ph) {
    std::vector<std::string> s = {"#", "#"};
    for (const jeton_appris &j : p) s.push_back(j.tag);
    s.push_back("#");
    v.push_back(s);
  }
  return v;
}

struct appris {
  modele_en_memoire mm;
  resume_hmm2 r;
};

void apprend(const std::vector<phrase_apprise> &ph, const parametres_hmm2 &p, appris &a) {
  ASSERT_EQ(charge_en_memoire(entraine_hmm2(ph, p, a.r), a.mm), "");
}

std::string nom_tag(const modele_hmm2 &m, size_t t) { return t == m.nb_tags ? "#" : m.tags[t]; }

// The best of every tag sequence through the candidates, its score (in *score) summed in
// the decoder's order, the first one met on ties.
std::vector<uint32_t> par_enumeration(const modele_hmm2 &m, const std::vector<candidats> &cand, size_t longueur,
                                      double &meilleur) {
  const size_t S = m.nb_tags + 1;
  const double *trans = m.transitions.data();
  meilleur = -INFINITY;
  std::vector<uint32_t> argmax, cours(longueur);
  std::function<void(size_t, double)> parcourt = [&](size_t i, double score) {
    if (i == longueur) {
      uint32_t a = longueur >= 2 ? cours[longueur - 2] : m.nb_tags, b = cours[longueur - 1];
      double v = score + trans[(a * S + b) * S + m.nb_tags];
      if (v > meilleur) {
        meilleur = v;
        argmax = cours;
      }
      return;
    }
    for (size_t k = 0; k < cand[i].n; k++) {
      uint32_t z = i >= 2 ? cours[i - 2] : m.nb_tags, a = i >= 1 ? cours[i - 1] : m.nb_tags, b = cand[i].tags[k];
      cours[i] = b;
      parcourt(i + 1, (score + trans[(z * S + a) * S + b]) + cand[i].scores[k]);
    }
  };
  parcourt(0, 0.0);
  return argmax;
}

}  // namespace

// Interpolation weights and every transition, recounted by scanning the sentences.
TEST(Hmm2, InterpolationEtTransitions) {
  auto ph = corpus(MINI);
  appris a;
  apprend(ph, parametres_hmm2(), a);
  const modele_hmm2 &m = a.mm.modele;
  auto s = suites(ph);
  // Counts of n-grams ending at a predicted place (index >= 2), contexts likewise.
  auto compte = [&](std::vector<std::string> motif) {
    uint64_t n = 0;
    for (auto &q : s)
      for (size_t i = 2; i < q.size(); i++) {
        bool ok = true;
        for (size_t k = 0; k < motif.size(); k++)
          if (q[i - motif.size() + 1 + k] != motif[k]) ok = false;
        n += ok;
      }
    return n;
  };
  auto contexte = [&](std::vector<std::string> motif) {  // places that follow the motif
    uint64_t n = 0;
    for (auto &q : s)
      for (size_t i = 2; i < q.size(); i++) {
        bool ok = true;
        for (size_t k = 0; k < motif.size(); k++)
          if (q[i - motif.size() + k] != motif[k]) ok = false;
        n += ok;
      }
    return n;
  };
  uint64_t places = compte({});
  size_t S = m.nb_tags + 1;
  uint64_t poids[3] = {0, 0, 0};
  auto rapport = [](uint64_t a, uint64_t b) { return b > 1 ? double(a - 1) / double(b - 1) : 0.0; };
  for (size_t x = 0; x < S; x++)
    for (size_t y = 0; y < S; y++)
      for (size_t z = 0; z < S; z++) {
        std::string A = nom_tag(m, x), B = nom_tag(m, y), C = nom_tag(m, z);
        uint64_t f = compte({A, B, C});
        if (f == 0) continue;
        double c3 = rapport(f, contexte({A, B})), c2 = rapport(compte({B, C}), contexte({B})),
               c1 = rapport(compte({C}), places);
        int k = c3 >= c2 && c3 >= c1 ? 2 : c2 >= c1 ? 1 : 0;
        poids[k] += f;
      }
  double total = double(poids[0] + poids[1] + poids[2]), l[3];
  for (int k = 0; k < 3; k++) {
    l[k] = double(poids[k]) / total;
    EXPECT_EQ(m.lambdas[k], l[k]) << k;
  }
  EXPECT_GT(l[2], 0.0);
  for (size_t x = 0; x < S; x++)
    for (size_t y = 0; y < S; y++)
      for (size_t z = 0; z < S; z++) {
        std::string A = nom_tag(m, x), B = nom_tag(m, y), C = nom_tag(m, z);
        double p1 = double(compte({C})) / double(places);
        uint64_t c1 = contexte({B}), c2 = contexte({A, B});
        double p2 = c1 ? double(compte({B, C})) / double(c1) : 0.0;
        double p3 = c2 ? double(compte({A, B, C})) / double(c2) : 0.0;
        EXPECT_EQ(m.transitions[(x * S + y) * S + z], std::log(l[0] * p1 + l[1] * p2 + l[2] * p3))
            << A << " " << B << " " << C;
      }
  // The frame is never predicted inside a sentence by the counts: P(# | #, #) has no
  // trigram term; and the lexicon's emissions are f(w,t) / f(t).
  std::map<std::string, uint64_t> par_tag;
  std::map<std::pair<std::string, std::string>, uint64_t> paires;
  for (auto &p : ph)
    for (auto &j : p) {
      par_tag[j.tag]++;
      paires[{j.mot, j.tag}]++;
    }
  size_t entrees = 0;
  for (uint32_t w = 0; w < m.mots.taille(); w++)
    for (uint32_t k = m.emis_debuts[w]; k < m.emis_debuts[w + 1]; k++) {
      std::string mot(m.mots.mot(w)), tag = m.tags[m.emis_tags[k]];
      EXPECT_EQ(m.emis_logp[k], std::log(double(paires[{mot, tag}]) / double(par_tag[tag]))) << mot << " " << tag;
      entrees++;
    }
  EXPECT_EQ(entrees, paires.size());
}

// The shape a word holding a digit is guessed from: '^', then each run of digits as "0".
std::string forme_main(const std::string &w) { return "^" + std::regex_replace(w, std::regex("[0-9]+"), "0"); }

TEST(Hmm2, FormeDesChiffres) {
  parametres_hmm2 p, brut;
  brut.forme_chiffres = false;
  std::string tampon;
  for (auto [w, attendu] : std::vector<std::pair<std::string, std::string>>{
           {"$1,250,000", "^$0,0,0"}, {"1960's", "^0's"}, {"B-47", "^B-0"}, {"7", "^0"}, {"3.5%", "^0.0%"}}) {
    EXPECT_EQ(forme_devinette(w, CHIFFRE, p, tampon), attendu);
    EXPECT_EQ(forme_main(w), attendu);
    EXPECT_EQ(forme_devinette(w, CHIFFRE, brut, tampon), w);
  }
  for (classe_mot c : {MINUSCULE, MAJUSCULE, INITIALE, SIGNE, TRAIT}) EXPECT_EQ(forme_devinette("well-made", c, p, tampon), "well-made");
}

// The guesser's distribution, recomputed by counting the rare-word tokens of each suffix
// (of each word's shape in the digit class).
TEST(Hmm2, SuffixesParAbstractionSuccessive) {
  auto ph = corpus(MINI);
  for (bool initiale : {true, false})
    for (uint32_t seuil : {1u, 2u}) {
      parametres_hmm2 p;
      p.seuil_rares = seuil;
      p.initiale_a_part = initiale;
      p.trait_a_part = !initiale;
      p.forme_chiffres = seuil == 1;
      p.longueur_suffixe = 4;
      appris a;
      apprend(ph, p, a);
      const modele_hmm2 &m = a.mm.modele;
      size_t n = m.nb_tags;
      std::map<std::string, uint64_t> freq, par_tag;
      uint64_t jetons = 0;
      for (auto &q : ph)
        for (auto &j : q) {
          freq[j.mot]++;
          par_tag[j.tag]++;
          jetons++;
        }
      auto id_tag = [&](const std::string &t) { return size_t(std::find(m.tags.begin(), m.tags.end(), t) - m.tags.begin()); };
      // Rare tokens of a class, with their word; the class read from the word by hand.
      auto classe_main = [&](const std::string &w, bool premier) {
        if (w.find_first_of("0123456789") != std::string::npos) return CHIFFRE;
        if (isupper(static_cast<unsigned char>(w[0]))) return premier && initiale ? INITIALE : MAJUSCULE;
        if (w.find_first_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos) return SIGNE;
        return w.find('-') != std::string::npos && p.trait_a_part ? TRAIT : MINUSCULE;
      };
      // The bytes whose suffixes are counted.
      auto cle_main = [&](const std::string &w, classe_mot c) {
        return c == CHIFFRE && p.forme_chiffres ? forme_main(w) : w;
      };
      // "talking" and "fun" know every suffix up to the longest the guesser takes (4 bytes, or
      // the whole word); "0" and "x0" hold the digit 0 only.
      for (std::string mot : {"dogging", "Xyzzy", "rocks", "1961", "$42", "Walks", "zzz", "!?", "well-known", "all-out",
                              "talking", "fun", "0", "x0", "-00-"})
        for (bool premier : {true, false}) {
          classe_mot c = classe_main(mot, premier);
          std::string w = cle_main(mot, c);
          ASSERT_EQ(classe_de(mot, premier, p), c) << mot;
          std::vector<double> base(n, 0.0);
          uint64_t total_classe = 0;
          for (auto &q : ph)
            for (size_t i = 0; i < q.size(); i++)
              if (freq[q[i].mot] <= seuil && classe_main(q[i].mot, i == 0) == c) total_classe++;
          for (size_t t = 0; t < n; t++) {
            uint64_t k = 0;
            for (auto &q : ph)
              for (size_t i = 0; i < q.size(); i++)
                if (freq[q[i].mot] <= seuil && classe_main(q[i].mot, i == 0) == c && q[i].tag == m.tags[t]) k++;
            base[t] = total_classe ? double(k) / double(total_classe) : double(par_tag[m.tags[t]]) / double(jetons);
          }
          double somme = 0.0, carres = 0.0;
          for (double x : base) somme += x;
          for (double x : base) carres += (x - somme / double(n)) * (x - somme / double(n));
          double theta = std::sqrt(carres / double(n - 1)) * p.facteur_theta;
          std::vector<double> attendu = base;
          for (size_t l = 1; l <= std::min<size_t>(4, w.size()); l++) {
            std::string suf = w.substr(w.size() - l);
            std::vector<uint64_t> k(n, 0);
            uint64_t tot = 0;
            for (auto &q : ph)
              for (size_t i = 0; i < q.size(); i++) {
                if (freq[q[i].mot] > seuil || classe_main(q[i].mot, i == 0) != c) continue;
                std::string x = cle_main(q[i].mot, c);
                if (x.size() >= l && x.substr(x.size() - l) == suf) {
                  k[id_tag(q[i].tag)]++;
                  tot++;
                }
              }
            if (tot == 0) break;
            for (size_t t = 0; t < n; t++) attendu[t] = (double(k[t]) / double(tot) + theta * attendu[t]) / (1.0 + theta);
          }
          std::vector<double> obtenu;
          devine(m, mot, c, obtenu);
          ASSERT_EQ(obtenu.size(), n);
          for (size_t t = 0; t < n; t++) EXPECT_EQ(obtenu[t], attendu[t]) << mot << " " << m.tags[t];
        }
    }
}

// An unknown word's distribution: a hyphenated word mixes in its last element's tags
// P(tag | e) recounted from the corpus, a sentence's first capitalised word its
// lowercase form's distribution; the candidates score the mixture.
TEST(Hmm2, MelangesDesInconnus) {
  std::vector<std::string> lignes = MINI;
  lignes.push_back("They/PPSS walk/VB home/NR ./.");
  lignes.push_back("A/AT long/JJ walk/NN helps/VBZ ./.");
  lignes.push_back("Dogs/NNS walk/VB ./.");
  auto ph = corpus(lignes);
  std::map<std::string, uint64_t> par_tag;
  std::map<std::pair<std::string, std::string>, uint64_t> paires;
  uint64_t jetons = 0;
  for (auto &q : ph)
    for (auto &j : q) {
      par_tag[j.tag]++;
      paires[{j.mot, j.tag}]++;
      jetons++;
    }
  for (auto [pm, pe] : std::vector<std::pair<double, double>>{{0.5, 0.25}, {0.0, 0.0}, {1.0, 0.7}}) {
    parametres_hmm2 p;
    p.poids_minuscule = pm;
    p.poids_element = pe;
    appris a;
    apprend(ph, p, a);
    const modele_hmm2 &m = a.mm.modele;
    ASSERT_EQ(m.parametres.poids_minuscule, pm);
    ASSERT_EQ(m.parametres.poids_element, pe);
    const size_t n = m.nb_tags;
    // P(tag | e) from the counts, summed in tag order.
    auto element = [&](const std::string &e) {
      std::vector<double> v(n, 0.0);
      double total = 0.0;
      for (size_t t = 0; t < n; t++)
        if (uint64_t k = paires[{e, m.tags[t]}]) {
          v[t] = std::exp(std::log(double(k) / double(par_tag[m.tags[t]])) + std::log(double(par_tag[m.tags[t]]) / double(jetons)));
          total += v[t];
        }
      for (double &x : v) x /= total;
      return v;
    };
    auto melange = [&](std::vector<double> x, const std::vector<double> &y, double poids) {
      for (size_t t = 0; t < n; t++) x[t] = (1.0 - poids) * x[t] + poids * y[t];
      return x;
    };
    auto seul = [&](const std::string &w, bool premier) {
      std::vector<double> v;
      devine(m, w, classe_de(w, premier, m.parametres), v);
      return v;
    };
    std::vector<double> marche = element("walk"), chien = element("dog");
    EXPECT_EQ(chien[size_t(std::find(m.tags.begin(), m.tags.end(), "NN") - m.tags.begin())], 1.0);
    struct cas {
      std::string w;
      bool premier;
      std::vector<double> attendu;
    };
    for (const cas &k : std::vector<cas>{
             {"sun-walk", false, melange(seul("sun-walk", false), marche, pe)},
             {"toy-dog", true, melange(seul("toy-dog", true), chien, pe)},
             {"toy-cat-x", false, seul("toy-cat-x", false)},   // "x" unknown
             {"walk-", false, seul("walk-", false)},            // no element
             {"Sun-walk", false, seul("Sun-walk", false)},      // not TRAIT, not first
             {"Xyzzy", false, seul("Xyzzy", false)},
             {"Xyzzy", true, melange(seul("Xyzzy", true), seul("xyzzy", false), pm)},
             {"Sun-walk", true, melange(seul("Sun-walk", true), melange(seul("sun-walk", false), marche, pe), pm)},
             {"1961", true, seul("1961", true)}}) {
      std::vector<double> obtenu, q;
      distribution_inconnu(m, k.w, k.premier, obtenu, q);
      ASSERT_EQ(obtenu.size(), n);
      for (size_t t = 0; t < n; t++) EXPECT_EQ(obtenu[t], k.attendu[t]) << k.w << " " << k.premier << " " << m.tags[t];
      espace_hmm2 e;
      candidats c;
      candidats_de(m, k.w, k.premier, 0.0, e, c);
      size_t j = 0;
      for (size_t t = 0; t < n; t++)
        if (k.attendu[t] > 0.0) {
          ASSERT_LT(j, c.n);
          EXPECT_EQ(c.tags[j], t);
          EXPECT_EQ(c.scores[j], std::log(k.attendu[t]) - m.log_prior[t]) << k.w << " " << m.tags[t];
          j++;
        }
      EXPECT_EQ(j, c.n);
    }
  }
}

// The decoder, unpruned, against every tag sequence of small random models.
TEST(Hmm2, DecodeurContreEnumeration) {
  std::mt19937_64 g(12345);
  std::uniform_real_distribution<double> u(0.01, 1.0);
  for (int essai = 0; essai < 300; essai++) {
    size_t n = 1 + g() % 4, S = n + 1;
    std::vector<double> trans(S * S * S);
    for (double &x : trans) x = std::log(u(g));
    modele_hmm2 m;
    m.nb_tags = static_cast<uint32_t>(n);
    m.transitions = trans;
    size_t longueur = 1 + g() % 5;
    espace_hmm2 e;
    e.cand.resize(longueur);
    for (size_t i = 0; i < longueur; i++) {
      for (uint32_t t = 0; t < n; t++)
        if (g() % 3 != 0 || (t + 1 == n && e.cand[i].tags_propres.empty())) {
          e.cand[i].tags_propres.push_back(t);
          e.cand[i].scores_propres.push_back(std::log(u(g)));
        }
      e.cand[i].propres();
    }
    double meilleur;
    std::vector<uint32_t> argmax = par_enumeration(m, e.cand, longueur, meilleur);
    const uint32_t *r = decode_candidats(m, longueur, 0.0, e);
    EXPECT_EQ(std::vector<uint32_t>(r, r + longueur), argmax) << "trial " << essai;
    // A beam never finds a better path, and a wide one finds the same.
    std::vector<uint32_t> large(r, r + longueur);
    r = decode_candidats(m, longueur, 1e300, e);
    EXPECT_EQ(std::vector<uint32_t>(r, r + longueur), large);
  }
}

// Transitions of probability 0 (an interpolation weight of 0 gives them): a word that
// no transition reaches, and the end, are scored by the paths before them and their
// emissions alone; with none at all, each word takes its best emission. Some -inf
// transitions among finite ones: the decoder keeps to the paths of finite score, which
// enumeration finds, and its tags are always among the candidates.
TEST(Hmm2, TransitionsImpossibles) {
  std::mt19937_64 g(7);
  std::uniform_real_distribution<double> u(0.01, 1.0);
  for (int essai = 0; essai < 200; essai++) {
    size_t n = 2 + g() % 3, S = n + 1, longueur = 1 + g() % 5;
    bool aucune = essai % 2 == 0;
    std::vector<double> trans(S * S * S);
    for (double &x : trans) x = aucune || g() % 4 == 0 ? -INFINITY : std::log(u(g));
    modele_hmm2 m;
    m.nb_tags = static_cast<uint32_t>(n);
    m.transitions = trans;
    espace_hmm2 e;
    e.cand.resize(longueur);
    std::vector<uint32_t> meilleurs;
    for (auto &c : e.cand) {
      double best = -INFINITY;
      uint32_t arg = 0;
      for (uint32_t t = 0; t < n; t++) {
        c.tags_propres.push_back(t);
        c.scores_propres.push_back(std::log(u(g)));
        if (c.scores_propres.back() > best) {
          best = c.scores_propres.back();
          arg = t;
        }
      }
      c.propres();
      meilleurs.push_back(arg);
    }
    for (double faisceau : {0.0, 1000.0}) {
      const uint32_t *r = decode_candidats(m, longueur, faisceau, e);
      for (size_t i = 0; i < longueur; i++) ASSERT_LT(r[i], n);
      double score;
      std::vector<uint32_t> attendu = par_enumeration(m, e.cand, longueur, score);
      std::vector<uint32_t> obtenu(r, r + longueur);
      if (aucune) {
        EXPECT_EQ(obtenu, meilleurs) << essai;
      } else if (score != -INFINITY && faisceau == 0.0) {
        EXPECT_EQ(obtenu, attendu) << essai;
      }
    }
  }
}

// Ties: the first candidate wins, both inside the sentence and at its end.
TEST(Hmm2, RegleDesEgalites) {
  std::vector<double> trans(27, std::log(0.5));
  modele_hmm2 m;
  m.nb_tags = 2;
  m.transitions = trans;
  espace_hmm2 e;
  e.cand.resize(3);
  for (auto &c : e.cand) {
    c.tags_propres = {0, 1};
    c.scores_propres = {-1.0, -1.0};
    c.propres();
  }
  const uint32_t *r = decode_candidats(m, 3, 0.0, e);
  EXPECT_EQ(std::vector<uint32_t>(r, r + 3), (std::vector<uint32_t>{0, 0, 0}));
  e.cand[1].tags_propres = {1};
  e.cand[1].scores_propres = {-1.0};
  e.cand[1].propres();
  r = decode_candidats(m, 3, 1000.0, e);
  EXPECT_EQ(std::vector<uint32_t>(r, r + 3), (std::vector<uint32_t>{0, 1, 0}));
}

// Candidates: a known word keeps its lexicon tags, a capitalised word falls back on its
// lowercase form (a sentence's first word only, or any), an unknown word its guesses;
// never the frame.
TEST(Hmm2, Candidats) {
  auto ph = corpus(MINI);
  appris a;
  apprend(ph, parametres_hmm2(), a);
  const modele_hmm2 &m = a.mm.modele;
  espace_hmm2 e;
  candidats c;
  auto noms = [&](const candidats &x) {
    std::vector<std::string> v;
    for (size_t k = 0; k < x.n; k++) v.push_back(m.tags[x.tags[k]]);
    return v;
  };
  candidats_de(m, "dog", false, 0.0, e, c);
  EXPECT_EQ(noms(c), std::vector<std::string>{"NN"});
  candidats_de(m, "Dog", true, 0.0, e, c);
  EXPECT_EQ(noms(c), std::vector<std::string>{"NN"});
  candidats_de(m, "Walking", false, 0.0, e, c);  // known as it is
  EXPECT_EQ(noms(c), std::vector<std::string>{"VBG"});
  candidats_de(m, "Dog", false, 0.0, e, c);  // not first: the lowercase form still
  EXPECT_EQ(noms(c), std::vector<std::string>{"NN"});
  parametres_hmm2 premiers;
  premiers.minuscule_partout = false;
  appris b;
  apprend(ph, premiers, b);
  candidats_de(b.mm.modele, "Dog", false, 0.0, e, c);  // not first: a guess
  EXPECT_GT(c.n, 1u);
  candidats_de(b.mm.modele, "Dog", true, 0.0, e, c);
  EXPECT_EQ(c.n, 1u);
  std::vector<double> p;
  for (std::string w : {"unseen", "Unseen", "1999", "%%"}) {
    candidats_de(m, w, false, 0.0, e, c);
    devine(m, w, classe_de(w, false, m.parametres), p);
    size_t positifs = 0;
    for (size_t t = 0; t < p.size(); t++) positifs += p[t] > 0;
    EXPECT_EQ(c.n, positifs) << w;
    for (size_t k = 0; k < c.n; k++) {
      EXPECT_LT(c.tags[k], m.nb_tags);
      EXPECT_EQ(c.scores[k], std::log(p[c.tags[k]]) - m.log_prior[c.tags[k]]);
    }
    // A cut keeps the tags guessed at least that share of the best.
    candidats_de(m, w, false, 0.5, e, c);
    double best = *std::max_element(p.begin(), p.end());
    for (size_t k = 0; k < c.n; k++) EXPECT_GE(p[c.tags[k]], best * 0.5);
  }
}

// Written, loaded from the file: the same tags as the model in memory; every section
// missing or resized is refused with a message naming the file.
TEST(Hmm2, FichierAllerRetourEtDommages) {
  auto ph = corpus(MINI);
  resume_hmm2 r;
  std::vector<section_modele> sections = entraine_hmm2(ph, parametres_hmm2(), r);
  dossier_run d;
  std::string chemin = d.racine + "/mini.hmm2";
  ASSERT_EQ(ecrit_fichier_modele(chemin, "hmm2", sections), "");
  fichier_modele f;
  ASSERT_EQ(charge_fichier_modele(chemin, f), "");
  modele_hmm2 m;
  ASSERT_EQ(lit_modele_hmm2(f, m), "");
  modele_en_memoire mm;
  ASSERT_EQ(charge_en_memoire(sections, mm), "");
  espace_hmm2 e1, e2;
  for (const std::vector<std::string_view> &phrase : std::vector<std::vector<std::string_view>>{
           {"The", "dog", "barks", "."}, {"Unseen", "words", "walked", "oddly", "."}, {"1961"}, {"Smith", "ran"}}) {
    const uint32_t *a = decode_hmm2(m, phrase.data(), phrase.size(), e1);
    const uint32_t *b = decode_hmm2(mm.modele, phrase.data(), phrase.size(), e2);
    for (size_t i = 0; i < phrase.size(); i++) {
      EXPECT_EQ(a[i], b[i]);
      EXPECT_LT(a[i], m.nb_tags);
    }
  }
  EXPECT_EQ(m.tags[decode_hmm2(m, std::vector<std::string_view>{"The", "dog", "barks", "."}.data(), 4, e1)[1]], "NN");
  // A model of another kind.
  ASSERT_EQ(ecrit_fichier_modele(chemin, "perceptron", sections), "");
  ASSERT_EQ(charge_fichier_modele(chemin, f), "");
  EXPECT_EQ(lit_modele_hmm2(f, m), chemin + ": a model of kind \"perceptron\", not hmm2");
  for (size_t i = 0; i < sections.size(); i++)
    for (int facon = 0; facon < 3; facon++) {
      std::vector<section_modele> abimees = sections;
      if (facon == 0)
        abimees.erase(abimees.begin() + long(i));
      else if (facon == 1)
        abimees[i].octets.resize(abimees[i].octets.size() + 8, '\x7f');
      else if (!abimees[i].octets.empty())
        abimees[i].octets.resize(abimees[i].octets.size() - 1);
      else
        continue;
      ASSERT_EQ(ecrit_fichier_modele(chemin, "hmm2", abimees), "");
      ASSERT_EQ(charge_fichier_modele(chemin, f), "");
      std::string e = lit_modele_hmm2(f, m);
      EXPECT_EQ(e.rfind(chemin + ": damaged hmm2 model: ", 0), 0u) << sections[i].nom << " " << facon << ": " << e;
      EXPECT_TRUE(m.tags.empty());
    }
  // A file written before the digit shapes and the mixtures: they are off.
  {
    std::vector<section_modele> ancien = sections;
    for (auto &s : ancien)
      if (s.nom == "parametres") s.octets.resize(72);
    ASSERT_EQ(ecrit_fichier_modele(chemin, "hmm2", ancien), "");
    ASSERT_EQ(charge_fichier_modele(chemin, f), "");
    ASSERT_EQ(lit_modele_hmm2(f, m), "");
    EXPECT_FALSE(m.parametres.forme_chiffres);
    EXPECT_EQ(m.parametres.poids_minuscule, 0.0);
    EXPECT_EQ(m.parametres.poids_element, 0.0);
    ASSERT_EQ(lit_modele_hmm2(mm.fichier, m), "");
    EXPECT_TRUE(m.parametres.forme_chiffres);
    EXPECT_EQ(m.parametres.poids_minuscule, parametres_hmm2().poids_minuscule);
    EXPECT_EQ(m.parametres.poids_element, parametres_hmm2().poids_element);
  }
  // Values out of range inside a well-formed section.
  auto remplace = [&](const std::string &nom, size_t pos, const std::string &octets) {
    std::vector<section_modele> v = sections;
    for (auto &s : v)
      if (s.nom == nom) s.octets.replace(pos, octets.size(), octets);
    return v;
  };
  uint32_t grand = 1000000;
  double positif = 0.5, deux = 2.0;
  std::string g(reinterpret_cast<char *>(&grand), 4), pp(reinterpret_cast<char *>(&positif), 8),
      p2(reinterpret_cast<char *>(&deux), 8);
  for (auto &[nom, v] : std::vector<std::pair<std::string, std::vector<section_modele>>>{
           {"emis.tags", remplace("emis.tags", 0, g)},
           {"suf.tags", remplace("suf.tags", 0, g)},
           {"transitions", remplace("transitions", 8, pp)},
           {"emis.logp", remplace("emis.logp", 0, pp)},
           {"mots.cases", remplace("mots.cases", 0, g)},
           {"suf.totaux", remplace("suf.totaux", 0, g)},
           {"parametres", remplace("parametres", 0, g)},
           {"poids_minuscule", remplace("parametres", 76, p2)},
           {"poids_element", remplace("parametres", 84, p2)}}) {
    ASSERT_EQ(ecrit_fichier_modele(chemin, "hmm2", v), "");
    ASSERT_EQ(charge_fichier_modele(chemin, f), "");
    std::string e = lit_modele_hmm2(f, m);
    EXPECT_EQ(e.rfind(chemin + ": damaged hmm2 model: ", 0), 0u) << nom << ": " << e;
  }
  // The lexicon's first word without a tag: the decoder would have no candidate for it.
  const uint32_t zero = 0;
  ASSERT_EQ(ecrit_fichier_modele(chemin, "hmm2", remplace("emis.debuts", 4, std::string(reinterpret_cast<const char *>(&zero), 4))), "");
  ASSERT_EQ(charge_fichier_modele(chemin, f), "");
  EXPECT_EQ(lit_modele_hmm2(f, m), chemin + ": damaged hmm2 model: a lexicon word without a tag");
}
