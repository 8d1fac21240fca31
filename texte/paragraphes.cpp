#include "paragraphes.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "lecture.h"
#include "parallele.h"

static const size_t TAILLE_LECTURE = 1 << 20;
// Reads of the sequential stream: what a pipe holds at once, so it never waits for more.
static const size_t TAILLE_LECTURE_SEQUENTIELLE = 1 << 16;

static bool blanc(std::string_view t, size_t i) { return est_blanc(static_cast<unsigned char>(t[i])); }

// True when a piece may end just before p (0 < p < size); *debut_blanc receives the
// start of the run of whitespace before p.
static bool est_fin(std::string_view t, size_t p, int sauts, size_t *debut_blanc) {
  size_t r = p;
  while (r > 0 && blanc(t, r - 1)) r--;
  // A line ends at a LF, a CR LF or a lone CR; the byte before the run is not a CR.
  int n = 0;
  for (size_t i = r; i < p; i++) n += t[i] == '\r' || (t[i] == '\n' && (i == r || t[i - 1] != '\r'));
  *debut_blanc = r;
  return n >= sauts;
}

size_t derniere_fin(std::string_view texte, int sauts, size_t depuis) {
  size_t p = texte.size();
  size_t bas = std::max<size_t>(depuis, 1);
  while (p > bas) {
    p--;
    if (blanc(texte, p) || !blanc(texte, p - 1)) continue;
    size_t r;
    if (est_fin(texte, p, sauts, &r)) return p;
    p = r;
  }
  return 0;
}

size_t premiere_fin(std::string_view texte, int sauts, size_t depuis) {
  for (size_t p = std::max<size_t>(depuis, 1); p < texte.size(); p++) {
    if (blanc(texte, p) || !blanc(texte, p - 1)) continue;
    size_t r;
    if (est_fin(texte, p, sauts, &r)) return p;
  }
  return 0;
}

struct morceau_paragraphes {
  std::string entree;
  uint64_t debut = 0;
  produit_morceau produit = {};
  bool fait = false;
};

namespace {
struct place {
  atelier_paragraphes *a;
  int fil;
};
}  // namespace

struct atelier_paragraphes {
  const traite_morceau *traite;
  std::mutex verrou;
  std::condition_variable travail, fini;
  std::deque<std::shared_ptr<morceau_paragraphes>> a_faire;
  bool arret = false;
  int signal = -1;  // an eventfd written when a piece is done, or -1
  std::vector<place> places;  // one per thread
};

namespace {

// A sequential stretch: the bytes that waited, then fd, up to the first place where a
// piece may end (limite), passed on through a socket to the sequential work, whose
// reads then return what has come as a pipe's do.
struct troncon {
  std::string tampon;  // bytes read, from the first not yet passed on
  size_t servis;       // bytes of tampon passed on
  uint64_t passes;     // bytes passed on in all
  size_t limite;       // where the stretch ends, or 0 while unknown
  int fd, sauts;
  int vers;            // the socket's end written, closed at the end of the stretch
  bool fin;            // fd has ended
  int erreur;          // errno of the read error that ended it, or 0
};

}  // namespace

static void *boucle_fil(void *arg) {
  place *p = static_cast<place *>(arg);
  atelier_paragraphes *a = p->a;
  std::unique_lock<std::mutex> l(a->verrou);
  for (;;) {
    a->travail.wait(l, [a] { return a->arret || !a->a_faire.empty(); });
    if (a->a_faire.empty()) return nullptr;
    std::shared_ptr<morceau_paragraphes> m = a->a_faire.front();
    a->a_faire.pop_front();
    l.unlock();
    (*a->traite)(m->entree, m->debut, p->fil, &m->produit);
    std::string().swap(m->entree);
    l.lock();
    m->fait = true;
    a->fini.notify_all();
    if (a->signal >= 0) {
      const uint64_t un = 1;
      static_cast<void>(write(a->signal, &un, sizeof un));
    }
  }
}

