#include "sortie_trace.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "memoire.h"
#include "parallele.h"

// A block of pieces handed to the writer at once: pieces copied into its own bytes, and
// pieces of a template (pretes), whose pages may be lent to a pipe.
static const size_t OCTETS_BLOC = 1 << 18;
static const int MORCEAUX_BLOC = 1024;  // the most iovecs one writev or vmsplice takes
// Blocks in flight at the most: past them the caller waits for the writer.
static const int MAX_BLOCS = 8;

typedef struct {
  char *octets;  // OCTETS_BLOC bytes
  size_t n;
  iovec morceaux[MORCEAUX_BLOC];
  bool pretes[MORCEAUX_BLOC];
  int nb;
} bloc_sortie;

// A text built once, read-only once built, in pages of its own: released by munmap,
// never reused while a pipe may still hold its pages.
typedef struct {
  char *octets;
  size_t n;
  int taille, nb_cat;  // what it was built for; -1 when empty
} gabarit;

struct sortie_trace {
  bool fil;
  int fd;
  bool tube;  // fd is a pipe: template pieces are lent rather than copied
  bloc_sortie *courant;
  gabarit beta, emis;
  size_t *debuts_beta;  // taille + 1 offsets: row k of the trace (t = T-1-k) starts there
  size_t zeros_beta;    // start of the template's rows not yet handed over
  // Writer thread and its queue (a ring of blocks to write, a stack of free ones).
  pthread_t ecrivain;
  std::mutex verrou;
  std::condition_variable travail, libre;
  bloc_sortie *a_ecrire[MAX_BLOCS];
  int premier, nb_a_ecrire;
  bloc_sortie *libres[MAX_BLOCS];
  int nb_libres, nb_blocs;
  bool occupe, fin;
  std::atomic<int> erreur;
};

static bloc_sortie *nouveau_bloc() {
  bloc_sortie *b = static_cast<bloc_sortie *>(alloue(1, sizeof(bloc_sortie)));
  b->octets = static_cast<char *>(alloue(OCTETS_BLOC, 1));
  b->n = 0;
  b->nb = 0;
  return b;
}

static void libere_bloc(bloc_sortie *b) {
  free(b->octets);
  free(b);
}

// --- Writing. ---

// Writes (or lends, preter) the pieces iov[0 .. n) whole, advancing them; returns 0 or the
// errno of the failure. A descriptor that is not ready is waited for.
static int ecrit_tout(int fd, iovec *iov, int n, bool preter) {
  while (n > 0) {
    if (iov->iov_len == 0) {
      iov++;
      n--;
      continue;
    }
    ssize_t r = preter ? vmsplice(fd, iov, static_cast<unsigned long>(n), 0) : writev(fd, iov, n);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd p = {fd, POLLOUT, 0};
        poll(&p, 1, -1);
        continue;
      }
      return errno;
    }
    if (r == 0) return EIO;
    size_t reste = static_cast<size_t>(r);
    while (n > 0 && reste >= iov->iov_len) {
      reste -= iov->iov_len;
      iov++;
      n--;
    }
    if (n > 0) {
      iov->iov_base = static_cast<char *>(iov->iov_base) + reste;
      iov->iov_len -= reste;
    }
  }
  return 0;
}

// The writer's side: the pieces of b in order, runs of lent pieces and of copied ones.
static void ecrit_bloc(sortie_trace *s, bloc_sortie *b) {
  int k = 0;
  while (k < b->nb && s->erreur.load(std::memory_order_relaxed) == 0) {
    bool preter = s->tube && b->pretes[k];
    int fin = k + 1;
    while (fin < b->nb && (s->tube && b->pretes[fin]) == preter) fin++;
    int e = ecrit_tout(s->fd, b->morceaux + k, fin - k, preter);
    if (preter && (e == EINVAL || e == ENOSYS || e == EBADF)) {
      s->tube = false;  // the descriptor takes no lent pages: copy what is left
      continue;
    }
    if (e != 0) s->erreur.store(e);
    k = fin;
  }
}

