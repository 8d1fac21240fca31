// The forward-backward marginals of a first-order chain and the n best tags, against
// independent computations: every tag sequence enumerated, a plain unscaled recursion,
// and a log-space one for sentences too long for plain doubles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "enumeration.h"
#include "marginales.h"
#include "modele_comptes.h"

namespace {

// A small model with its sentence: pi, trans (N rows of N), T rows of emissions (an
// empty row stands for null: the token emits 1.0 everywhere).
struct chaine {
  int N = 0, T = 0;
  std::vector<double> pi;
  std::vector<std::vector<double>> trans, lignes;
  std::vector<const double *> rangs_trans() const {
    std::vector<const double *> r;
    for (const auto &l : trans) r.push_back(l.data());
    return r;
  }
  std::vector<const double *> rangs_lignes() const {
    std::vector<const double *> r;
    for (const auto &l : lignes) r.push_back(l.empty() ? nullptr : l.data());
    return r;
  }
  double b(int t, int j) const { return lignes[t].empty() ? 1.0 : lignes[t][j]; }
};

// Values in tenths with a share of zeros; a row of emissions is null one time in six.
chaine tire(std::mt19937 &g, int N, int T, double part_zeros) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::uniform_int_distribution<int> dixiemes(1, 9);
  auto valeur = [&]() { return u(g) < part_zeros ? 0.0 : dixiemes(g) / 10.0; };
  chaine c;
  c.N = N;
  c.T = T;
  for (int i = 0; i < N; i++) c.pi.push_back(valeur());
  c.trans.assign(N, std::vector<double>(N));
  for (auto &l : c.trans)
    for (double &x : l) x = valeur();
  for (int t = 0; t < T; t++) {
    std::vector<double> l;
    if (u(g) >= 1.0 / 6) {
      for (int j = 0; j < N; j++) l.push_back(valeur());
      // A row with no positive value is the null row, as the emission rows come.
      if (std::all_of(l.begin(), l.end(), [](double x) { return x == 0.0; })) l.clear();
    }
    c.lignes.push_back(l);
  }
  return c;
}

// Every tag sequence enumerated (enumeration.h).
std::vector<std::vector<double>> par_enumeration(const chaine &c) {
  std::vector<const double *> tr = c.rangs_trans(), li = c.rangs_lignes();
  return marginales_par_enumeration(c.pi.data(), tr.data(), li.data(), c.T, c.N);
}

// The stated recursion in plain doubles, no rescaling: equal bit for bit to the
// rescaled one while nothing underflows, since a power of two changes no rounding.
std::vector<std::vector<double>> par_recursion(const chaine &c) {
  int N = c.N, T = c.T;
  std::vector<std::vector<double>> a(T, std::vector<double>(N)), be(T, std::vector<double>(N, 1.0));
  std::vector<bool> rompu(T, false);
  bool positif = false;
  for (int j = 0; j < N; j++) {
    a[0][j] = c.pi[j] * c.b(0, j);
    positif = positif || a[0][j] > 0;
  }
  if (!positif)
    for (int j = 0; j < N; j++) a[0][j] = c.b(0, j);
  for (int t = 1; t < T; t++) {
    positif = false;
    for (int j = 0; j < N; j++) {
      double s = 0;
      for (int i = 0; i < N; i++) s += a[t - 1][i] * c.trans[i][j];
      a[t][j] = c.b(t, j) * s;
      positif = positif || a[t][j] > 0;
    }
    if (!positif) {
      rompu[t] = true;
      double s = 0;
      for (int i = 0; i < N; i++) s += a[t - 1][i];
      for (int j = 0; j < N; j++) a[t][j] = c.b(t, j) * s;
    }
  }
  for (int t = T - 2; t >= 0; t--)
    for (int i = 0; i < N; i++) {
      double s = 0;
      for (int j = 0; j < N; j++) s += (rompu[t + 1] ? 1.0 : c.trans[i][j]) * (c.b(t + 1, j) * be[t + 1][j]);
      be[t][i] = s;
    }
  std::vector<std::vector<double>> g(T, std::vector<double>(N));
  for (int t = 0; t < T; t++) {
    double z = 0;
    for (int i = 0; i < N; i++) z += a[t][i] * be[t][i];
    for (int i = 0; i < N; i++) g[t][i] = a[t][i] * be[t][i] / z;
  }
  return g;
}

