#include "ecriture_en_place.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The new files being written, for the signal handler and the exit: fixed places that
// it reads with no lock and no allocation.
constexpr int NB_PLACES = 32;
struct place_provisoire {
  char chemin[PATH_MAX];
  std::atomic<int> occupee{0};
};
place_provisoire places[NB_PLACES];
std::mutex verrou_places;

void retire_tous() {
  for (place_provisoire &p : places)
    if (p.occupee.load() != 0) unlink(p.chemin);
}

// The place taken for chemin, or -1 when none is free (the new file is then removed
// only by the object and by the next writing).
int prend_place(const std::string &chemin) {
  static std::once_flag sortie;
  std::call_once(sortie, [] { atexit(retire_tous); });
  if (chemin.size() >= PATH_MAX) return -1;
  std::lock_guard<std::mutex> garde(verrou_places);
  for (int i = 0; i < NB_PLACES; i++)
    if (places[i].occupee.load() == 0) {
      std::memcpy(places[i].chemin, chemin.c_str(), chemin.size() + 1);
      places[i].occupee.store(1);
      return i;
    }
  return -1;
}

void rend_place(int &i) {
  if (i >= 0) places[i].occupee.store(0);
  i = -1;
}

void au_signal(int numero) {
  retire_tous();
  signal(numero, SIG_DFL);
  raise(numero);
}

echec_ecriture echec(etape_ecriture etape, int cause, const std::string &chemin) {
  echec_ecriture e;
  e.etape = etape;
  e.cause = cause;
  e.chemin = chemin;
  return e;
}

echec_ecriture ecrit_tout(int fd, std::string_view octets, const std::string &nom) {
  for (size_t fait = 0; fait < octets.size();) {
    ssize_t n = write(fd, octets.data() + fait, octets.size() - fait);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return echec(etape_ecriture::ecriture, n < 0 ? errno : EIO, nom);
    fait += static_cast<size_t>(n);
  }
  return {};
}

std::string dossier_de(const std::string &chemin) {
  size_t barre = chemin.rfind('/');
  return barre == std::string::npos ? "" : chemin.substr(0, barre + 1);
}

// What a path comes to once its links are followed.
struct destination {
  bool remplace = false;  // a regular file or nothing: replaced; else written through
  std::string chemin;     // the file replaced (remplace), or the path to open
};

echec_ecriture destination_de(const std::string &chemin, destination &d) {
  // What the kernel reaches through every link; it also follows the links that name no
  // path (/proc/self/fd/N of a pipe or of a deleted file).
  struct stat finale;
  const bool existe = stat(chemin.c_str(), &finale) == 0;
  if (existe && S_ISDIR(finale.st_mode)) return echec(etape_ecriture::ouverture, EISDIR, chemin);
  if (existe && !S_ISREG(finale.st_mode)) {
    d = {false, chemin};
    return {};
  }
  std::string p = chemin;
  for (int liens = 0;; liens++) {
    struct stat l;
    if (lstat(p.c_str(), &l) != 0) {
      if (errno != ENOENT) return echec(etape_ecriture::ouverture, errno, p);
      // Nothing there: a new file, unless the kernel reached a file of no name.
      d = {!existe, existe ? chemin : p};
      return {};
    }
    if (!S_ISLNK(l.st_mode)) {
      const bool meme = existe && l.st_dev == finale.st_dev && l.st_ino == finale.st_ino;
      if (existe && !meme) d = {false, chemin};
      else d = {true, p};
      return {};
    }
    if (liens == 40) return echec(etape_ecriture::ouverture, ELOOP, chemin);
    std::vector<char> lien(static_cast<size_t>(l.st_size > 0 ? l.st_size : PATH_MAX) + 1);
    ssize_t n = readlink(p.c_str(), lien.data(), lien.size());
    if (n < 0) return echec(etape_ecriture::ouverture, errno, p);
    if (static_cast<size_t>(n) >= lien.size()) return echec(etape_ecriture::ouverture, ENAMETOOLONG, p);
    std::string cible(lien.data(), static_cast<size_t>(n));
    p = !cible.empty() && cible[0] == '/' ? cible : dossier_de(p) + cible;
  }
}