// Without a thread: the pieces through stdout's stream, in the caller's thread.
static void ecrit_bloc_flux(bloc_sortie *b) {
  for (int k = 0; k < b->nb; k++) {
    size_t ecrits = fwrite(b->morceaux[k].iov_base, 1, b->morceaux[k].iov_len, stdout);
    (void)ecrits;  // the stream keeps its error state for the caller
  }
}

static void *boucle_ecrivain(void *arg) {
  sortie_trace *s = static_cast<sortie_trace *>(arg);
  std::unique_lock<std::mutex> l(s->verrou);
  for (;;) {
    s->travail.wait(l, [s] { return s->nb_a_ecrire > 0 || s->fin; });
    if (s->nb_a_ecrire == 0) return nullptr;
    bloc_sortie *b = s->a_ecrire[s->premier];
    s->occupe = true;
    l.unlock();
    ecrit_bloc(s, b);
    b->n = 0;
    b->nb = 0;
    l.lock();
    s->premier = (s->premier + 1) % MAX_BLOCS;
    s->nb_a_ecrire--;
    s->occupe = false;
    s->libres[s->nb_libres++] = b;
    s->libre.notify_all();
  }
}

// Hands the current block over (written at once without a thread) and starts a new one.
static void soumet(sortie_trace *s) {
  bloc_sortie *b = s->courant;
  if (b->nb == 0) return;
  if (!s->fil) {
    ecrit_bloc_flux(b);
    b->n = 0;
    b->nb = 0;
    return;
  }
  std::unique_lock<std::mutex> l(s->verrou);
  s->a_ecrire[(s->premier + s->nb_a_ecrire) % MAX_BLOCS] = b;
  s->nb_a_ecrire++;
  s->travail.notify_one();
  if (s->nb_libres == 0 && s->nb_blocs < MAX_BLOCS) {
    s->nb_blocs++;
    l.unlock();
    s->courant = nouveau_bloc();
    return;
  }
  s->libre.wait(l, [s] { return s->nb_libres > 0; });
  s->courant = s->libres[--s->nb_libres];
}

// Waits until the writer has written everything handed over.
static void attend_ecrit(sortie_trace *s) {
  soumet(s);
  if (!s->fil) return;
  std::unique_lock<std::mutex> l(s->verrou);
  s->libre.wait(l, [s] { return s->nb_a_ecrire == 0 && !s->occupe; });
}

// Room for n bytes (n <= OCTETS_BLOC) and one more piece in the current block.
static char *reserve(sortie_trace *s, size_t n) {
  bloc_sortie *b = s->courant;
  if (b->n + n > OCTETS_BLOC || b->nb == MORCEAUX_BLOC) {
    soumet(s);
    b = s->courant;
  }
  return b->octets + b->n;
}

// The bytes from the end of the current block's bytes up to fin become a copied piece.
static void valide(sortie_trace *s, const char *fin) {
  bloc_sortie *b = s->courant;
  char *debut = b->octets + b->n;
  size_t n = static_cast<size_t>(fin - debut);
  if (n == 0) return;
  b->n += n;
  if (b->nb > 0 && !b->pretes[b->nb - 1] &&
      static_cast<char *>(b->morceaux[b->nb - 1].iov_base) + b->morceaux[b->nb - 1].iov_len == debut) {
    b->morceaux[b->nb - 1].iov_len += n;
    return;
  }
  b->morceaux[b->nb].iov_base = debut;
  b->morceaux[b->nb].iov_len = n;
  b->pretes[b->nb] = false;
  b->nb++;
}

