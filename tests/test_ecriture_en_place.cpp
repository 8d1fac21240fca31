// The writing of a file into place (ecriture_en_place.h), called directly: every kind of
// target, the new files left by a killed writer, and the signals and exits that end a
// writing half-way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "ecriture_en_place.h"
#include "harness.h"

namespace fs = std::filesystem;

namespace {

// The stream is closed on return, so the content is in the file before the next step of a test
// looks at it; an existing file is emptied first.
void ecrit(const std::string &chemin, const std::string &contenu) {
  std::ofstream f(chemin, std::ios::binary);
  f << contenu;
}

// The names in a folder, sorted.
std::vector<std::string> noms(const std::string &dossier) {
  // The iterator gives names in no set order, hence the sort. It skips "." and ".." but keeps
  // hidden names, so a writer's new file shows in the list.
  std::vector<std::string> v;
  for (const auto &e : fs::directory_iterator(dossier)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

// An empty folder inside a scratch folder (which holds data/ and src_plus/).
struct dossier_propre {
  std::string racine;
  explicit dossier_propre(const dossier_run &d) : racine(d.racine + "/w") { fs::create_directory(racine); }
};

// The mask can only be read by setting it, so it is set to 0 and put back at once. It belongs to
// the whole process: a file made by another thread between the two calls would get no mask.
mode_t masque_courant() {
  mode_t m = umask(0);
  umask(m);
  return m;
}

}  // namespace

TEST(EcritureEnPlace, EveryKindOfTarget) {
  enum genre { ABSENT, FICHIER, LIEN, CHAINE, LIEN_PENDANT, LIEN_SANS_DOSSIER, DOSSIER, BOUCLE, FIFO, TUBE, PLEIN };
  struct cas {
    const char *quoi;
    genre g;
    etape_ecriture echec;  // aucune when the writing succeeds
    // The errno value expected; it is compared only when echec is not aucune.
    int cause;
  } const table[] = {
      {"a missing file", ABSENT, etape_ecriture::aucune, 0},
      {"a regular file", FICHIER, etape_ecriture::aucune, 0},
      {"a link to a file: the file is replaced, the link stays", LIEN, etape_ecriture::aucune, 0},
      {"a chain of links, relative and absolute", CHAINE, etape_ecriture::aucune, 0},
      {"a dangling link: its target is made", LIEN_PENDANT, etape_ecriture::aucune, 0},
      {"a link into a missing folder", LIEN_SANS_DOSSIER, etape_ecriture::creation, ENOENT},
      {"a folder", DOSSIER, etape_ecriture::ouverture, EISDIR},
      {"a loop of links", BOUCLE, etape_ecriture::ouverture, ELOOP},
      {"a FIFO, written through", FIFO, etape_ecriture::aucune, 0},
      {"/proc/self/fd/N of a pipe, written through", TUBE, etape_ecriture::aucune, 0},
      {"a link to a device that is always full", PLEIN, etape_ecriture::ecriture, ENOSPC},
  };
  const std::string octets = "new bytes\n";
  for (const cas &c : table) {
    SCOPED_TRACE(c.quoi);
    dossier_run d;
    const std::string dossier = d.racine + "/d", chemin = dossier + "/f";
    fs::create_directories(dossier);
    // Another writer's names, which nothing may take away.
    ecrit(dossier + "/f.tmp", "theirs\n");
    // Three characters follow "tmp-" here, not the six of a writer's own new file, so the clearing
    // of stale files must pass it over.
    ecrit(dossier + "/.f.tmp-abc", "theirs\n");
    // Taken once the two foreign files exist. Each case then adds the names it makes itself and
    // those the writing should make.
    std::vector<std::string> attendus = noms(dossier);
    std::string lu_ailleurs;  // a target outside the folder, read after the writing
    // Where the bytes should land; the cases that go through a link to a regular file point it at
    // the end of the link.
    std::string cible = chemin;
    int tube[2] = {-1, -1};
    std::future<std::string> lecteur;
    switch (c.g) {
      // Nothing is made here: "f" is expected because the writing creates it.
      case ABSENT: attendus.push_back("f"); break;
      case FICHIER: ecrit(chemin, "old\n"); attendus.push_back("f"); break;
      case LIEN:
        ecrit(dossier + "/autre", "old\n");
        fs::create_symlink("autre", chemin);
        attendus.insert(attendus.end(), {"autre", "f"});
        cible = dossier + "/autre";
        break;
      // f leads by an absolute path to loin/milieu, which leads to "final" by a relative one. That
      // second step must be resolved against loin, the folder of the link that holds it, not
      // against the folder of f.
      case CHAINE:
        fs::create_directories(d.racine + "/loin");
        ecrit(d.racine + "/loin/final", "old\n");
        fs::create_symlink(d.racine + "/loin/milieu", chemin);
        fs::create_symlink("final", d.racine + "/loin/milieu");
        attendus.push_back("f");
        cible = d.racine + "/loin/final";
        break;
      case LIEN_PENDANT:
        fs::create_symlink("nouveau", chemin);
        attendus.insert(attendus.end(), {"f", "nouveau"});
        cible = dossier + "/nouveau";
        break;
      // Only the link is expected afterwards: the writing must not make the folder "absent" to
      // satisfy it.
      case LIEN_SANS_DOSSIER:
        fs::create_symlink("absent/x", chemin);
        attendus.push_back("f");
        break;
      case DOSSIER: fs::create_directory(chemin); attendus.push_back("f"); break;
      case BOUCLE:
        fs::create_symlink("g", chemin);
        fs::create_symlink("f", dossier + "/g");
        attendus.insert(attendus.end(), {"f", "g"});
        break;
      case FIFO:
        ASSERT_EQ(mkfifo(chemin.c_str(), 0600), 0);
        attendus.push_back("f");
        // Opening a FIFO to write blocks until a reader opens it, so the reader needs a thread of
        // its own, started before the writing.
        lecteur = std::async(std::launch::async, [chemin] { return lit_fichier(chemin); });
        break;
      case TUBE:
        ASSERT_EQ(pipe(tube), 0);
        // The link names the pipe's write end by its descriptor number in this process, so that
        // end must stay open until the writing is done.
        fs::create_symlink("/proc/self/fd/" + std::to_string(tube[1]), chemin);
        attendus.push_back("f");
        break;
      case PLEIN:
        // /dev/full opens normally and refuses the bytes with ENOSPC, so the failure belongs to
        // the writing step and not to the opening.
        fs::create_symlink("/dev/full", chemin);
        attendus.push_back("f");
        break;
    }
    struct stat avant;
    // lstat looks at the link itself, not its target. For a missing file it fails, and the &&
    // keeps avant from being read unfilled.
    const bool lien = lstat(chemin.c_str(), &avant) == 0 && S_ISLNK(avant.st_mode);
    echec_ecriture e = ecrit_en_place(chemin, octets);
    EXPECT_EQ(e.etape, c.echec) << e.message();
    if (c.echec != etape_ecriture::aucune) {
      EXPECT_EQ(e.cause, c.cause) << e.message();
      EXPECT_NE(e.message().find(strerror(c.cause)), std::string::npos) << e.message();
    }
    // noms returns sorted names while the cases append theirs at the end: ".f.tmp-abc", "f.tmp",
    // "f" becomes ".f.tmp-abc", "f", "f.tmp".
    std::sort(attendus.begin(), attendus.end());
    EXPECT_EQ(noms(dossier), attendus) << "a file was left, or taken away";
    EXPECT_EQ(lit_fichier(dossier + "/f.tmp"), "theirs\n");
    struct stat apres;
    ASSERT_EQ(lstat(chemin.c_str(), &apres), 0);
    if (lien) {
      EXPECT_TRUE(S_ISLNK(apres.st_mode)) << "the link was replaced";
    }
    // Keeps the cases that end in a regular file. The pipe is excluded by name because it too is
    // reached through a link, and reading it back belongs to the block further down.
    if (c.echec == etape_ecriture::aucune && (c.g == ABSENT || c.g == FICHIER || lien) && c.g != TUBE) {
      EXPECT_EQ(lit_fichier(cible), octets);
      struct stat s;
      ASSERT_EQ(stat(cible.c_str(), &s), 0);
      EXPECT_TRUE(S_ISREG(s.st_mode));
      // The file must have the mode of an ordinary creation: 0644 under a mask of 022. One left at
      // 0600, as mkstemp makes it, would fail here.
      EXPECT_EQ(s.st_mode & 0777, 0666 & ~masque_courant());
    }
    if (c.g == FIFO) {
      EXPECT_TRUE(S_ISFIFO(apres.st_mode));
      EXPECT_EQ(lecteur.get(), octets);
    }
    if (c.g == TUBE) {
      // With the write end closed, read returns 0 instead of blocking if nothing was written. The
      // 10 bytes fit in the pipe's buffer, so the writing could finish before anyone read, and the
      // zeroed array ends the string.
      close(tube[1]);
      char lu[64] = {};
      EXPECT_EQ(read(tube[0], lu, sizeof lu), static_cast<ssize_t>(octets.size()));
      EXPECT_EQ(std::string(lu), octets);
      close(tube[0]);
    }
  }
}

// A writing that fails or is given up leaves the earlier file as it was, and nothing
// beside it.
TEST(EcritureEnPlace, AnUnfinishedWritingLeavesTheEarlierFile) {
  dossier_run r;
  const dossier_propre d(r);
  const std::string chemin = d.racine + "/f";
  ecrit(chemin, "old\n");
  {
    // The block ends without met_en_place, so the destructor alone has to give the writing up and
    // remove the new file.
    ecriture_en_place e;
    ASSERT_FALSE(e.ouvre(chemin));
    EXPECT_TRUE(e.remplace());
    ASSERT_FALSE(e.ecrit("half"));
    EXPECT_EQ(noms(d.racine).size(), 2u);  // f and the new file
  }
  EXPECT_EQ(lit_fichier(chemin), "old\n");
  EXPECT_EQ(noms(d.racine), std::vector<std::string>{"f"});
  ecriture_en_place e;
  ASSERT_FALSE(e.ouvre(chemin));
  FILE *f = e.flux();
  ASSERT_NE(f, nullptr);
  fputs("through the stream\n", f);
  // Closing and putting into place are separate steps: the text passed through the stream must not
  // show under the target's name until the second.
  ASSERT_FALSE(e.ferme());
  EXPECT_EQ(lit_fichier(chemin), "old\n") << "replaced before met_en_place";
  ASSERT_FALSE(e.met_en_place());
  EXPECT_EQ(lit_fichier(chemin), "through the stream\n");
  EXPECT_EQ(noms(d.racine), std::vector<std::string>{"f"});
}

// New files of the same target that no live writer holds are removed by the next
// writing; a live writer's, and names that are not of that shape, stay.
TEST(EcritureEnPlace, StaleNewFilesRemovedByTheNextWriting) {
  dossier_run r;
  const dossier_propre d(r);
  const std::string chemin = d.racine + "/m";
  // Right shape, six characters after "tmp-", and no lock held on it: the one file here that must
  // go.
  ecrit(d.racine + "/.m.tmp-AbC123", "killed writer\n");
  ecrit(d.racine + "/.m.tmp-live00", "live writer\n");
  ecrit(d.racine + "/.m.tmp-toolong", "not ours\n");
  ecrit(d.racine + "/.n.tmp-AbC123", "another file's\n");
  ecrit(d.racine + "/.m.tmp-", "not ours\n");
  int vivant = open((d.racine + "/.m.tmp-live00").c_str(), O_RDONLY);
  ASSERT_GE(vivant, 0);
  // A flock lock belongs to the open file, not to the process, so a second opening from this same
  // process meets it as another program's would.
  ASSERT_EQ(flock(vivant, LOCK_EX), 0);
  // A live writer of this process: its new file is locked by its own descriptor.
  ecriture_en_place autre;
  ASSERT_FALSE(autre.ouvre(chemin));
  ASSERT_FALSE(ecrit_en_place(chemin, "model\n"));
  EXPECT_EQ(lit_fichier(chemin), "model\n");
  std::vector<std::string> v = noms(d.racine);
  // The five names checked below plus the new file of autre, still being written, whose suffix the
  // test does not know.
  EXPECT_EQ(v.size(), 6u);
  EXPECT_EQ(std::count(v.begin(), v.end(), ".m.tmp-AbC123"), 0);
  for (const char *reste : {".m.tmp-live00", ".m.tmp-toolong", ".n.tmp-AbC123", ".m.tmp-", "m"})
    EXPECT_EQ(std::count(v.begin(), v.end(), reste), 1) << reste;
  autre.abandonne();
  close(vivant);
}

// A writer ended by a signal it catches, or by exit, leaves no new file; a signal the
// caller ignores stays ignored.
TEST(EcritureEnPlace, SignalsAndExitRemoveTheNewFile) {
  enum fin { SIGNAL_TERM, SIGNAL_HUP, SIGNAL_INT, SORTIE, IGNORE };
  struct cas {
    const char *quoi;
    fin f;
  } const table[] = {{"SIGTERM", SIGNAL_TERM}, {"SIGHUP", SIGNAL_HUP}, {"SIGINT", SIGNAL_INT},
                     {"exit", SORTIE}, {"SIGTERM ignored", IGNORE}};
  for (const cas &c : table) {
    SCOPED_TRACE(c.quoi);
    dossier_run r;
    const dossier_propre d(r);
    const std::string chemin = d.racine + "/m";
    ecrit(chemin, "old\n");
    // The writer runs in a child because each case ends its process. The child leaves by a signal,
    // exit or _exit, none of which unwinds the stack, so its copy of r is not destroyed and the
    // parent can still look at the folder.
    pid_t p = fork();
    ASSERT_GE(p, 0);
    if (p == 0) {
      // Must come before the handlers are installed, since the case checks that installing them
      // respects a signal already ignored.
      if (c.f == IGNORE) signal(SIGTERM, SIG_IGN);
      retire_provisoires_aux_signaux();
      // Static because exit destroys static objects but not the locals of functions still running.
      static ecriture_en_place e;
      if (e.ouvre(chemin) || e.ecrit("half")) _exit(100);
      switch (c.f) {
        case SIGNAL_TERM: raise(SIGTERM); break;
        case SIGNAL_HUP: raise(SIGHUP); break;
        case SIGNAL_INT: raise(SIGINT); break;
        case SORTIE: exit(7);
        // raise returns when the signal is ignored. Two names, m and the new file, show that the
        // writing is still under way and give 8; any other count gives 9. The exit must then
        // remove the new file.
        case IGNORE: raise(SIGTERM); exit(noms(d.racine).size() == 2 ? 8 : 9);
      }
      // Reached only if a raise that should have ended the child returned; like 100 for a failed
      // start, 101 matches no expected status.
      _exit(101);
    }
    int statut = 0;
    ASSERT_EQ(waitpid(p, &statut, 0), p);
    switch (c.f) {
      // The child must die of the signal itself, not exit with a code after cleaning up, so that
      // its parent sees the true cause.
      case SIGNAL_TERM: EXPECT_TRUE(WIFSIGNALED(statut) && WTERMSIG(statut) == SIGTERM); break;
      case SIGNAL_HUP: EXPECT_TRUE(WIFSIGNALED(statut) && WTERMSIG(statut) == SIGHUP); break;
      case SIGNAL_INT: EXPECT_TRUE(WIFSIGNALED(statut) && WTERMSIG(statut) == SIGINT); break;
      case SORTIE: EXPECT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 7); break;
      case IGNORE: EXPECT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 8) << statut; break;
    }
    EXPECT_EQ(noms(d.racine), std::vector<std::string>{"m"});
    EXPECT_EQ(lit_fichier(chemin), "old\n");
  }
}