// Reads fd on, up to the end of the stretch: false when the stretch is complete.
static bool lit_suite(troncon *t) {
  if (t->limite != 0 || t->fin) return false;
  // Keeps the bytes from the run of whitespace before the first one not passed on.
  size_t garde = t->servis;
  while (garde > 0 && blanc(t->tampon, garde - 1)) garde--;
  t->tampon.erase(0, garde);
  t->servis -= garde;
  size_t avant = t->tampon.size();
  t->tampon.resize(avant + TAILLE_LECTURE_SEQUENTIELLE);
  ssize_t n;
  do n = read(t->fd, t->tampon.data() + avant, TAILLE_LECTURE_SEQUENTIELLE);
  while (n < 0 && errno == EINTR);
  t->tampon.resize(avant + (n > 0 ? static_cast<size_t>(n) : 0));
  if (n <= 0) {
    t->fin = true;
    if (n < 0) t->erreur = errno;
    return false;
  }
  // No piece could end before avant: the bytes there were known at the last search.
  t->limite = premiere_fin(t->tampon, t->sauts, avant);
  return true;
}

static void *alimente(void *arg) {
  troncon *t = static_cast<troncon *>(arg);
  do {
    size_t jusqua = t->limite != 0 ? t->limite : t->tampon.size();
    while (t->servis < jusqua) {
      ssize_t n = send(t->vers, t->tampon.data() + t->servis, jusqua - t->servis, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      // The reader has gone: the stretch ends here.
      if (n <= 0) {
        t->fin = true;
        close(t->vers);
        return nullptr;
      }
      t->servis += static_cast<size_t>(n);
      t->passes += static_cast<uint64_t>(n);
    }
  } while (lit_suite(t));
  close(t->vers);
  return nullptr;
}

// True when a read of fd may have to wait: nothing is there yet.
static bool attendrait(int fd) {
  pollfd p = {fd, POLLIN, 0};
  int n;
  do n = poll(&p, 1, 0);
  while (n < 0 && errno == EINTR);
  return n == 0;
}

travail_paragraphes::travail_paragraphes(int fd, FILE *sortie, const reglages_paragraphes &r,
                                         const traite_morceau &morceau, const ecrit_morceau &ecrit,
                                         const traite_flux &sequentiel)
    : fd_(fd), sortie_(sortie), r_(r), traite_(morceau), ecrit_produit_(ecrit), sequentiel_(sequentiel),
      lecture_(std::min(TAILLE_LECTURE, std::max<size_t>(r.taille, 1))), atelier_(std::make_unique<atelier_paragraphes>()) {
  atelier_paragraphes &a = *atelier_;
  a.traite = &traite_;
  a.places.resize(static_cast<size_t>(r.nb_fils));
  a.signal = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  for (int k = 0; k < r.nb_fils; k++) {
    a.places[k] = {&a, k};
    pthread_t f;
    if (!lance_fil(&f, boucle_fil, &a.places[k])) break;
    fils_.push_back(f);
  }
}

travail_paragraphes::~travail_paragraphes() {
  ecrit_faits(true);
  {
    std::lock_guard<std::mutex> l(atelier_->verrou);
    atelier_->arret = true;
    atelier_->travail.notify_all();
  }
  for (pthread_t f : fils_) pthread_join(f, nullptr);
  if (atelier_->signal >= 0) close(atelier_->signal);
}

void travail_paragraphes::ecrit(const produit_morceau &p) {
  if (bilan_.erreur_ecriture == 0) bilan_.erreur_ecriture = ecrit_produit_(p);
}

void travail_paragraphes::ecrit_faits(bool tout) {
  std::unique_lock<std::mutex> l(atelier_->verrou);
  while (!en_cours_.empty()) {
    std::shared_ptr<morceau_paragraphes> m = en_cours_.front();
    if (!m->fait) {
      if (!tout) return;
      atelier_->fini.wait(l, [&m] { return m->fait; });
    }
    en_cours_.pop_front();
    l.unlock();
    ecrit(m->produit);
    l.lock();
  }
}

void travail_paragraphes::confie(std::string entree) {
  auto m = std::make_shared<morceau_paragraphes>();
  m->entree = std::move(entree);
  m->debut = origine_;
  origine_ += m->entree.size();
  if (fils_.empty()) {
    traite_(m->entree, m->debut, 0, &m->produit);
    ecrit(m->produit);
    return;
  }
  atelier_paragraphes &a = *atelier_;
  if (en_cours_.size() >= 2 * fils_.size()) {
    std::unique_lock<std::mutex> l(a.verrou);
    a.fini.wait(l, [this] { return en_cours_.front()->fait; });
  }
  ecrit_faits(false);
  std::lock_guard<std::mutex> l(a.verrou);
  en_cours_.push_back(m);
  a.a_faire.push_back(m);
  a.travail.notify_one();
}

bool travail_paragraphes::confie_jusqua_fin() {
  size_t p = derniere_fin(attente_, r_.sauts, sans_fin_);
  if (p == 0) {
    sans_fin_ = attente_.size();
    return false;
  }
  confie(attente_.substr(0, p));
  attente_.erase(0, p);
  sans_fin_ = 0;
  return true;
}

void travail_paragraphes::sequentiellement() {
  ecrit_faits(true);
  if (bilan_.erreur_ecriture != 0) return;
  troncon t = {std::move(attente_), 0, 0, 0, fd_, r_.sauts, -1, false, 0};
  int paire[2];
  pthread_t fil;
  FILE *flux = nullptr;
  bool lance = false;
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, paire) == 0) {
    t.vers = paire[1];
    flux = fdopen(paire[0], "rb");
    lance = flux != nullptr && lance_fil(&fil, alimente, &t);
    if (!lance) {
      if (flux != nullptr) fclose(flux);
      else close(paire[0]);
      close(paire[1]);
      flux = nullptr;
    }
  }
  int e = 0;
  if (lance) {
    e = sequentiel_(flux, origine_);
    fclose(flux);
    pthread_join(fil, nullptr);
  } else {
    // No thread to pass the bytes on: the whole stretch is read first.
    while (lit_suite(&t)) {
    }
    size_t jusqua = t.limite != 0 ? t.limite : t.tampon.size();
    flux = fmemopen(t.tampon.data(), jusqua, "r");
    if (jusqua > 0 && flux != nullptr) {
      e = sequentiel_(flux, origine_);
      t.servis = jusqua;
      t.passes = jusqua;
    }
    if (flux != nullptr) fclose(flux);
  }
  origine_ += t.passes;
  attente_ = t.tampon.substr(t.servis);
  sans_fin_ = 0;
  fin_ = fin_ || t.fin;
  if (t.erreur != 0 || e != 0) bilan_.erreur_lecture = t.erreur != 0 ? t.erreur : e;
}