// A piece of a template.
static void ajoute_pret(sortie_trace *s, const char *p, size_t n) {
  if (n == 0) return;
  bloc_sortie *b = s->courant;
  if (b->nb > 0 && b->pretes[b->nb - 1] &&
      static_cast<char *>(b->morceaux[b->nb - 1].iov_base) + b->morceaux[b->nb - 1].iov_len == p) {
    b->morceaux[b->nb - 1].iov_len += n;
    return;
  }
  if (b->nb == MORCEAUX_BLOC) {
    soumet(s);
    b = s->courant;
  }
  b->morceaux[b->nb].iov_base = const_cast<char *>(p);
  b->morceaux[b->nb].iov_len = n;
  b->pretes[b->nb] = true;
  b->nb++;
}

// --- Formatting. ---

static int nb_chiffres(int v) {
  int n = 1;
  for (unsigned u = static_cast<unsigned>(v); u >= 10; u /= 10) n++;
  return n;
}

// "%i" of v >= 0 at p; returns the end.
static char *ecrit_entier(char *p, int v) {
  int n = nb_chiffres(v);
  unsigned u = static_cast<unsigned>(v);
  for (int k = n - 1; k >= 0; k--) {
    p[k] = static_cast<char>('0' + u % 10);
    u /= 10;
  }
  return p + n;
}

static char *ecrit_texte(char *p, const char *texte, size_t n) {
  memcpy(p, texte, n);
  return p + n;
}

static const char ZERO[] = "0.000000";
static const size_t LONGUEUR_ZERO = sizeof ZERO - 1;

// True when "%f" of the true value stocke x 2^e surely prints "0.000000" (values below
// 4.9e-7, most of a long text), without formatting it.
static inline bool zero_imprime(double stocke, int e) {
  if (!(stocke >= 0) || std::signbit(stocke)) return false;
  if (stocke == 0 || (e <= -22 && stocke < 1.0)) return true;
  return std::ldexp(stocke, e) < 4.9e-7;
}

// True when every value of the row prints "0.000000". With a scale of 2^-22 or less it is
// enough that every stored value lies in [+0, 1): their bits then lie below those of 1.0.
static bool ligne_zero(const double *ligne, int e, int n) {
  if (e <= -22) {
    const uint64_t un = 0x3FF0000000000000ull;
    bool dessous = true;
    for (int i = 0; i < n; i++) {
      uint64_t bits;
      memcpy(&bits, &ligne[i], sizeof bits);
      dessous &= bits < un;
    }
    if (dessous) return true;
  }
  for (int i = 0; i < n; i++)
    if (!zero_imprime(ligne[i], e)) return false;
  return true;
}

// "%f" of the largest double is 316 bytes.
static const size_t MAX_VALEUR = 400;

// "%f" of the true value stocke x 2^e at p; returns the end.
static char *ecrit_valeur(char *p, double stocke, int e) {
  if (zero_imprime(stocke, e)) return ecrit_texte(p, ZERO, LONGUEUR_ZERO);
  return p + snprintf(p, MAX_VALEUR, "%f", std::ldexp(stocke, e));
}

static char *alloue_gabarit(gabarit *g, size_t n) {
  void *p = mmap(nullptr, n > 0 ? n : 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) plus_de_memoire();
  // Large pages halve what lending the pages to a pipe, and reading them there, cost the
  // kernel; without them nothing changes but that cost.
  madvise(p, n > 0 ? n : 1, MADV_HUGEPAGE);
  g->octets = static_cast<char *>(p);
  g->n = n;
  return g->octets;
}

static void fige_gabarit(gabarit *g, int taille, int nb_cat) {
  mprotect(g->octets, g->n > 0 ? g->n : 1, PROT_READ);
  g->taille = taille;
  g->nb_cat = nb_cat;
}

static void libere_gabarit(gabarit *g) {
  if (g->taille >= 0) munmap(g->octets, g->n > 0 ? g->n : 1);
  g->taille = -1;
}

// A template for other sizes than the one built: the writer first writes everything
// that may point into the old one.
static bool gabarit_a_refaire(sortie_trace *s, gabarit *g, int taille, int nb_cat) {
  if (g->taille == taille && g->nb_cat == nb_cat) return false;
  if (g->taille >= 0) {
    attend_ecrit(s);
    libere_gabarit(g);
  }
  return true;
}

