// A file written into place at a path, by one rule for every writer (the result file,
// the model files, score's page):
//  - a symbolic link is followed to what it names (a chain of links too); the link
//    stays, and the rules below apply to its target;
//  - a regular file, or no file at all, is replaced whole: the bytes go into a new file
//    beside it (same folder, so the rename stays on one file system) named
//    ".NAME.tmp-XXXXXX", renamed over it once written and closed; until then the earlier
//    file stays as it was, and a failure leaves nothing else behind. The new file has
//    the mode that creating the file would give (0666 less the umask);
//  - anything else (a FIFO, a terminal, a device, a pipe named /dev/stdout or
//    /proc/self/fd/1) is opened and written through: it stays what it is;
//  - a folder is refused (EISDIR), before anything is written.
// The new file is removed when the writing fails or is abandoned, when the process
// exits (atexit) and, once retire_provisoires_aux_signaux() has been called, when a
// signal that ends the process arrives. One that a process could not remove (SIGKILL, a
// power cut) is removed by the next writing of the same file: while it is written, a
// new file is held locked (flock), so an unlocked one is nobody's.
#ifndef ECRITURE_EN_PLACE_H
#define ECRITURE_EN_PLACE_H

#include <cstdio>
#include <string>
#include <string_view>

// The step of a writing that failed.
enum class etape_ecriture {
  aucune,      // no failure
  ouverture,   // the target could not be looked at or opened (a folder, a loop of links)
  creation,    // the new file beside the target could not be made
  ecriture,    // a write or the close failed
  renommage,   // the new file could not be renamed over the target
};

struct echec_ecriture {
  etape_ecriture etape = etape_ecriture::aucune;
  int cause = 0;       // errno of the failure
  std::string chemin;  // the file it concerns: the target (a link's target, not the link)
  explicit operator bool() const { return etape != etape_ecriture::aucune; }
  // "cannot open|create|write|replace PATH: <system's reason>".
  std::string message() const;
};

// One writing into place. Not copyable; the destructor abandons an unfinished writing.
class ecriture_en_place {
 public:
  ecriture_en_place() = default;
  ~ecriture_en_place();
  ecriture_en_place(const ecriture_en_place &) = delete;
  ecriture_en_place &operator=(const ecriture_en_place &) = delete;

  // Starts writing chemin (not empty): follows its links, removes stale new files of
  // it, then creates the new file or opens the target for writing through. Nothing of
  // the target changes before termine(), but a target written through (which is
  // emptied when it can be). An object takes one writing.
  echec_ecriture ouvre(const std::string &chemin);
  // Whether the target is replaced by a new file (false: written through).
  bool remplace() const { return remplace_; }
  // The path the bytes go to in the end: chemin, or the target of its links.
  const std::string &cible() const { return cible_; }
  // The open file's descriptor, or -1; owned by this object.
  int descripteur() const { return fd_; }
  // A buffered stream over it, made on the first call and owned by this object; null
  // when it cannot be made (errno set). After it, write through the stream only.
  FILE *flux();
  // Writes all of octets (going on after a short write or a signal).
  echec_ecriture ecrit(std::string_view octets);
  // Flushes and closes the file (the stream too): a target written through is then
  // done. Then met_en_place() renames the new file over the target.
  echec_ecriture ferme();
  echec_ecriture met_en_place();
  // ferme() then met_en_place().
  echec_ecriture termine();
  // Closes what is open and removes the new file; the target stays as it was.
  void abandonne();

 private:
  std::string cible_, provisoire_;
  int fd_ = -1;
  FILE *flux_ = nullptr;
  bool remplace_ = false;
  int place_ = -1;  // the new file's place in the list the signal handler removes
};

// ouvre, ecrit then termine: chemin holds octets (see above).
echec_ecriture ecrit_en_place(const std::string &chemin, std::string_view octets);

// Writes all of octets to an open descriptor (standard output for a path "-"); a
// failure's step is ecriture, its chemin nom.
echec_ecriture ecrit_descripteur(int fd, std::string_view octets, const std::string &nom);

// The signals that end a process and that a program that leaves files behind catches:
// SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2. Each is given to
// gestionnaire (which must end with the signal's own ending), but one already ignored
// stays ignored (nohup, trap '' HUP).
void capte_signaux_de_fin(void (*gestionnaire)(int));

// Catches those signals so that the new files being written are removed, then the signal
// ends the process as it would have. For the programs' main functions; a library never
// installs it for its host.
void retire_provisoires_aux_signaux();

#endif
