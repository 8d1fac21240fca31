#include "etiquetage.h"


#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "besoins.h"
#include "constantes.h"
#include "lecture.h"
#include "memoire.h"
#include "parallele.h"
#include "modele.h"

// Everything but etiquette_texte is the module's own (the text library has a reader of
// pieces of its own, decoupe.h).
namespace {

// The module's buffers take their blocks from alloue: a text or a sentence too large
// for memory ends the run with the program's message, as every other allocation does.
template <typename T>
struct allocateur {
  typedef T value_type;
  allocateur() = default;
  template <typename U>
  allocateur(const allocateur<U> &) {}
  T *allocate(size_t n) { return static_cast<T *>(alloue(n, sizeof(T))); }
  void deallocate(T *p, size_t) { free(p); }
};
template <typename T, typename U>
bool operator==(const allocateur<T> &, const allocateur<U> &) {
  return true;
}
template <typename T>
using tableau = std::vector<T, allocateur<T>>;

// Bytes read at a time; a piece is what they complete up to its last "</s>".
static const size_t TAILLE_BLOC = 1 << 16;

// A piece of the text: whole sentences, but for the last piece of the text, which may
// end inside one.
typedef struct {
  tableau<char> octets;         // the text's bytes, then one spare byte
  size_t taille;                // bytes of text
  int erreur;                   // errno of a read error met right after the piece, or 0
  tableau<char> lignes;         // the result lines of its sentences
  tableau<long long> fins;      // progression within the piece at the end of each sentence
  long long consomme;           // progression over all its tokens
  int trop_long;                // tokens of a sentence too long to decode (it and the rest
                                // of the piece are left out), or 0
  bool pret;                    // decoded (guarded by the pool's mutex)
} morceau;

// What decoding a piece needs; only read.
typedef struct {
  const modele *m;
  std::vector<size_t> longueurs_cat;  // strlen of each name
  double octets_disponibles;          // what the decoding lattices of a sentence may take
} modele_etiquetage;

// Reader of pieces: the bytes after the last cut are kept for the next piece.
typedef struct {
  FILE *fic;
  tableau<char> reste;
  bool fini;   // end of the text, or a read error, met
  int erreur;  // errno of that read error, or 0
} lecteur_morceaux;

// End of the last token "</s>" of buf[0 .. taille) that starts at or after debut and
// is followed by whitespace inside buf (the token is then surely whole), or 0. buf
// starts at a token boundary.
static size_t derniere_fin_phrase(const char *buf, size_t taille, size_t debut) {
  for (size_t p = taille >= 5 ? taille - 5 + 1 : 0; p-- > debut;)
    if (memcmp(buf + p, FIN_PHRASE, 4) == 0 && est_blanc(buf[p + 4]) && (p == 0 || est_blanc(buf[p - 1]))) return p + 4;
  return 0;
}

// Next piece into m; false when the text holds nothing more. A read error ends the
// text: the piece then holds all that was read before it and carries the error, so that
// the sentences read whole before it are decoded and written, as when reading token
// after token, before the error ends the run.
static bool lit_morceau(lecteur_morceaux *lec, morceau *m) {
  tableau<char> buf;
  buf.swap(lec->reste);
  size_t examine = 0;  // candidates before this position were examined already
  size_t coupe = 0;
  for (;;) {
    if (!lec->fini) {
      size_t avant = buf.size();
      buf.resize(avant + TAILLE_BLOC);
      size_t lus = fread(buf.data() + avant, 1, TAILLE_BLOC, lec->fic);
      buf.resize(avant + lus);
      if (lus < TAILLE_BLOC) {
        lec->fini = true;
        if (ferror(lec->fic)) lec->erreur = errno != 0 ? errno : EIO;
      }
    }
    if (lec->erreur != 0) break;
    coupe = derniere_fin_phrase(buf.data(), buf.size(), examine);
    if (coupe > 0 || lec->fini) break;
    examine = buf.size() >= 4 ? buf.size() - 4 : 0;
  }
  m->erreur = lec->erreur;
  lec->erreur = 0;  // told once
  if (coupe == 0) coupe = buf.size();  // the end of the text: all that is left
  if (coupe == 0 && m->erreur == 0) return false;
  lec->reste.assign(buf.begin() + static_cast<std::ptrdiff_t>(coupe), buf.end());
  buf.resize(coupe + 1);
  m->octets.swap(buf);
  m->taille = coupe;
  return true;
}

// Decodes the sentences of m into m->lignes and m->fins, in the workspace e.
static void traite_morceau(morceau *m, const modele_etiquetage *md, espace_decodage *e) {
  char *p = m->octets.data(), *fin = p + m->taille;
  *fin = '\0';
  tableau<char *> mots, mots_decodes;
  tableau<size_t> longueurs;
  char mot_vide[1] = "";
  long long progression = 0;
  m->lignes.clear();
  m->lignes.reserve(2 * m->taille);
  m->fins.clear();
  m->trop_long = 0;
  for (;;) {
    while (p < fin && est_blanc(*p)) p++;
    if (p == fin) break;
    char *debut = p;
    while (p < fin && !est_blanc(*p)) p++;
    size_t longueur = static_cast<size_t>(p - debut);
    // The byte after the token, whitespace or the spare byte, ends it as a C string.
    *p = '\0';
    if (p < fin) p++;
    bool entier = memchr(debut, '\0', longueur) == nullptr;
    mots.push_back(debut);
    mots_decodes.push_back(entier ? debut : mot_vide);
    longueurs.push_back(longueur);
    progression += static_cast<long long>(longueur) + 1;
    if (!entier || longueur != 4 || memcmp(debut, FIN_PHRASE, 4) != 0) continue;

    int taille = static_cast<int>(mots.size());
    if (octets_necessaires(TREILLIS_DECODAGE, taille, md->m->nb_cat) > md->octets_disponibles) {
      m->trop_long = taille;
      break;
    }
    const int *meilleur_chemin = decode_jetons(md->m, e, mots_decodes.data(), taille);
    for (int i = 0; i < taille; i++) {
      int c = meilleur_chemin[i];
      m->lignes.insert(m->lignes.end(), mots[i], mots[i] + longueurs[i]);
      m->lignes.push_back(' ');
      const char *nom = md->m->tab_cat[c];
      m->lignes.insert(m->lignes.end(), nom, nom + md->longueurs_cat[c]);
      m->lignes.push_back('\n');
    }
    m->fins.push_back(progression);
    mots.clear();
    mots_decodes.clear();
    longueurs.clear();
  }
  m->consomme = progression;
}

// Writes m's lines, then advances the bar for each of its sentences. False when the
// write failed.
static bool ecrit_morceau(const morceau *m, FILE *fic_out, FILE *console, long long total, long long *progression,
                          long long *palier) {
  if (!m->lignes.empty() && fwrite(m->lignes.data(), 1, m->lignes.size(), fic_out) != m->lignes.size()) return false;
  for (long long fin : m->fins) {
    if (total <= 0) break;
    long long pourcent = (*progression + fin) * 100 / total;
    while (*palier + 2 < pourcent) {
      *palier += 2;
      fputs("|", console);
      fflush(console);
    }
  }
  *progression += m->consomme;
  return true;
}

// Pieces handed to the decoding threads, taken in the order they were given.
typedef struct {
  std::mutex verrou;
  std::condition_variable travail, fait;
  std::deque<morceau *> a_faire;
  bool arret = false;
} file_travail;

// What a decoding thread is given.
typedef struct {
  file_travail *f;
  const modele_etiquetage *md;
} tache_decodeur;

static void *decodeur(void *arg) {
  file_travail *f = static_cast<tache_decodeur *>(arg)->f;
  const modele_etiquetage *md = static_cast<tache_decodeur *>(arg)->md;
  espace_decodage e;
  initialise_espace_decodage(&e);
  for (;;) {
    morceau *m;
    {
      std::unique_lock<std::mutex> l(f->verrou);
      f->travail.wait(l, [f] { return f->arret || !f->a_faire.empty(); });
      if (f->a_faire.empty()) break;
      m = f->a_faire.front();
      f->a_faire.pop_front();
    }
    traite_morceau(m, md, &e);
    std::lock_guard<std::mutex> l(f->verrou);
    m->pret = true;
    f->fait.notify_all();
  }
  libere_espace_decodage(&e);
  return nullptr;
}

// Starts up to nb decoding threads into fils; returns how many started.
static int lance_decodeurs(int nb, tache_decodeur *tache, pthread_t *fils) {
  int lances = 0;
  while (lances < nb && lance_fil(&fils[lances], decodeur, tache)) lances++;
  return lances;
}

// What ends the tagging once a piece is written: a failed write, a read error after
// the piece, a sentence too long to decode in it.
typedef struct {
  bool ecriture;
  int erreur;     // errno of the failed write or of the read error, or 0
  int trop_long;  // tokens of the sentence too long to decode, or 0
} fin_anticipee;

// Writes m and tells whether the tagging goes on.
static bool continue_apres(const morceau *m, FILE *fic_out, FILE *console, long long total, long long *progression,
                           long long *palier, fin_anticipee *fin) {
  if (!ecrit_morceau(m, fic_out, console, total, progression, palier)) {
    fin->ecriture = true;
    fin->erreur = errno;
    return false;
  }
  fin->trop_long = m->trop_long;
  fin->erreur = m->erreur;
  return m->trop_long == 0 && m->erreur == 0;
}

// Ends the run for what stopped the tagging early, once every thread has ended; returns
// false for a failed write, errno set, and true when nothing did.
static bool termine(const fin_anticipee *fin, FILE *fic_in, const char *chemin, int nb_cat) {
  if (fin->ecriture) {
    errno = fin->erreur;
    return false;
  }
  if (fin->trop_long > 0) verifie_besoin(chemin, TREILLIS_DECODAGE, fin->trop_long, nb_cat);
  if (fin->erreur != 0) {
    lecteur_champs lec = {fic_in, chemin, 1};
    errno = fin->erreur;
    erreur_lecture(&lec);
  }
  return true;
}

}  // namespace