// The beta trace with every value "0.000000", and the offset of each of its rows.
static void prepare_gabarit_beta(sortie_trace *s, int taille, int nb_cat) {
  if (!gabarit_a_refaire(s, &s->beta, taille, nb_cat)) return;
  int fin = taille - 1;
  size_t n = 1;  // the line end after the last row
  size_t categories = 0;
  for (int i = 0; i < nb_cat; i++) categories += static_cast<size_t>(nb_chiffres(i));
  // "beta(" "," ")=" value " ": 17 bytes besides the two numbers.
  size_t fixe = 9 + LONGUEUR_ZERO;
  for (int t = 0; t <= fin; t++)
    n += static_cast<size_t>(nb_cat) * (fixe + static_cast<size_t>(nb_chiffres(t))) + categories;
  char *p = alloue_gabarit(&s->beta, n);
  free(s->debuts_beta);
  s->debuts_beta = static_cast<size_t *>(alloue(static_cast<size_t>(taille) + 1, sizeof(size_t)));
  for (int k = 0; k < taille; k++) {
    int t = fin - k;
    s->debuts_beta[k] = static_cast<size_t>(p - s->beta.octets);
    for (int i = 0; i < nb_cat; i++) {
      // Position first in the last row's items, category first in the others.
      p = ecrit_texte(p, "beta(", 5);
      p = ecrit_entier(p, k == 0 ? fin : i);
      *p++ = ',';
      p = ecrit_entier(p, k == 0 ? i : t);
      p = ecrit_texte(p, ")=", 2);
      p = ecrit_texte(p, ZERO, LONGUEUR_ZERO);
      *p++ = ' ';
    }
    if (k == 0) *p++ = '\n';
  }
  s->debuts_beta[taille] = static_cast<size_t>(p - s->beta.octets);
  fige_gabarit(&s->beta, taille, nb_cat);
}

// The emission re-estimation's trace, whole.
static void prepare_gabarit_emis(sortie_trace *s, int taille, int nb_cat) {
  if (!gabarit_a_refaire(s, &s->emis, taille, nb_cat)) return;
  size_t positions = 0;
  for (int t = 0; t < taille; t++) positions += static_cast<size_t>(nb_chiffres(t)) + 4;  // "(" "," ")|"
  size_t n = 0;
  for (int i = 0; i < nb_cat; i++)
    n += positions + static_cast<size_t>(taille) * static_cast<size_t>(nb_chiffres(i));
  char *p = alloue_gabarit(&s->emis, n);
  for (int i = 0; i < nb_cat; i++) {
    char tete[16];
    tete[0] = '(';
    char *f = ecrit_entier(tete + 1, i);
    *f++ = ',';
    size_t nt = static_cast<size_t>(f - tete);
    for (int t = 0; t < taille; t++) {
      p = ecrit_texte(p, tete, nt);
      p = ecrit_entier(p, t);
      p = ecrit_texte(p, ")|", 2);
    }
  }
  fige_gabarit(&s->emis, taille, nb_cat);
}

// A row of the trace as the template has it, [debut, fin), with its values formatted:
// each item is the template's text up to its '=', the value, a blank; the rest of the
// row (the last row's line end) follows.
static void formate_ligne(sortie_trace *s, const char *debut, const char *fin, const double *ligne, int e,
                          int nb_cat) {
  const char *q = debut;
  for (int i = 0; i < nb_cat; i++) {
    const char *egal = static_cast<const char *>(memchr(q, '=', static_cast<size_t>(fin - q)));
    size_t tete = static_cast<size_t>(egal + 1 - q);
    char *p = reserve(s, tete + MAX_VALEUR + 1);
    p = ecrit_texte(p, q, tete);
    p = ecrit_valeur(p, ligne[i], e);
    *p++ = ' ';
    valide(s, p);
    q = egal + 1 + LONGUEUR_ZERO + 1;
  }
  if (q < fin) {
    size_t reste = static_cast<size_t>(fin - q);
    char *p = reserve(s, reste);
    valide(s, ecrit_texte(p, q, reste));
  }
}

