// filtre_console [-t] [-l LOG] [-n PASSES_FILE]  <  standard output of etiqueteur
//
// Shows a run of the tagger on a terminal. The model reports before training and the
// tagging stage (its header and its progress bar) are passed through as they come; the
// training stage, whose traces run to megabytes per pass, is replaced by one line that
// is rewritten in place: "\r training: pass N, T s". When standard output is not a
// terminal (a log, a pipe), that line is written as plain lines instead, one when the
// training starts, one every 5 s, and the last one with the number of passes. Nothing is
// kept beyond a few bytes of look-behind, so the memory does not depend on the length of
// the run.
//   -t              the line rewritten in place whatever standard output is
//   -l LOG          also copies the whole raw input to LOG
//   -n PASSES_FILE  writes the number of training passes ("amelioration" lines) there
// Where the stages meet in the program's output:
//   - the training stage starts with the backward trace, "beta(%i,%i)=%f " items, on the
//     last line of the transition report, which has no line end;
//   - each pass starts with the line "amelioration";
//   - the tagging stage starts with "\n", 58 '-', "\n".
// Exit status: 0, or 1 when an option is wrong or a file cannot be written.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

static const std::string_view DEBUT_TRACE = "beta(";
static const std::string_view PASSE = "amelioration\n";
static const std::string SEPARATEUR = "\n" + std::string(58, '-') + "\n";
// Look-behind needed to recognise a marker split between two reads.
static const size_t QUEUE = 64;

[[noreturn]] static void echoue(const std::string &message) {
  fprintf(stderr, "filtre_console: %s\n", message.c_str());
  exit(1);
}

static double maintenant() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Writes all of s to standard output at once: the bar must show as it grows.
static void affiche(std::string_view s) {
  while (!s.empty()) {
    ssize_t n = write(STDOUT_FILENO, s.data(), s.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the terminal went away: keep reading so the program is not blocked
    }
    s.remove_prefix(static_cast<size_t>(n));
  }
}

enum class etape { rapports, apprentissage, etiquetage };

struct filtre {
  etape e = etape::rapports;
  std::string attente;  // reports: bytes that may begin "beta(", held back
  std::string queue;    // training: the last bytes seen, for markers across reads
  long passes = 0;
  double debut = 0, dernier_affichage = 0;
  bool vivant = true;  // the line rewritten in place, or plain lines

  // At most ten updates a second in place, one every 5 s as plain lines; the last one
  // says how many passes were made and is ended by what follows it.
  void ligne_apprentissage(bool forcer, bool derniere = false) {
    double t = maintenant();
    if (!forcer && t - dernier_affichage < (vivant ? 0.1 : 5.0)) return;
    const bool premiere = dernier_affichage == 0;
    dernier_affichage = t;
    char s[96];
    const char *avant = vivant ? "\r" : premiere ? "" : "\n";
    if (derniere)
      snprintf(s, sizeof s, "%s training: %ld pass%s, %.1f s%s", avant, passes, passes == 1 ? "" : "es", t - debut,
               vivant ? "   " : "");
    else
      snprintf(s, sizeof s, "%s training: pass %ld, %.1f s%s", avant, passes, t - debut, vivant ? " " : "");
    affiche(s);
  }

  // Reports: everything passes, except the start of the backward trace.
  void rapports(std::string_view d, std::string &sortie) {
    for (size_t i = 0; i < d.size(); i++) {
      char c = d[i];
      if (c == DEBUT_TRACE[attente.size()]) {
        attente.push_back(c);
        if (attente.size() == DEBUT_TRACE.size()) {
          affiche(sortie);
          sortie.clear();
          attente.clear();
          e = etape::apprentissage;
          debut = maintenant();
          queue.assign(DEBUT_TRACE);
          affiche("\n");
          ligne_apprentissage(true);
          apprentissage(d.substr(i + 1));
          return;
        }
        continue;
      }
      // "beta(" has no prefix that is also its suffix: a mismatch restarts the match.
      sortie += attente;
      attente.clear();
      if (c == DEBUT_TRACE[0])
        attente.push_back(c);
      else
        sortie.push_back(c);
    }
  }

