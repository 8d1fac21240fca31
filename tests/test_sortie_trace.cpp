// The training stage's output writer against traces formatted here with printf formats,
// item by item, from values computed here: without a thread (stdout's stream), and with a
// writer thread into a file and into a pipe (whose pages it lends rather than copies).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "sortie_trace.h"

namespace {

// A backward lattice as the trace sees it: stored rows and their scale exponents.
struct treillis {
  std::vector<std::vector<double>> lignes;
  std::vector<int> exposants;
};

std::string format(const char *f, int a, int b) {
  char s[64];
  snprintf(s, sizeof s, f, a, b);
  return s;
}

std::string format_valeur(double v) {
  std::vector<char> s(512);
  snprintf(s.data(), s.size(), "%f", v);
  return s.data();
}

std::string attendu_beta(const treillis &l) {
  int taille = static_cast<int>(l.lignes.size()), nb_cat = static_cast<int>(l.lignes[0].size());
  std::string s;
  for (int t = taille - 1; t >= 0; t--) {
    for (int i = 0; i < nb_cat; i++)
      s += (t == taille - 1 ? format("beta(%i,%i)=", t, i) : format("beta(%i,%i)=", i, t)) +
           format_valeur(std::ldexp(l.lignes[t][i], l.exposants[t])) + " ";
    if (t == taille - 1) s += "\n";
  }
  return s;
}

std::string attendu_emis(int taille, int nb_cat) {
  std::string s;
  for (int i = 0; i < nb_cat; i++)
    for (int t = 0; t < taille; t++) s += format("(%i,%i)|", i, t);
  return s;
}

void trace_beta(sortie_trace *s, const treillis &l) {
  int taille = static_cast<int>(l.lignes.size()), nb_cat = static_cast<int>(l.lignes[0].size());
  for (int t = taille - 1; t >= 0; t--) sortie_trace_ligne_beta(s, l.lignes[t].data(), l.exposants[t], t, taille, nb_cat);
}

// What the writer sends to file descriptor 1 while f runs, fd 1 being a file or a pipe
// drained by a thread of the test; the writer's error code in *erreur.
enum class vers { flux, fichier, tube };

// A slow reader (lent) keeps the pipe full: the writer then runs behind the caller.
std::string sortie_de(vers v, const std::function<void(sortie_trace *)> &f, bool lent = false) {
  fflush(stdout);
  int sauve = dup(STDOUT_FILENO);
  std::string lu;
  std::thread lecteur;
  std::string chemin = std::string(testing::TempDir()) + "sortie_trace_XXXXXX";
  int fd = -1;
  if (v == vers::tube) {
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    fd = p[1];
    int r = p[0];
    lecteur = std::thread([r, &lu, lent] {
      char b[4096];
      ssize_t n;
      while ((n = read(r, b, sizeof b)) > 0) {
        lu.append(b, static_cast<size_t>(n));
        if (lent && lu.size() % 65536 < static_cast<size_t>(n)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      close(r);
    });
  } else {
    fd = mkstemp(chemin.data());
  }
  dup2(fd, STDOUT_FILENO);
  close(fd);
  sortie_trace *s = sortie_trace_ouvre(v != vers::flux);
  f(s);
  EXPECT_EQ(sortie_trace_ferme(s), 0);
  fflush(stdout);
  dup2(sauve, STDOUT_FILENO);
  close(sauve);
  if (v == vers::tube) {
    lecteur.join();
  } else {
    lu = lit_fichier(chemin);
    std::filesystem::remove(chemin);
  }
  return lu;
}

const vers TOUTES[] = {vers::flux, vers::fichier, vers::tube};
const char *nom(vers v) { return v == vers::flux ? "stream" : v == vers::fichier ? "file" : "pipe"; }

const double NAN_ = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

// Rows that print 0.000000 by every road (zero, a scale of 2^-22 or less, a true value
// below 4.9e-7, one between 4.9e-7 and 5e-7) and rows that do not (each of them holding
// one item that prints otherwise), rows of zeros between them.
treillis melange() {
  treillis l;
  auto ligne = [&l](std::vector<double> v, int e) {
    l.lignes.push_back(v);
    l.exposants.push_back(e);
  };
  ligne({0.5, 0.75, 0.0, 0.25}, -1);       // t = 0: values that print
  ligne({0.0, 0.0, 0.0, 0.0}, 0);
  ligne({0.99, 0.5, 0.6, 0.7}, -22);       // 2.4e-7 at most
  ligne({0.5, 0.51, 0.52, 0.0}, -20);      // 4.77e-7, 4.86e-7, 4.96e-7: all 0.000000
  ligne({0.5, 0.55, 0.53, 0.0}, -20);      // 5.25e-7 and 5.05e-7 print 0.000001
  ligne({-0.0, 0.0, 0.0, 0.0}, -30);       // -0.000000
  ligne({0.0, -0.25, 0.0, 0.0}, -40);      // a negative value
  ligne({0.0, 0.0, NAN_, 0.0}, -30);
  ligne({0.0, 0.0, 0.0, -NAN_}, -30);
  ligne({INF, 0.0, 0.0, 0.0}, -30);
  ligne({0.0, 0.0, 0.0, 0.0}, -30);
  ligne({0.75, 1e300, 0.0, 0.0}, 3);       // 6.0, and "%f" of 1e300 x 8
  ligne({0.6, 0.6, 0.6, 0.6}, -1070);      // subnormal true values
  ligne({1.5, 0.5, 0.5, 0.5}, -22);        // a stored value of 1.5 at 2^-22: 3.6e-7
  ligne({1.0, 0.0, 0.0, 0.0}, -2);
  ligne({0.0, 0.0, 0.0, 0.0}, -30);        // t = 15, the last row: all zeros
  return l;
}

TEST(SortieTrace, BackwardTraceMatchesPrintfForEveryKindOfValue) {
  treillis l = melange();
  std::string attendu = attendu_beta(l);
  for (vers v : TOUTES) EXPECT_EQ(sortie_de(v, [&](sortie_trace *s) { trace_beta(s, l); }), attendu) << nom(v);
  // The rows that print something, on the last row too.
  std::swap(l.lignes.front(), l.lignes.back());
  std::swap(l.exposants.front(), l.exposants.back());
  attendu = attendu_beta(l);
  for (vers v : TOUTES) EXPECT_EQ(sortie_de(v, [&](sortie_trace *s) { trace_beta(s, l); }), attendu) << nom(v);
}

TEST(SortieTrace, PassesInterleaveWordsAndTracesInOrderAndReuseNoStaleRow) {
  // Each pass moves the rows that print elsewhere: a template patched in place, or a
  // piece handed over before the writer wrote it, would show the values of another pass.
  const int taille = 30, nb_cat = 11;  // two-digit categories and positions
  std::string attendu;
  std::vector<treillis> passes;
  for (int p = 0; p < 6; p++) {
    treillis l;
    for (int t = 0; t < taille; t++) {
      l.lignes.push_back(std::vector<double>(nb_cat, 0.0));
      l.exposants.push_back(-40);
    }
    for (int t = p; t < taille; t += 7) {
      l.lignes[t][(t + p) % nb_cat] = 0.5 + p / 100.0;
      l.exposants[t] = -p;
    }
    passes.push_back(l);
    attendu += (p > 0 ? "amelioration\n" : "") + attendu_emis(taille, nb_cat) + "new_emis\n" + attendu_beta(l);
  }
  for (vers v : TOUTES) {
    std::string lu = sortie_de(v, [&](sortie_trace *s) {
      for (size_t p = 0; p < passes.size(); p++) {
        if (p > 0) sortie_trace_texte(s, "amelioration\n");
        sortie_trace_emis(s, taille, nb_cat);
        sortie_trace_texte(s, "new_emis\n");
        trace_beta(s, passes[p]);
      }
    });
    EXPECT_TRUE(lu == attendu) << nom(v) << ": " << lu.size() << " bytes, " << attendu.size() << " expected";
  }
}

TEST(SortieTrace, SizesThatChangeRebuildTheTexts) {
  auto uniforme = [](int taille, int nb_cat, double valeur) {
    treillis l;
    for (int t = 0; t < taille; t++) {
      l.lignes.push_back(std::vector<double>(nb_cat, valeur));
      l.exposants.push_back(0);
    }
    return l;
  };
  // Then more categories for the same length.
  treillis petit = uniforme(3, 2, 0.0), grand = uniforme(12, 11, 0.0), un = uniforme(1, 1, 0.5),
           large = uniforme(1, 11, 0.0);
  std::string attendu = attendu_beta(petit) + attendu_emis(3, 2) + attendu_beta(grand) + attendu_emis(12, 11) +
                        attendu_beta(petit) + attendu_emis(3, 2) + attendu_beta(un) + attendu_emis(1, 1) +
                        attendu_beta(large) + attendu_emis(1, 11);
  EXPECT_EQ(attendu_beta(un), "beta(0,0)=0.500000 \n");
  for (vers v : TOUTES)
    EXPECT_EQ(sortie_de(v,
                        [&](sortie_trace *s) {
                          for (auto [l, t, n] : {std::tuple{&petit, 3, 2}, std::tuple{&grand, 12, 11},
                                                 std::tuple{&petit, 3, 2}, std::tuple{&un, 1, 1},
                                                 std::tuple{&large, 1, 11}}) {
                            trace_beta(s, *l);
                            sortie_trace_emis(s, t, n);
                          }
                        }),
              attendu)
        << nom(v);
}

TEST(SortieTrace, TracesLargerThanTheWritersBlocksKeepTheirOrder) {
  // Every value prints: the whole trace is formatted, over many blocks, while the reader
  // of the pipe drains it slowly in small reads.
  const int taille = 2000, nb_cat = 40;
  treillis l;
  for (int t = 0; t < taille; t++) {
    std::vector<double> ligne(nb_cat);
    for (int i = 0; i < nb_cat; i++) ligne[i] = 0.5 + (t * nb_cat + i) % 1000 / 2000.0;
    l.lignes.push_back(ligne);
    l.exposants.push_back(-(t % 5));
  }
  std::string attendu;
  for (int p = 0; p < 3; p++) attendu += attendu_beta(l) + "gamma\n" + attendu_emis(taille, nb_cat);
  for (vers v : TOUTES) {
    std::string lu = sortie_de(v, [&](sortie_trace *s) {
      for (int p = 0; p < 3; p++) {
        trace_beta(s, l);
        sortie_trace_texte(s, "gamma\n");
        sortie_trace_emis(s, taille, nb_cat);
      }
    }, true);
    EXPECT_TRUE(lu == attendu) << nom(v) << ": " << lu.size() << " bytes, " << attendu.size() << " expected";
  }
}

TEST(SortieTrace, AWriteThatFailsIsReported) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  treillis l = melange();
  // /dev/full on fd 1, then fd 1 closed: the writer's error code, for both.
  for (bool ferme : {false, true}) {
    fflush(stdout);
    int sauve = dup(STDOUT_FILENO);
    int fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    dup2(fd, STDOUT_FILENO);
    close(fd);
    if (ferme) close(STDOUT_FILENO);
    sortie_trace *s = sortie_trace_ouvre(true);
    sortie_trace_texte(s, "amelioration\n");
    trace_beta(s, l);
    sortie_trace_emis(s, 16, 4);
    int e = sortie_trace_ferme(s);
    clearerr(stdout);
    dup2(sauve, STDOUT_FILENO);
    close(sauve);
    EXPECT_EQ(e, ferme ? EBADF : ENOSPC);
  }
}

// --- The whole program. ---

// The run of the training fixture with its standard output through a pipe, as make run
// has it: the same bytes as into a file, and the same exit status.
TEST(SortieTrace, RunThroughAPipeWritesWhatARunIntoAFileWrites) {
  for (bool longue : {false, true}) {
    dossier_run d;
    d.copie_fixture("apprentissage");
    if (longue) {
      // 10,000 passes (words no category emits keep the likelihood creeping up).
      d.ecrit("dico", "3 <s> ZTRM\n3 </*s> ZTRM\n2 x0 A\n1 x B\n1 y B\n2 y A\n0 z B\n");
      d.ecrit("app_seul", "<s> x y </s>\n<s> y z ?? <s> x\n");
    }
    resultat_run fichier = d.lance();
    ASSERT_EQ(fichier.statut, 0) << fichier.erreurs;
    std::string tube = d.racine + "/tube.txt";
    std::string commande = "cd '" + d.racine + "/src_plus' && { '" + ETIQUETEUR_BIN + "' </dev/null; echo $? > ../statut; } | cat > '" +
                           tube + "'";
    ASSERT_EQ(std::system(commande.c_str()), 0);
    EXPECT_EQ(lit_fichier(d.racine + "/statut"), "0\n");
    EXPECT_TRUE(lit_fichier(tube) == fichier.sortie) << (longue ? "10,000 passes" : "the fixture");
  }
}

TEST(SortieTrace, AConsoleThatFailsDuringTrainingEndsTheRunWith255) {
  // The reports fit under a file-size limit of 32 KB, the traces of 10,000 passes do not:
  // the writes fail (EFBIG, the signal ignored) in the middle of the training stage.
  dossier_run d;
  d.copie_fixture("apprentissage");
  d.ecrit("dico", "3 <s> ZTRM\n3 </*s> ZTRM\n2 x0 A\n1 x B\n1 y B\n2 y A\n0 z B\n");
  d.ecrit("app_seul", "<s> x y </s>\n<s> y z ?? <s> x\n");
  d.ecrit("result_etiquetage_plus", "earlier run\n");
  std::string commande = "cd '" + d.racine + "/src_plus' && trap '' XFSZ && ulimit -f 64 && exec '" +
                         ETIQUETEUR_BIN + "' >../console 2>../erreurs </dev/null";
  int s = std::system(commande.c_str());
  ASSERT_TRUE(WIFEXITED(s));
  EXPECT_EQ(WEXITSTATUS(s), 255);
  EXPECT_EQ(lit_fichier(d.racine + "/erreurs"), "standard output: write error: " + std::string(strerror(EFBIG)) + "\n");
  std::string console = lit_fichier(d.racine + "/console");
  EXPECT_NE(console.find("amelioration\n"), std::string::npos) << "the limit was met before training";
  EXPECT_EQ(lit_fichier(d.data() + "/result_etiquetage_plus"), "earlier run\n");
}

TEST(SortieTrace, AClosedPipeEndsTheRunBySigpipe) {
  dossier_run d;
  d.copie_fixture("apprentissage");
  // Megabytes of traces (10,000 passes); the reader stops after the first bytes.
  d.ecrit("dico", "3 <s> ZTRM\n3 </*s> ZTRM\n2 x0 A\n1 x B\n1 y B\n2 y A\n0 z B\n");
  d.ecrit("app_seul", "<s> x y </s>\n<s> y z ?? <s> x\n");
  std::string commande = "cd '" + d.racine + "/src_plus' && { '" + ETIQUETEUR_BIN +
                         "' </dev/null 2>/dev/null; echo $? > ../statut; } | head -c 3000 > /dev/null";
  std::system(commande.c_str());
  EXPECT_EQ(lit_fichier(d.racine + "/statut"), std::to_string(128 + SIGPIPE) + "\n");
}

}  // namespace
