// A text stream worked on by several threads: cut into pieces that end at blank lines,
// each piece turned into its output bytes on a thread, the outputs written in the order
// of the text. When the work of a piece depends on nothing before its first byte (a
// sentence never crosses a blank line), the output is the bytes of one sequential pass.
#ifndef PARAGRAPHES_H
#define PARAGRAPHES_H

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// What the work of a piece gives: its output bytes, and events of the caller's own (a
// count, where in the output the first happened, a number kept with it).
typedef struct {
  std::string sortie;
  uint64_t nb_notes;
  size_t place_note;
  uint64_t valeur_note;
} produit_morceau;

// The work of one piece: its bytes (whole paragraphs), which start at offset debut of
// the stream, into *p (empty on entry). fil (0 .. nb_fils-1) is the thread running it:
// one piece at a time per fil, so a workspace per fil needs no lock. Must not throw.
using traite_morceau = std::function<void(std::string_view morceau, uint64_t debut, int fil, produit_morceau *p)>;

// Writes a piece's product, on the calling thread, the pieces in text order; returns
// the errno of a failed write, or 0 (then nothing more is written).
using ecrit_morceau = std::function<int(const produit_morceau &p)>;

// The sequential work of a stream that starts at offset debut of the whole stream,
// writing its output itself; returns the errno of a read error that ended it, or 0.
using traite_flux = std::function<int(FILE *flux, uint64_t debut)>;

typedef struct {
  int nb_fils;         // threads working on pieces, >= 1 (the calling thread reads and writes)
  int sauts;           // line ends a run of ASCII whitespace holds where a piece may end
                       // (2: a blank line; 1: any line end)
  size_t taille;       // a piece is handed out once this many bytes wait (reads are of
                       // this size, 1 MB at the most)
  size_t attente_max;  // this many bytes without a place to end a piece: the rest of the
                       // stream goes to the sequential work instead
} reglages_paragraphes;

typedef struct {
  int erreur_lecture;   // errno of the read error that ended the stream, or 0
  int erreur_ecriture;  // errno of a failed write (ecrit, or flushing sortie), or 0
} bilan_paragraphes;

// Reads fd to its end (a read error ends it as an end of file would) and has the
// products written by ecrit in text order (sortie is where they go, flushed here). A piece ends just before the first byte that follows
// a run of whitespace holding r.sauts line ends or more (LF, CR LF or a lone CR), or at
// the end of the stream;
// pieces of about r.taille bytes are handed to the threads. When a read would wait (a
// pipe, a terminal), what can end is handed out and the outputs are written as the
// pieces are done, until input comes; when every piece is written and the input still
// has to be waited for, sortie is flushed. Then, or when r.attente_max bytes wait with
// no place to end a piece, the waiting bytes, with what follows
// them up to the next place where a piece may end, go to sequentiel as one stream: a
// socket that a thread of its own fills as fd gives bytes, so that a read returns what
// has come, as a pipe's does. sequentiel writes its output on sortie itself (flushing
// it before a read that may wait keeps the stream's sentences coming out as they are
// complete). Memory stays bounded by the settings. At most 2 x nb_fils pieces are held
// at once. The threads are started here (1 MB stacks) and have ended when it returns;
// if none can be started, the calling thread does the work (a sequential stretch is
// then read whole before it is worked on).
bilan_paragraphes traite_par_paragraphes(int fd, FILE *sortie, const reglages_paragraphes &r,
                                         const traite_morceau &morceau, const ecrit_morceau &ecrit,
                                         const traite_flux &sequentiel);

struct atelier_paragraphes;
struct morceau_paragraphes;

// The work of traite_par_paragraphes, one step a method, so that each can be driven on
// its own. The threads are started by the constructor (none when none can be: the
// pieces are then worked on by the calling thread); the destructor writes the outputs of
// the pieces handed out and stops them. The functions given must outlive the object.
class travail_paragraphes {
 public:
  travail_paragraphes(int fd, FILE *sortie, const reglages_paragraphes &r, const traite_morceau &morceau,
                      const ecrit_morceau &ecrit, const traite_flux &sequentiel);
  ~travail_paragraphes();
  travail_paragraphes(const travail_paragraphes &) = delete;
  travail_paragraphes &operator=(const travail_paragraphes &) = delete;

  // Every step until fd has ended (or a read or a write failed) and every output is
  // written; returns the bilan.
  bilan_paragraphes traite();

  // One read of fd (r.taille bytes, 1 MB at the most) onto the waiting bytes. At the end
  // of fd, or on a read error (whose bytes read before are handed out), fini() holds.
  // Once r.taille bytes wait, what may end is handed out; when nothing may and
  // r.attente_max bytes wait, they go to the sequential work.
  void lit();
  // When a read of fd would wait: hands out what may end and writes the outputs as they
  // are done until input comes; when every output is written and the input still has to
  // be waited for, flushes sortie and has the waiting bytes worked on sequentially.
  // Returns whether they were (false as well when input is there).
  bool attend_entree();
  // Hands entree (whole paragraphs, at offset origine() of the stream) to a thread, or
  // works on it and writes its output here when there is none. At most 2 x nb_fils
  // pieces are held: beyond, waits for the first one.
  void confie(std::string entree);
  // Hands out the waiting bytes up to their last place where a piece may end; false
  // when there is none (the bytes then stay).
  bool confie_jusqua_fin();
  // Writes the outputs done at the head of the pieces handed out, in text order; with
  // tout, waits for every piece. Nothing more is written once a write failed.
  void ecrit_faits(bool tout);
  // The waiting bytes, then fd up to the next place where a piece may end, through the
  // sequential work on this thread (a socket that a thread of its own fills); what was
  // read past that place waits again.
  void sequentiellement();

  const std::string &attente() const { return attente_; }  // bytes read, not yet handed out
  uint64_t origine() const { return origine_; }            // the offset of attente() in the stream
  bool fini() const { return fin_; }                       // fd has ended
  const bilan_paragraphes &bilan() const { return bilan_; }
  size_t nb_fils() const { return fils_.size(); }          // threads started

 private:
  void ecrit(const produit_morceau &p);

  const int fd_;
  FILE *const sortie_;
  const reglages_paragraphes r_;
  const traite_morceau &traite_;
  const ecrit_morceau &ecrit_produit_;
  const traite_flux &sequentiel_;
  const size_t lecture_;  // bytes of one read
  std::unique_ptr<atelier_paragraphes> atelier_;
  std::vector<pthread_t> fils_;
  std::deque<std::shared_ptr<morceau_paragraphes>> en_cours_;  // handed out, in text order
  bilan_paragraphes bilan_ = {0, 0};
  uint64_t origine_ = 0;
  std::string attente_;
  size_t sans_fin_ = 0;  // no piece can end before this offset of attente_
  bool fin_ = false;
};

// Where a piece of texte may end: the largest (derniere_fin) or smallest (premiere_fin)
// p in [max(depuis, 1), size) such that texte[p] is not whitespace and the run of
// whitespace just before p holds sauts line ends or more; 0 when there is none.
size_t derniere_fin(std::string_view texte, int sauts, size_t depuis);
size_t premiere_fin(std::string_view texte, int sauts, size_t depuis);

#endif