// The same in log space, for long sentences.
std::vector<std::vector<double>> en_logs(const chaine &c) {
  const double moins_inf = -std::numeric_limits<double>::infinity();
  int N = c.N, T = c.T;
  auto ln = [](double x) { return x > 0 ? std::log(x) : -std::numeric_limits<double>::infinity(); };
  auto somme = [&](const std::vector<double> &v) {
    double m = *std::max_element(v.begin(), v.end());
    if (m == moins_inf) return m;
    double s = 0;
    for (double x : v) s += std::exp(x - m);
    return m + std::log(s);
  };
  std::vector<std::vector<double>> a(T, std::vector<double>(N)), be(T, std::vector<double>(N, 0.0));
  std::vector<bool> rompu(T, false);
  for (int j = 0; j < N; j++) a[0][j] = ln(c.pi[j]) + ln(c.b(0, j));
  if (somme(a[0]) == moins_inf)
    for (int j = 0; j < N; j++) a[0][j] = ln(c.b(0, j));
  for (int t = 1; t < T; t++) {
    for (int j = 0; j < N; j++) {
      std::vector<double> v;
      for (int i = 0; i < N; i++) v.push_back(a[t - 1][i] + ln(c.trans[i][j]));
      a[t][j] = ln(c.b(t, j)) + somme(v);
    }
    if (somme(a[t]) == moins_inf) {
      rompu[t] = true;
      for (int j = 0; j < N; j++) a[t][j] = ln(c.b(t, j)) + somme(a[t - 1]);
    }
  }
  for (int t = T - 2; t >= 0; t--)
    for (int i = 0; i < N; i++) {
      std::vector<double> v;
      for (int j = 0; j < N; j++) v.push_back((rompu[t + 1] ? 0.0 : ln(c.trans[i][j])) + ln(c.b(t + 1, j)) + be[t + 1][j]);
      be[t][i] = somme(v);
    }
  std::vector<std::vector<double>> g(T, std::vector<double>(N));
  for (int t = 0; t < T; t++) {
    std::vector<double> v;
    for (int i = 0; i < N; i++) v.push_back(a[t][i] + be[t][i]);
    double z = somme(v);
    for (int i = 0; i < N; i++) g[t][i] = std::exp(v[i] - z);
  }
  return g;
}

const double *const *calcule(espace_marginales &e, const chaine &c) {
  std::vector<const double *> tr = c.rangs_trans(), li = c.rangs_lignes();
  return marginales(e, c.pi.data(), tr.data(), li.data(), c.T, c.N);
}

}  // namespace

// Every small chain, with zeros enough to rule out first tokens and break links: the
// marginals are the sums over all tag sequences, and the plain recursion's bits.
TEST(Marginales, EqualTheEnumerationOfEveryTagSequence) {
  std::mt19937 g(20261225);
  struct forme {
    int N, T;
    double zeros;
  } const formes[] = {{1, 1, 0.0}, {1, 4, 0.3}, {2, 1, 0.3}, {2, 5, 0.2}, {3, 3, 0.0},
                      {3, 6, 0.3}, {3, 6, 0.6}, {4, 4, 0.5}, {2, 6, 0.7}};
  int ruptures = 0;
  espace_marginales e;  // one workspace for every chain, of every size
  for (const forme &f : formes)
    for (int essai = 0; essai < 25; essai++) {
      chaine c = tire(g, f.N, f.T, f.zeros);
      const double *const *m = calcule(e, c);
      std::vector<std::vector<double>> ref = par_enumeration(c), plain = par_recursion(c);
      for (int t = 0; t < c.T; t++) {
        double total = 0;
        for (int i = 0; i < c.N; i++) {
          EXPECT_NEAR(m[t][i], ref[t][i], 1e-13) << "N " << f.N << " T " << f.T << " essai " << essai << " t " << t;
          EXPECT_EQ(m[t][i], plain[t][i]) << "N " << f.N << " T " << f.T << " essai " << essai << " t " << t;
          total += m[t][i];
        }
        EXPECT_NEAR(total, 1.0, 1e-14);
      }
      // Chains that give no path at some link are among the cases.
      for (int t = 1; t < c.T; t++) {
        bool lien = false;
        for (int i = 0; i < c.N; i++)
          for (int j = 0; j < c.N; j++) lien = lien || (ref[t - 1][i] > 0 && c.trans[i][j] > 0 && c.b(t, j) > 0);
        if (!lien) ruptures++;
      }
    }
  EXPECT_GT(ruptures, 10);
}

// A sentence whose plain probabilities underflow many times over: the rescaled rows
// give the log-space marginals.
TEST(Marginales, LongSentenceAgainstLogSpace) {
  std::mt19937 g(7);
  chaine c = tire(g, 5, 3000, 0.25);
  espace_marginales e;
  const double *const *m = calcule(e, c);
  std::vector<std::vector<double>> ref = en_logs(c);
  for (int t = 0; t < c.T; t++)
    for (int i = 0; i < c.N; i++) ASSERT_NEAR(m[t][i], ref[t][i], 1e-9) << t << " " << i;
}