bool travail_paragraphes::attend_entree() {
  if (!attendrait(fd_)) return false;
  confie_jusqua_fin();
  // The pieces go on while the input is awaited, written as they are done; only when
  // every one is written and the input still has to be waited for is the output flushed
  // and the paragraph begun worked on sequentially.
  const int signal = atelier_->signal;
  if (signal < 0) ecrit_faits(true);
  while (!en_cours_.empty() && bilan_.erreur_ecriture == 0) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {signal, POLLIN, 0}};
    int n;
    do n = poll(p, 2, -1);
    while (n < 0 && errno == EINTR);
    if (p[1].revents & POLLIN) {
      uint64_t v;
      static_cast<void>(read(signal, &v, sizeof v));
    }
    ecrit_faits(false);
    if (n < 0 || (p[0].revents & (POLLIN | POLLHUP | POLLERR))) break;
  }
  if (!en_cours_.empty() || !attendrait(fd_)) return false;
  if (bilan_.erreur_ecriture == 0 && fflush(sortie_) != 0) bilan_.erreur_ecriture = errno;
  if (attente_.empty()) return false;
  sequentiellement();
  return true;
}

void travail_paragraphes::lit() {
  size_t avant = attente_.size();
  attente_.resize(avant + lecture_);
  ssize_t n;
  do n = read(fd_, attente_.data() + avant, lecture_);
  while (n < 0 && errno == EINTR);
  attente_.resize(avant + (n > 0 ? static_cast<size_t>(n) : 0));
  if (n <= 0) {
    fin_ = true;
    if (n < 0) {
      // What was read before the error is worked on, as at an end of file.
      bilan_.erreur_lecture = errno;
      if (!attente_.empty()) confie(std::move(attente_));
    }
    return;
  }
  if (attente_.size() >= r_.taille && !confie_jusqua_fin() && attente_.size() >= r_.attente_max) sequentiellement();
}

bilan_paragraphes travail_paragraphes::traite() {
  while (bilan_.erreur_ecriture == 0 && bilan_.erreur_lecture == 0) {
    if (fin_) {
      if (!attente_.empty()) confie(std::move(attente_));
      break;
    }
    if (attend_entree()) continue;
    lit();
  }
  ecrit_faits(true);
  return bilan_;
}

bilan_paragraphes traite_par_paragraphes(int fd, FILE *sortie, const reglages_paragraphes &r,
                                         const traite_morceau &morceau, const ecrit_morceau &ecrit,
                                         const traite_flux &sequentiel) {
  return travail_paragraphes(fd, sortie, r, morceau, ecrit, sequentiel).traite();
}