// The start of the names of the new files of the file nom (a file name, no folder).
std::string prefixe_provisoire(const std::string &nom) {
  std::string p(1, '.');
  p.append(nom, 0, 200);
  p.append(".tmp-");
  return p;
}
constexpr size_t LETTRES_MKSTEMP = 6;

// Removes the new files of nom in dossier that no live writer holds: each is held
// locked by its writer, so one that can be locked is left over from a process that
// ended without removing it.
void retire_perimes(const std::string &dossier, const std::string &nom) {
  const std::string prefixe = prefixe_provisoire(nom);
  DIR *d = opendir(dossier.empty() ? "." : dossier.c_str());
  if (d == nullptr) return;
  for (struct dirent *e; (e = readdir(d)) != nullptr;) {
    std::string_view n = e->d_name;
    if (n.size() != prefixe.size() + LETTRES_MKSTEMP || n.substr(0, prefixe.size()) != prefixe) continue;
    const std::string chemin = dossier + std::string(n);
    int fd = open(chemin.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat f, l;
    if (fstat(fd, &f) == 0 && S_ISREG(f.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        lstat(chemin.c_str(), &l) == 0 && l.st_dev == f.st_dev && l.st_ino == f.st_ino)
      unlink(chemin.c_str());
    close(fd);
  }
  closedir(d);
}

}  // namespace

std::string echec_ecriture::message() const {
  const char *quoi = "write";
  switch (etape) {
    case etape_ecriture::aucune: return "";
    case etape_ecriture::ouverture: quoi = "open"; break;
    case etape_ecriture::creation: quoi = "create"; break;
    case etape_ecriture::ecriture: quoi = "write"; break;
    case etape_ecriture::renommage: quoi = "replace"; break;
  }
  return std::string("cannot ") + quoi + " " + chemin + ": " + strerror(cause);
}

ecriture_en_place::~ecriture_en_place() { abandonne(); }

echec_ecriture ecriture_en_place::ouvre(const std::string &chemin) {
  if (fd_ >= 0 || flux_ != nullptr) return echec(etape_ecriture::ouverture, EBUSY, chemin);
  if (chemin.empty()) return echec(etape_ecriture::ouverture, ENOENT, chemin);
  destination d;
  if (echec_ecriture e = destination_de(chemin, d)) return e;
  cible_ = d.chemin;
  remplace_ = d.remplace;
  if (!remplace_) {
    fd_ = open(cible_.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return echec(etape_ecriture::ouverture, errno, cible_);
    return {};
  }
  const std::string dossier = dossier_de(cible_), nom = cible_.substr(dossier.size());
  if (nom.empty()) return echec(etape_ecriture::ouverture, EISDIR, cible_);
  retire_perimes(dossier, nom);
  mode_t masque = umask(0);
  umask(masque);
  for (int essai = 0;; essai++) {
    std::string modele = dossier + prefixe_provisoire(nom) + std::string(LETTRES_MKSTEMP, 'X');
    // No signal between the file's making and its recording for the handler.
    sigset_t tous, avant;
    sigfillset(&tous);
    pthread_sigmask(SIG_BLOCK, &tous, &avant);
    int fd = mkostemp(modele.data(), O_CLOEXEC);
    int cause = errno;
    if (fd >= 0) place_ = prend_place(modele);
    pthread_sigmask(SIG_SETMASK, &avant, nullptr);
    if (fd < 0) return echec(etape_ecriture::creation, cause, cible_);
    provisoire_ = modele;
    fd_ = fd;
    // Held locked while it is written; a remover that opened it before the lock was
    // taken may have removed it: then another one.
    struct stat f, l;
    bool verrouille = flock(fd, LOCK_EX) == 0;
    if (verrouille && essai < 100 &&
        !(fstat(fd, &f) == 0 && lstat(modele.c_str(), &l) == 0 && f.st_ino == l.st_ino && f.st_dev == l.st_dev)) {
      close(fd_);
      fd_ = -1;
      rend_place(place_);
      provisoire_.clear();
      continue;
    }
    break;
  }
  if (fchmod(fd_, 0666 & ~masque) != 0) {
    echec_ecriture e = echec(etape_ecriture::creation, errno, cible_);
    abandonne();
    return e;
  }
  return {};
}

FILE *ecriture_en_place::flux() {
  if (flux_ == nullptr && fd_ >= 0) {
    flux_ = fdopen(fd_, "w");
    if (flux_ != nullptr) fd_ = -1;
  }
  return flux_;
}

echec_ecriture ecriture_en_place::ecrit(std::string_view octets) {
  if (flux_ != nullptr) {
    if (fwrite(octets.data(), 1, octets.size(), flux_) != octets.size())
      return echec(etape_ecriture::ecriture, errno != 0 ? errno : EIO, cible_);
    return {};
  }
  if (fd_ < 0) return echec(etape_ecriture::ecriture, EBADF, cible_);
  return ecrit_tout(fd_, octets, cible_);
}

echec_ecriture ecriture_en_place::ferme() {
  echec_ecriture e;
  if (flux_ != nullptr) {
    errno = 0;
    bool ok = fflush(flux_) == 0 && !ferror(flux_);
    int cause = errno != 0 ? errno : EIO;
    if (fclose(flux_) != 0 && ok) {
      ok = false;
      cause = errno;
    }
    flux_ = nullptr;
    if (!ok) e = echec(etape_ecriture::ecriture, cause, cible_);
  } else if (fd_ >= 0) {
    if (close(fd_) != 0) e = echec(etape_ecriture::ecriture, errno, cible_);
    fd_ = -1;
  }
  if (e) abandonne();
  return e;
}

echec_ecriture ecriture_en_place::met_en_place() {
  if (fd_ >= 0 || flux_ != nullptr) {
    if (echec_ecriture e = ferme()) return e;
  }
  if (provisoire_.empty()) return {};
  if (rename(provisoire_.c_str(), cible_.c_str()) != 0) {
    echec_ecriture e = echec(etape_ecriture::renommage, errno, cible_);
    abandonne();
    return e;
  }
  provisoire_.clear();
  rend_place(place_);
  return {};
}

echec_ecriture ecriture_en_place::termine() {
  if (echec_ecriture e = ferme()) return e;
  return met_en_place();
}

void ecriture_en_place::abandonne() {
  if (flux_ != nullptr) fclose(flux_);
  if (fd_ >= 0) close(fd_);
  flux_ = nullptr;
  fd_ = -1;
  if (!provisoire_.empty()) unlink(provisoire_.c_str());
  provisoire_.clear();
  rend_place(place_);
}

echec_ecriture ecrit_en_place(const std::string &chemin, std::string_view octets) {
  ecriture_en_place e;
  if (echec_ecriture x = e.ouvre(chemin)) return x;
  if (echec_ecriture x = e.ecrit(octets)) return x;
  return e.termine();
}

echec_ecriture ecrit_descripteur(int fd, std::string_view octets, const std::string &nom) {
  return ecrit_tout(fd, octets, nom);
}

void capte_signaux_de_fin(void (*gestionnaire)(int)) {
  for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2}) {
    struct sigaction avant;
    if (sigaction(s, nullptr, &avant) == 0 && avant.sa_handler == SIG_IGN) continue;
    struct sigaction a = {};
    a.sa_handler = gestionnaire;
    sigemptyset(&a.sa_mask);
    sigaction(s, &a, nullptr);
  }
}

void retire_provisoires_aux_signaux() { capte_signaux_de_fin(au_signal); }