bool etiquette_texte(FILE *fic_in, const char *chemin, FILE *fic_out, FILE *console, long long total,
                     const modele *modele_decode, int nb_fils) {
  const int nb_cat = modele_decode->nb_cat;
  modele_etiquetage md = {modele_decode, {}, octets_disponibles()};
  for (int c = 0; c < nb_cat; c++) md.longueurs_cat.push_back(strlen(modele_decode->tab_cat[c]));
  lecteur_morceaux lec = {fic_in, {}, false, 0};
  long long progression = 0, palier = 0;
  fin_anticipee fin = {false, 0, 0};

  file_travail f;
  tache_decodeur tache = {&f, &md};
  std::vector<pthread_t> fils(nb_fils > 1 ? static_cast<size_t>(nb_fils) : 0);
  int lances = nb_fils > 1 ? lance_decodeurs(nb_fils, &tache, fils.data()) : 0;
  if (lances == 0) {  // one thread asked for, or none to be had: the calling thread decodes
    morceau m;
    m.pret = false;
    espace_decodage e;
    initialise_espace_decodage(&e);
    while (lit_morceau(&lec, &m)) {
      traite_morceau(&m, &md, &e);
      if (!continue_apres(&m, fic_out, console, total, &progression, &palier, &fin)) break;
    }
    libere_espace_decodage(&e);
    return termine(&fin, fic_in, chemin, nb_cat);
  }

  // The calling thread reads pieces, keeps a few per thread ahead, and writes them in
  // the order of the text as they come back decoded.
  std::deque<morceau *> en_cours;
  const size_t max_en_cours = 4 * static_cast<size_t>(lances);
  bool fin_texte = false;
  for (;;) {
    while (!fin_texte && en_cours.size() < max_en_cours) {
      morceau *m = new morceau;
      m->pret = false;
      if (!lit_morceau(&lec, m)) {
        delete m;
        fin_texte = true;
        break;
      }
      en_cours.push_back(m);
      std::lock_guard<std::mutex> l(f.verrou);
      f.a_faire.push_back(m);
      f.travail.notify_one();
    }
    if (en_cours.empty()) break;
    morceau *m = en_cours.front();
    {
      std::unique_lock<std::mutex> l(f.verrou);
      f.fait.wait(l, [m] { return m->pret; });
    }
    en_cours.pop_front();
    bool suite = continue_apres(m, fic_out, console, total, &progression, &palier, &fin);
    delete m;
    if (!suite) break;
  }
  {
    std::lock_guard<std::mutex> l(f.verrou);
    f.arret = true;
    f.a_faire.clear();  // pieces not begun; those begun are finished before the join
    f.travail.notify_all();
  }
  for (int k = 0; k < lances; k++) pthread_join(fils[k], nullptr);
  for (morceau *m : en_cours) delete m;
  return termine(&fin, fic_in, chemin, nb_cat);
}
