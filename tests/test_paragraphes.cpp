// A stream worked on in pieces of whole paragraphs on several threads: where pieces
// end, and outputs in text order equal to one pass over the whole text, from a file and
// from a pipe, with the sequential stretches for long paragraphs and waiting input.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness.h"
#include "lecture.h"
#include "paragraphes.h"

namespace {

struct cas_fin {
  const char *texte;
  int sauts;
  size_t depuis;
  size_t premiere, derniere;
};

TEST(Paragraphes, WherePiecesMayEnd) {
  const cas_fin cas[] = {
      {"", 2, 0, 0, 0},
      {"one two", 2, 0, 0, 0},
      {"one\ntwo", 2, 0, 0, 0},
      {"one\ntwo", 1, 0, 4, 4},
      {"one\n\ntwo", 2, 0, 5, 5},
      // A blank line holding blanks, CR LF line ends, a run not followed by a word.
      {"a\n \t\nb\r\n\r\nc\n\n", 2, 0, 5, 10},
      {"a\n\n", 2, 0, 0, 0},
      {"\n\nb", 2, 0, 2, 2},
      {"\n\nb\n\nc", 2, 0, 2, 5},
      // depuis bounds the search from below.
      {"a\n\nb\n\nc", 2, 4, 6, 6},
      {"a\n\nb\n\nc", 2, 7, 0, 0},
      {"a\n\nb\nc", 1, 0, 3, 5},
      {"a\n\n\n\nb", 3, 0, 5, 5},
      // A line ends at a LF, a CR LF or a lone CR.
      {"a\r\nb", 2, 0, 0, 0},
      {"a\r\rb", 2, 0, 3, 3},
      {"a\r\n\rb", 2, 0, 4, 4},
      {"a\n\rb", 2, 0, 3, 3},
  };
  for (const cas_fin &c : cas) {
    EXPECT_EQ(premiere_fin(c.texte, c.sauts, c.depuis), c.premiere) << texte_visible(c.texte);
    EXPECT_EQ(derniere_fin(c.texte, c.sauts, c.depuis), c.derniere) << texte_visible(c.texte);
  }
}

bool blanc(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The work of the tests, on its own: one line per paragraph (runs of words whose
// separating whitespace holds fewer than sauts line ends), its words joined by "_".
// Any cut between paragraphs gives the same bytes; a cut inside one does not.
std::string paragraphes(const std::string &texte, int sauts) {
  std::string r, courant;
  int sauts_vus = 0;
  size_t i = 0;
  while (i < texte.size()) {
    if (blanc(texte[i])) {
      // A line ends at a LF, a CR LF or a lone CR.
      sauts_vus += texte[i] == '\r' || (texte[i] == '\n' && (i == 0 || texte[i - 1] != '\r'));
      i++;
      continue;
    }
    size_t j = i;
    while (j < texte.size() && !blanc(texte[j])) j++;
    if (!courant.empty() && sauts_vus >= sauts) {
      r += courant + "\n";
      courant.clear();
    }
    courant += (courant.empty() ? "" : "_") + texte.substr(i, j - i);
    sauts_vus = 0;
    i = j;
  }
  if (!courant.empty()) r += courant + "\n";
  return r;
}

// What the pieces and stretches were given, and whether a thread ever ran two at once.
struct journal {
  std::mutex verrou;
  int sequentiels = 0;
  std::atomic<bool> chevauchement{false};
  std::vector<std::atomic<int>> occupes;
  explicit journal(int n) : occupes(static_cast<size_t>(n)) {}
};

// Writes a piece's output on sortie, as a caller does.
ecrit_morceau ecrit_sur(FILE *sortie) {
  return [sortie](const produit_morceau &p) {
    return fwrite(p.sortie.data(), 1, p.sortie.size(), sortie) == p.sortie.size() ? 0 : EIO;
  };
}

// Runs traite_par_paragraphes on fd, whose bytes are texte, and returns what it wrote;
// every piece and stretch must be the bytes of texte at the offset it is given.
std::string traite(int fd, const std::string &texte, const reglages_paragraphes &r, journal *j,
                   const dossier_run &d) {
  std::string chemin = d.racine + "/sortie";
  FILE *sortie = fopen(chemin.c_str(), "w");
  EXPECT_NE(sortie, nullptr);
  traite_morceau morceau = [&](std::string_view t, uint64_t debut, int fil, produit_morceau *p) {
    EXPECT_GE(fil, 0);
    EXPECT_LT(fil, r.nb_fils);
    if (j->occupes[static_cast<size_t>(fil)].fetch_add(1) != 0) j->chevauchement = true;
    EXPECT_TRUE(texte.compare(debut, t.size(), t) == 0) << "piece at " << debut;
    p->sortie = paragraphes(std::string(t), r.sauts);
    j->occupes[static_cast<size_t>(fil)].fetch_sub(1);
  };
  traite_flux sequentiel = [&](FILE *flux, uint64_t debut) {
    std::string t;
    char tampon[100];
    size_t n;
    while ((n = fread(tampon, 1, sizeof tampon, flux)) > 0) t.append(tampon, n);
    EXPECT_TRUE(texte.compare(debut, t.size(), t) == 0) << "stretch at " << debut;
    std::string s = paragraphes(t, r.sauts);
    fwrite(s.data(), 1, s.size(), sortie);
    std::lock_guard<std::mutex> l(j->verrou);
    j->sequentiels++;
    return 0;
  };
  bilan_paragraphes b = traite_par_paragraphes(fd, sortie, r, morceau, ecrit_sur(sortie), sequentiel);
  EXPECT_EQ(b.erreur_lecture, 0);
  EXPECT_EQ(b.erreur_ecriture, 0);
  fclose(sortie);
  return lit_fichier(chemin);
}

// A text of paragraphs of every shape: blank lines of blanks and CR LF, runs of line
// ends, leading and trailing blanks, words of all lengths, a last line without its end.
std::string texte_de_paragraphes(unsigned graine, int nb, size_t long_paragraphe) {
  std::mt19937 g(graine);
  const char *const blancs[] = {" ", "\n", "\n\n", " \t\n \n ", "\r\n\r\n", "\n\n\n\n", "\t", "\r\n", "\r\r", "\r"};
  std::string t = "  \n";
  for (int k = 0; k < nb; k++) {
    t += "w" + std::to_string(k) + std::string(g() % 7, 'x');
    t += blancs[g() % std::size(blancs)];
    if (k == nb / 2) {
      // One paragraph far longer than a piece, without a line end.
      for (size_t n = 0; n < long_paragraphe; n += 6) t += "long \t";
      t += "\n\n";
    }
  }
  return t + "fin";
}

struct cas_flux {
  int nb_fils, sauts;
  size_t taille, attente_max, long_paragraphe;
  bool par_tube;  // through a pipe written in pieces of random lengths, else a file
};

TEST(Paragraphes, OutputsInTextOrderAreThoseOfOnePass) {
  const cas_flux cas[] = {
      {1, 2, 64, 1 << 20, 0, false},    {4, 2, 64, 1 << 20, 0, false},  {8, 2, 200, 4096, 20000, false},
      {3, 1, 50, 300, 2000, false},     {8, 2, 1 << 20, 1 << 20, 0, false},
      {4, 2, 64, 1 << 20, 0, true},     {8, 2, 128, 2048, 20000, true}, {3, 1, 100, 1000, 5000, true},
  };
  unsigned graine = 1;
  for (const cas_flux &c : cas) {
    SCOPED_TRACE(testing::Message() << "threads " << c.nb_fils << " sauts " << c.sauts << " taille " << c.taille
                                    << (c.par_tube ? " pipe" : " file"));
    dossier_run d;
    const std::string texte = texte_de_paragraphes(graine++, 3000, c.long_paragraphe);
    journal j(c.nb_fils);
    reglages_paragraphes r = {c.nb_fils, c.sauts, c.taille, c.attente_max};
    std::string obtenu;
    if (c.par_tube) {
      int tube[2];
      ASSERT_EQ(pipe(tube), 0);
      std::thread ecrivain([&] {
        // A work that stops reading early makes write fail (EPIPE) once the reading end is
        // closed, instead of ending the test with SIGPIPE.
        sigset_t tuyau;
        sigemptyset(&tuyau);
        sigaddset(&tuyau, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &tuyau, nullptr);
        std::mt19937 g(graine);
        for (size_t p = 0; p < texte.size();) {
          size_t n = std::min<size_t>(1 + g() % 3000, texte.size() - p);
          ssize_t e = write(tube[1], texte.data() + p, n);
          if (e <= 0) break;
          p += static_cast<size_t>(e);
        }
        close(tube[1]);
      });
      obtenu = traite(tube[0], texte, r, &j, d);
      close(tube[0]);
      ecrivain.join();
    } else {
      d.ecrit("texte", texte);
      int fd = open((d.data() + "/texte").c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      obtenu = traite(fd, texte, r, &j, d);
      close(fd);
    }
    EXPECT_TRUE(obtenu == paragraphes(texte, c.sauts)) << "got " << obtenu.size() << " bytes";
    EXPECT_FALSE(j.chevauchement);
    // From a file nothing waits: only a paragraph longer than attente_max goes to a
    // sequential stretch.
    if (!c.par_tube) {
      EXPECT_EQ(j.sequentiels > 0, c.long_paragraphe > c.attente_max);
    }
  }
}

// The end of a pipe that a test writes once the work has shown progress: written and
// closed by the test, or by the guard after a few seconds (the test then fails), so
// that a fault that waits for that progress fails the test instead of hanging it.
class suite_gardee {
 public:
  suite_gardee(int fd, std::string suite) : fd_(fd), suite_(std::move(suite)), garde_([this] {
    std::unique_lock<std::mutex> l(verrou_);
    if (!fin_.wait_for(l, std::chrono::seconds(10), [this] { return ecrite_; })) {
      ADD_FAILURE() << "the work never showed the progress the test waits for";
      ecrit_et_ferme();
    }
  }) {}
  ~suite_gardee() {
    ecrit();
    garde_.join();
  }
  // Writes the suite and closes the pipe, once.
  void ecrit() {
    std::lock_guard<std::mutex> l(verrou_);
    ecrit_et_ferme();
    fin_.notify_all();
  }

 private:
  void ecrit_et_ferme() {
    if (ecrite_) return;
    ecrite_ = true;
    EXPECT_EQ(write(fd_, suite_.data(), suite_.size()), static_cast<ssize_t>(suite_.size()));
    close(fd_);
  }
  int fd_;
  std::string suite_;
  std::mutex verrou_;
  std::condition_variable fin_;
  bool ecrite_ = false;
  std::thread garde_;
};

TEST(Paragraphes, WaitingInputGoesThroughTheSequentialWork) {
  // The stream stays open after an unfinished paragraph: its words reach the sequential
  // work, which sees the stretch end at the next blank line, and the paragraphs after
  // it are pieces again.
  dossier_run d;
  int tube[2];
  ASSERT_EQ(pipe(tube), 0);
  const std::string debut = "one two\n\nthree four";
  ASSERT_EQ(write(tube[1], debut.data(), debut.size()), static_cast<ssize_t>(debut.size()));
  suite_gardee suite(tube[1], " five\n\nsix\n\nseven");
  std::vector<std::string> etendues;
  std::string chemin = d.racine + "/sortie";
  FILE *sortie = fopen(chemin.c_str(), "w");
  ASSERT_NE(sortie, nullptr);
  std::atomic<int> morceaux{0};
  traite_morceau morceau = [&](std::string_view texte, uint64_t, int, produit_morceau *p) {
    morceaux++;
    p->sortie = paragraphes(std::string(texte), 2);
  };
  std::vector<uint64_t> debuts;
  traite_flux sequentiel = [&](FILE *flux, uint64_t debut) {
    debuts.push_back(debut);
    std::string texte;
    int c;
    while ((c = fgetc(flux)) != EOF) {
      texte.push_back(static_cast<char>(c));
      // The first stretch: once its bytes are in, the rest of the text is written.
      if (etendues.empty() && texte == "three four") suite.ecrit();
    }
    etendues.push_back(texte);
    std::string s = paragraphes(texte, 2);
    fwrite(s.data(), 1, s.size(), sortie);
    return 0;
  };
  reglages_paragraphes r = {4, 2, 64, 1 << 20};
  bilan_paragraphes b = traite_par_paragraphes(tube[0], sortie, r, morceau, ecrit_sur(sortie), sequentiel);
  close(tube[0]);
  fclose(sortie);
  EXPECT_EQ(b.erreur_lecture, 0);
  EXPECT_EQ(lit_fichier(chemin), "one_two\nthree_four_five\nsix\nseven\n");
  ASSERT_FALSE(etendues.empty());
  // The first stretch ends where a piece may end: at "six", not at the end of the text.
  EXPECT_EQ(etendues[0], "three four five\n\n");
  EXPECT_EQ(debuts[0], 9u);
  EXPECT_GE(morceaux.load(), 1);
}

// The steps one at a time, on a pipe: a read takes what has come; what may end is handed
// out and its output written; the waiting bytes and what follows them up to the next
// place where a piece may end go through the sequential work, the rest waits again.
TEST(Paragraphes, StepsOneAtATime) {
  dossier_run d;
  int tube[2];
  ASSERT_EQ(pipe(tube), 0);
  auto ecrit_tube = [&](const std::string &t) {
    ASSERT_EQ(write(tube[1], t.data(), t.size()), static_cast<ssize_t>(t.size()));
  };
  ecrit_tube("one two\n\nthree");
  const std::string chemin = d.racine + "/sortie";
  FILE *sortie = fopen(chemin.c_str(), "w");
  ASSERT_NE(sortie, nullptr);
  using morceaux = std::vector<std::pair<uint64_t, std::string>>;
  morceaux pieces, etendues;
  std::mutex verrou;
  traite_morceau morceau = [&](std::string_view texte, uint64_t debut, int, produit_morceau *p) {
    std::lock_guard<std::mutex> l(verrou);
    pieces.emplace_back(debut, texte);
    p->sortie = paragraphes(std::string(texte), 2);
  };
  traite_flux sequentiel = [&](FILE *flux, uint64_t debut) {
    std::string texte;
    for (int c; (c = fgetc(flux)) != EOF;) texte.push_back(static_cast<char>(c));
    etendues.emplace_back(debut, texte);
    const std::string s = paragraphes(texte, 2);
    fwrite(s.data(), 1, s.size(), sortie);
    return 0;
  };
  const ecrit_morceau ecrit = ecrit_sur(sortie);
  {
    travail_paragraphes t(tube[0], sortie, {2, 2, 1 << 20, 1 << 20}, morceau, ecrit, sequentiel);
    EXPECT_EQ(t.nb_fils(), 2u);
    EXPECT_FALSE(t.attend_entree());  // input is there
    t.lit();
    EXPECT_EQ(t.attente(), "one two\n\nthree");  // fewer than r.taille bytes: nothing handed out
    EXPECT_TRUE(t.confie_jusqua_fin());
    EXPECT_EQ(t.attente(), "three");
    EXPECT_EQ(t.origine(), 9u);
    EXPECT_FALSE(t.confie_jusqua_fin());
    t.ecrit_faits(true);
    fflush(sortie);
    EXPECT_EQ(lit_fichier(chemin), "one_two\n");
    ecrit_tube(" four\n\nfive");
    t.sequentiellement();
    EXPECT_EQ(etendues, (morceaux{{9, "three four\n\n"}}));
    EXPECT_EQ(t.attente(), "five");
    EXPECT_EQ(t.origine(), 21u);
    EXPECT_FALSE(t.fini());
    close(tube[1]);
    t.lit();
    EXPECT_TRUE(t.fini());
    EXPECT_EQ(t.attente(), "five");
    // The rest: the waiting bytes are the last piece.
    bilan_paragraphes b = t.traite();
    EXPECT_EQ(b.erreur_lecture, 0);
    EXPECT_EQ(b.erreur_ecriture, 0);
  }
  close(tube[0]);
  fclose(sortie);
  EXPECT_EQ(lit_fichier(chemin), "one_two\nthree_four\nfive\n");
  EXPECT_EQ(pieces, (morceaux{{0, "one two\n\n"}, {21, "five"}}));
}

TEST(Paragraphes, ReadErrorEndsTheStreamAfterItsText) {
  dossier_run d;
  int fd = open(d.racine.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  std::string chemin = d.racine + "/sortie";
  FILE *sortie = fopen(chemin.c_str(), "w");
  ASSERT_NE(sortie, nullptr);
  traite_morceau morceau = [](std::string_view, uint64_t, int, produit_morceau *p) { p->sortie = "piece"; };
  traite_flux sequentiel = [](FILE *, uint64_t) { return 0; };
  bilan_paragraphes b = traite_par_paragraphes(fd, sortie, {4, 2, 64, 1024}, morceau, ecrit_sur(sortie), sequentiel);
  close(fd);
  fclose(sortie);
  EXPECT_EQ(b.erreur_lecture, EISDIR);
  EXPECT_EQ(lit_fichier(chemin), "");
}

}  // namespace