// The tag given first whatever its probability, then the positive ones in falling
// probability, equal ones in code order, K at most.
TEST(Marginales, BestTagsOrder) {
  struct cas {
    std::vector<double> p;
    int donne, K;
    std::vector<int> attendus;
  } const cas_[] = {
      {{0.1, 0.6, 0.3}, 1, 3, {1, 2, 0}},
      {{0.1, 0.6, 0.3}, 0, 3, {0, 1, 2}},
      {{0.1, 0.6, 0.3}, 0, 1, {0}},
      {{0.1, 0.6, 0.3}, 0, 2, {0, 1}},
      {{0.0, 1.0, 0.0}, 1, 3, {1}},
      {{0.0, 1.0, 0.0}, 0, 3, {0, 1}},
      {{0.25, 0.25, 0.25, 0.25}, 2, 3, {2, 0, 1}},
      {{0.2, 0.2, 0.4, 0.2}, 3, 4, {3, 2, 0, 1}},
      {{0.05, 0.1, 0.15, 0.2, 0.5}, 4, 3, {4, 3, 2}},
      {{0.5}, 0, 5, {0}},
  };
  for (const cas &c : cas_) {
    std::vector<int> codes(c.K, -1);
    int n = meilleurs_tags(c.p.data(), static_cast<int>(c.p.size()), c.donne, c.K, codes.data());
    codes.resize(n);
    EXPECT_EQ(codes, c.attendus) << "given " << c.donne << " K " << c.K;
  }
  // Against a full sort on random rows with ties.
  std::mt19937 g(3);
  std::uniform_int_distribution<int> quart(0, 4);
  for (int essai = 0; essai < 200; essai++) {
    int N = 1 + essai % 9, K = 1 + essai % 5, donne = essai % N;
    std::vector<double> p(N);
    for (double &x : p) x = quart(g) / 4.0;
    std::vector<int> tous;
    for (int i = 0; i < N; i++)
      if (i != donne && p[i] > 0) tous.push_back(i);
    std::stable_sort(tous.begin(), tous.end(), [&](int a, int b) { return p[a] > p[b]; });
    tous.insert(tous.begin(), donne);
    if (static_cast<int>(tous.size()) > K) tous.resize(K);
    std::vector<int> codes(K);
    codes.resize(meilleurs_tags(p.data(), N, donne, K, codes.data()));
    EXPECT_EQ(codes, tous) << essai;
  }
}

// Through the model type: the first-order kind gives the marginals of its emission
// source's rows, the same bits as the direct call, in a workspace that also decodes; a
// kind without probabilities gives none.
TEST(Marginales, ThroughTheModelType) {
  std::mt19937 g(11);
  chaine c = tire(g, 3, 6, 0.3);
  c.lignes[2].clear();  // one token emits 1.0 everywhere
  // The source hands the chain's rows out by position, the words being "0" .. "5".
  struct rangees {
    std::vector<const double *> l;
  } r{c.rangs_lignes()};
  source_emissions source = {[](const void *d, const char *const *mots, int n, const double **lignes) {
                               for (int t = 0; t < n; t++)
                                 lignes[t] = static_cast<const rangees *>(d)->l[std::stoi(mots[t])];
                             },
                             &r};
  std::vector<double *> tr;
  for (auto &l : c.trans) tr.push_back(l.data());
  char noms[3][2] = {"A", "B", "C"};
  char *tab_cat[3] = {noms[0], noms[1], noms[2]};
  modele m = {};
  m.genre = &GENRE_HMM1;
  m.numero = nouveau_numero_modele();
  m.nb_cat = 3;
  m.tab_cat = tab_cat;
  tables_comptes tables = {};
  tables.pi = c.pi.data();
  tables.bigram = tr.data();
  m.donnees = &tables;
  m.source = source;
  const char *mots[] = {"0", "1", "2", "3", "4", "5"};
  espace_decodage e;
  initialise_espace_decodage(&e);
  espace_marginales direct;
  const double *const *attendu = calcule(direct, c);
  for (int fois = 0; fois < 2; fois++) {
    decode_phrase(&m, &e, mots, 6);
    const double *const *vu = marginales_phrase(&m, &e, mots, 6);
    ASSERT_NE(vu, nullptr);
    for (int t = 0; t < 6; t++)
      for (int i = 0; i < 3; i++) EXPECT_EQ(vu[t][i], attendu[t][i]) << t << " " << i;
  }
  const genre_modele sans = {"sans", GENRE_HMM1.decode, GENRE_HMM1.libere, nullptr};
  modele autre = m;
  autre.genre = &sans;
  EXPECT_EQ(marginales_phrase(&autre, &e, mots, 6), nullptr);
  libere_espace_decodage(&e);
}