  // Training: only line ends matter, and only a handful per pass.
  void apprentissage(std::string_view d) {
    size_t pos = 0;
    while (pos < d.size()) {
      const void *p = memchr(d.data() + pos, '\n', d.size() - pos);
      if (p == nullptr) {
        garde(d.substr(pos));
        break;
      }
      size_t nl = static_cast<size_t>(static_cast<const char *>(p) - d.data());
      garde(d.substr(pos, nl + 1 - pos));
      pos = nl + 1;
      std::string_view q(queue);
      if (q.ends_with(PASSE)) {
        passes++;
        ligne_apprentissage(false);
      } else if (q.ends_with(SEPARATEUR)) {
        ligne_apprentissage(true, true);
        e = etape::etiquetage;
        affiche(SEPARATEUR);
        affiche(d.substr(pos));
        return;
      }
    }
    ligne_apprentissage(false);
  }

  void garde(std::string_view d) {
    if (d.size() >= QUEUE) {
      queue.assign(d.substr(d.size() - QUEUE));
    } else {
      queue.append(d);
      if (queue.size() > 2 * QUEUE) queue.erase(0, queue.size() - QUEUE);
    }
  }

  void lit(std::string_view d) {
    if (e == etape::rapports) {
      std::string sortie;
      rapports(d, sortie);
      affiche(sortie);
    } else if (e == etape::apprentissage) {
      apprentissage(d);
    } else {
      affiche(d);
    }
  }

  void fin() {
    if (e == etape::rapports) affiche(attente);
    // The program stopped inside training: close the live line.
    if (e == etape::apprentissage) {
      ligne_apprentissage(true, true);
      affiche("\n");
    }
  }
};

int main(int argc, char **argv) {
  const char *journal = nullptr;
  const char *fichier_passes = nullptr;
  filtre f;
  f.vivant = isatty(STDOUT_FILENO);
  for (int i = 1; i < argc; i++) {
    std::string_view a = argv[i];
    if (a == "-t")
      f.vivant = true;
    else if (a == "-l" && i + 1 < argc)
      journal = argv[++i];
    else if (a == "-n" && i + 1 < argc)
      fichier_passes = argv[++i];
    else
      echoue("usage: filtre_console [-t] [-l LOG] [-n PASSES_FILE]");
  }
  FILE *log = nullptr;
  if (journal != nullptr) {
    log = fopen(journal, "w");
    if (log == nullptr) echoue(std::string("cannot create ") + journal + ": " + strerror(errno));
    static_cast<void>(setvbuf(log, nullptr, _IOFBF, 1 << 20));
  }
#ifdef F_SETPIPE_SZ
  // A wider pipe lets the program write its traces in fewer, larger pieces.
  static_cast<void>(fcntl(STDIN_FILENO, F_SETPIPE_SZ, 1 << 20));
#endif

  static char tampon[1 << 17];
  for (;;) {
    ssize_t n = read(STDIN_FILENO, tampon, sizeof tampon);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view d(tampon, static_cast<size_t>(n));
    if (log != nullptr) fwrite(d.data(), 1, d.size(), log);
    f.lit(d);
  }
  f.fin();

  bool ok = true;
  if (log != nullptr && (ferror(log) || fclose(log) != 0)) {
    fprintf(stderr, "filtre_console: cannot write %s\n", journal);
    ok = false;
  }
  if (fichier_passes != nullptr) {
    FILE *p = fopen(fichier_passes, "w");
    if (p == nullptr || fprintf(p, "%ld\n", f.passes) < 0 || fclose(p) != 0) {
      fprintf(stderr, "filtre_console: cannot write %s\n", fichier_passes);
      ok = false;
    }
  }
  return ok ? 0 : 1;
}