// --- Interface. ---

sortie_trace *sortie_trace_ouvre(bool fil) {
  sortie_trace *s = new (std::nothrow) sortie_trace;
  if (s == nullptr) plus_de_memoire();
  s->fil = fil;
  s->fd = STDOUT_FILENO;
  s->tube = false;
  s->courant = nouveau_bloc();
  s->beta.taille = s->emis.taille = -1;
  s->debuts_beta = nullptr;
  s->premier = s->nb_a_ecrire = 0;
  s->nb_libres = 0;
  s->nb_blocs = 1;
  s->occupe = s->fin = false;
  s->erreur.store(0);
  if (!fil) return s;
  fflush(stdout);  // what the stream holds comes first
  struct stat st;
  s->tube = fstat(s->fd, &st) == 0 && S_ISFIFO(st.st_mode);
  if (!lance_fil(&s->ecrivain, boucle_ecrivain, s)) s->fil = false;  // no thread to be had: the caller writes
  return s;
}

void sortie_trace_texte(sortie_trace *s, const char *texte) {
  size_t n = strlen(texte);
  while (n > 0) {
    size_t morceau = n < OCTETS_BLOC ? n : OCTETS_BLOC;
    char *p = reserve(s, morceau);
    valide(s, ecrit_texte(p, texte, morceau));
    texte += morceau;
    n -= morceau;
  }
}

void sortie_trace_ligne_beta(sortie_trace *s, const double *ligne, int e, int t, int taille, int nb_cat) {
  if (t < 0 || t >= taille || nb_cat < 1) return;
  int k = taille - 1 - t;
  if (k == 0) {
    prepare_gabarit_beta(s, taille, nb_cat);
    s->zeros_beta = 0;
  }
  const char *g = s->beta.octets;
  const size_t *debuts = s->debuts_beta;
  if (!ligne_zero(ligne, e, nb_cat)) {
    ajoute_pret(s, g + s->zeros_beta, debuts[k] - s->zeros_beta);
    formate_ligne(s, g + debuts[k], g + debuts[k + 1], ligne, e, nb_cat);
    s->zeros_beta = debuts[k + 1];
  }
  if (t == 0) {
    ajoute_pret(s, g + s->zeros_beta, debuts[taille] - s->zeros_beta);
    soumet(s);
  }
}

void sortie_trace_emis(sortie_trace *s, int taille, int nb_cat) {
  if (taille < 1 || nb_cat < 1) return;
  if (s == nullptr) {
    sortie_trace *locale = sortie_trace_ouvre(false);
    sortie_trace_emis(locale, taille, nb_cat);
    sortie_trace_ferme(locale);
    return;
  }
  prepare_gabarit_emis(s, taille, nb_cat);
  ajoute_pret(s, s->emis.octets, s->emis.n);
  soumet(s);
  if (!s->fil) fflush(stdout);
}

int sortie_trace_erreur(const sortie_trace *s) { return s->erreur.load(); }

int sortie_trace_vide(sortie_trace *s) {
  attend_ecrit(s);
  return sortie_trace_erreur(s);
}

int sortie_trace_ferme(sortie_trace *s) {
  soumet(s);
  if (s->fil) {
    {
      std::lock_guard<std::mutex> l(s->verrou);
      s->fin = true;
      s->travail.notify_one();
    }
    pthread_join(s->ecrivain, nullptr);
  }
  int e = s->erreur.load();
  libere_gabarit(&s->beta);
  libere_gabarit(&s->emis);
  free(s->debuts_beta);
  libere_bloc(s->courant);
  for (int k = 0; k < s->nb_libres; k++) libere_bloc(s->libres[k]);
  delete s;
  return e;
}
