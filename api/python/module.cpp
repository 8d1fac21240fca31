// The extension etiquette._noyau under the Python package etiquette (etiquette/__init__.py):
// a loaded model over the C interface (etiquette.h), the GIL released while it decodes,
// on C++ threads of its own when asked, and training from tagged sentences or a corpus.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "constantes.h"
#include "entraine_hmm2.h"
#include "entraine_perceptron.h"
#include "etiquette.h"
#include "fichier_modele.h"
#include "memoire.h"
#include "modele_fichier.h"
#include "parallele.h"
#include "phrases_corpus.h"
#include "universel.h"

namespace py = pybind11;

namespace {

PyObject *classe_erreur = nullptr;  // etiquette.Error, alive as long as the process

[[noreturn]] void leve(const etq_erreur &e) {
  switch (e.statut) {
    case ETQ_FICHIER_ABSENT:
      PyErr_SetString(PyExc_FileNotFoundError, e.message);
      break;
    case ETQ_ARGUMENT:
      PyErr_SetString(PyExc_ValueError, e.message);
      break;
    case ETQ_MEMOIRE:
      PyErr_SetString(PyExc_MemoryError, e.message);
      break;
    default:
      PyErr_SetString(classe_erreur, e.message);
      break;
  }
  throw py::error_already_set();
}

// A str (or bytes) given where tokens are expected would be tagged character by
// character: refused, naming the call that takes raw text.
void refuse_texte(PyObject *o, const char *appel) {
  if (PyUnicode_Check(o) || PyBytes_Check(o) || PyByteArray_Check(o))
    throw py::type_error(std::string(appel) + " takes a sentence as a list of tokens, not a " + Py_TYPE(o)->tp_name +
                         ": use tag_text() for raw text, or split it into tokens");
}

// The tokens of sentences, flat: their objects (a reference of ours each, handed over
// to the pairs returned) and their UTF-8 bytes, which live in the str objects
// themselves (PyUnicode_AsUTF8AndSize), so that they can be read without the GIL
// (another thread may empty the list they came from meanwhile).
struct lot_py {
  std::vector<PyObject *> objets;
  std::vector<const char *> mots;
  std::vector<uint32_t> longueurs;   // of each token's bytes (0 for a token read as "")
  std::vector<size_t> debuts = {0};  // sentence s: tokens debuts[s] .. debuts[s + 1] - 1
  lot_py() = default;
  lot_py(const lot_py &) = delete;
  lot_py &operator=(const lot_py &) = delete;
  ~lot_py() {
    for (PyObject *o : objets) Py_XDECREF(o);
  }
  size_t nb_phrases() const { return debuts.size() - 1; }
  size_t taille(size_t s) const { return debuts[s + 1] - debuts[s]; }
};

// Appends the tokens of one sentence (any iterable of str but a str itself) to l. A
// token holding a NUL byte is decoded as the empty word, which no entry holds, as
// etiquette does.
void ajoute_phrase(const py::handle &jetons, lot_py *l, const char *appel) {
  refuse_texte(jetons.ptr(), appel);
  PyObject *suite = PySequence_Fast(jetons.ptr(), "a sentence must be an iterable of str");
  if (suite == nullptr) throw py::error_already_set();
  py::object garde = py::reinterpret_steal<py::object>(suite);
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(suite);
  PyObject **items = PySequence_Fast_ITEMS(suite);
  for (Py_ssize_t i = 0; i < n; i++) {
    PyObject *j = items[i];
    Py_ssize_t taille;
    const char *octets = PyUnicode_Check(j) ? PyUnicode_AsUTF8AndSize(j, &taille) : nullptr;
    if (octets == nullptr) {
      if (!PyErr_Occurred())
        throw py::type_error(std::string("a token must be a str, not ") + Py_TYPE(j)->tp_name);
      throw py::error_already_set();
    }
    Py_INCREF(j);
    l->objets.push_back(j);
    // Words of 4 GB or more are read as "" too: nothing counts them in 32 bits.
    const bool vide = taille >= UINT32_MAX || memchr(octets, '\0', static_cast<size_t>(taille)) != nullptr;
    l->mots.push_back(vide ? "" : octets);
    l->longueurs.push_back(vide ? 0 : static_cast<uint32_t>(taille));
  }
  l->debuts.push_back(l->mots.size());
}

// Runs f(i, espace, erreur) for i in 0 .. n, packets of paquet at a time, on fils
// threads without the GIL (fils - 1 C++ threads and the caller's, a workspace of their
// own each): the caller's thread hands each packet over to livre(debut, fin), with the
// GIL, as soon as it is done (in the order they are done: livre fills places of its
// own), and decodes a packet itself when none is waiting, so that the results are built
// while the rest decodes. The first failure stops the others and is raised once every
// thread is joined.
template <typename F, typename L>
void en_parallele(size_t n, int fils, size_t paquet, F &&f, L &&livre) {
  const size_t nb_paquets = (n + paquet - 1) / paquet;
  struct etat_commun {
    std::mutex verrou;
    std::condition_variable signal;
    std::vector<size_t> prets;  // packets decoded, not yet handed over
    std::atomic<size_t> suivant{0};
    std::atomic<bool> arret{false};
    etq_statut statut = ETQ_OK;
    etq_erreur erreur{};
  } c;
  // Decodes packet p in esp (made at its first use); false once anything has failed.
  auto decode_paquet = [&](size_t p, etq_espace *&esp) {
    etq_erreur e;
    etq_statut s = esp == nullptr ? etq_nouvel_espace(&esp, &e) : ETQ_OK;
    for (size_t i = p * paquet; i < std::min(n, (p + 1) * paquet) && s == ETQ_OK; i++) s = f(i, esp, &e);
    std::lock_guard<std::mutex> g(c.verrou);
    if (s == ETQ_OK) {
      c.prets.push_back(p);
    } else {
      c.arret = true;
      if (c.statut == ETQ_OK) {
        c.statut = s;
        c.erreur = e;
      }
    }
    c.signal.notify_one();
    return s == ETQ_OK;
  };
  auto travail = [&] {
    etq_espace *esp = nullptr;
    while (!c.arret.load(std::memory_order_relaxed)) {
      const size_t p = c.suivant.fetch_add(1);
      if (p >= nb_paquets || !decode_paquet(p, esp)) break;
    }
    etq_libere_espace(esp);
  };
  // Joins the threads and frees the caller's workspace on every way out (a Python
  // error while building included).
  struct equipe {
    etat_commun &c;
    std::vector<std::thread> fils;
    etq_espace *esp = nullptr;
    void rejoint() {
      c.arret = true;
      py::gil_scoped_release libre;
      for (std::thread &t : fils) t.join();
      fils.clear();
      etq_libere_espace(esp);
      esp = nullptr;
    }
    ~equipe() { rejoint(); }
  } eq{c, {}};
  try {
    const size_t nb = std::min<size_t>(static_cast<size_t>(std::max(fils, 1)), nb_paquets);
    for (size_t t = 1; t < nb; t++) eq.fils.emplace_back(travail);
  } catch (const std::exception &) {
    // No more threads to be had: those started and the caller's do the work.
  }
  std::vector<size_t> a_livrer;
  for (size_t livres = 0; livres < nb_paquets;) {
    {
      std::lock_guard<std::mutex> g(c.verrou);
      if (c.statut != ETQ_OK) break;
      a_livrer.swap(c.prets);
    }
    if (a_livrer.empty()) {
      py::gil_scoped_release libre;
      const size_t q = c.suivant.fetch_add(1);
      if (q < nb_paquets) {
        decode_paquet(q, eq.esp);
      } else {
        std::unique_lock<std::mutex> g(c.verrou);
        c.signal.wait(g, [&] { return !c.prets.empty() || c.statut != ETQ_OK; });
      }
      continue;
    }
    for (size_t p : a_livrer) livre(p * paquet, std::min(n, (p + 1) * paquet));
    livres += a_livrer.size();
    a_livrer.clear();
  }
  eq.rejoint();
  if (c.statut != ETQ_OK) leve(c.erreur);
}

// The code point of each byte offset of a UTF-8 text, asked in mostly rising order.
struct curseur_points {
  const char *octets;
  size_t octet = 0, point = 0;
  size_t vers(size_t b) {
    if (b < octet) octet = point = 0;
    for (; octet < b; octet++) point += (static_cast<unsigned char>(octets[octet]) & 0xc0) != 0x80;
    return point;
  }
};

class Noyau {
 public:
  // The model file at modele, or the model from counts of the folder donnees.
  Noyau(const std::string &modele, const std::string &donnees) {
    etq_erreur e;
    etq_statut s;
    {
      py::gil_scoped_release libre;
      s = modele.empty() ? etq_charge_donnees(donnees.c_str(), &m_, &e) : etq_charge_modele(modele.c_str(), &m_, &e);
    }
    if (s != ETQ_OK) leve(e);
    const int nb = etq_nb_tags(m_);
    std::vector<const char *> tags(static_cast<size_t>(nb)), universels;
    for (int c = 0; c < nb; c++) tags[c] = etq_nom_tag(m_, c);
    // One interned str per tag, shared by every pair returned.
    for (int c = 0; c < nb; c++) noms_.push_back(interne(tags[c]));
    if (noms_universels(tags.data(), nb, &universels, &sans_universels_)) {
      for (int c = 0; c < nb; c++) {
        universels_.push_back(interne(universels[c]));
        int g = c;
        for (int b = 0; b < c; b++)
          if (strcmp(universels[b], universels[c]) == 0) {
            g = b;
            break;
          }
        groupe_.push_back(g);
      }
    }
  }
  ~Noyau() {
    for (etq_espace *e : libres_) etq_libere_espace(e);
    etq_libere_modele(m_);
  }
  Noyau(const Noyau &) = delete;
  Noyau &operator=(const Noyau &) = delete;

  py::list tagset(bool universel) const {
    py::list l;
    if (universel) {
      verifie_universel(universel);
      std::vector<PyObject *> vus;
      for (const py::str &n : universels_)
        if (std::find(vus.begin(), vus.end(), n.ptr()) == vus.end()) {
          vus.push_back(n.ptr());
          l.append(n);
        }
    } else {
      for (const py::str &n : noms_) l.append(n);
    }
    return l;
  }
  std::string genre() const { return etq_genre(m_); }
  bool a_probabilites() const { return etq_a_probabilites(m_) != 0; }
  bool a_universels() const { return !universels_.empty(); }

  py::list tag(const py::handle &jetons, bool universel) {
    verifie_universel(universel);
    lot_py l;
    ajoute_phrase(jetons, &l, "tag()");
    std::vector<int> codes(l.mots.size());
    decode(l, codes.data());
    paires_faites faites;
    return paires(l, 0, codes.data(), universel, faites);
  }

  py::list tag_sents(const py::handle &phrases, bool universel, int fils) {
    verifie_universel(universel);
    refuse_phrases_texte(phrases);
    lot_py l;
    for (py::handle ph : phrases) ajoute_phrase(ph, &l, "tag_sents()");
    std::vector<int> codes(l.mots.size());
    py::list r(l.nb_phrases());
    paires_faites faites;
    auto livre = [&](size_t debut, size_t fin) {
      for (size_t s = debut; s < fin; s++)
        PyList_SET_ITEM(r.ptr(), s, paires(l, s, codes.data(), universel, faites).release().ptr());
    };
    if (fils <= 1) {
      decode(l, codes.data());
      livre(0, l.nb_phrases());
    } else {
      en_parallele(l.nb_phrases(), fils, 16, [&](size_t ph, etq_espace *esp, etq_erreur *e) {
        const size_t d = l.debuts[ph];
        return etq_etiquette_phrase(m_, esp, l.mots.data() + d, l.taille(ph), codes.data() + d, nullptr, e);
      }, livre);
    }
    return r;
  }

  // (word, tag, probability of the tag) for each token.
  py::list tag_probabilities(const py::handle &jetons, bool universel) {
    verifie_universel(universel);
    lot_py l;
    ajoute_phrase(jetons, &l, "tag_probabilities()");
    py::list r(l.mots.size());
    par_parties(l, universel, 1, [&](size_t i, int code, const double *rang, std::vector<int> &) {
      PyList_SET_ITEM(r.ptr(), i, py::make_tuple(py::handle(l.objets[i]), nom(code, universel), rang[code]).release().ptr());
    });
    return r;
  }

  // (word, [(tag, probability), ...]) for each token: the tag given first, then the
  // most probable others, k at the most (k clamped to the number of tags).
  py::list nbest(const py::handle &jetons, long long k, bool universel) {
    if (k < 1) throw py::value_error("k must be 1 or more");
    verifie_universel(universel);
    lot_py l;
    ajoute_phrase(jetons, &l, "nbest()");
    const int kk = static_cast<int>(std::min<long long>(k, etq_nb_tags(m_)));
    py::list r(l.mots.size());
    par_parties(l, universel, kk, [&](size_t i, int code, const double *rang, std::vector<int> &liste) {
      const int m = etq_meilleurs_tags(rang, etq_nb_tags(m_), code, kk, liste.data());
      py::list tags(m);
      for (int j = 0; j < m; j++)
        PyList_SET_ITEM(tags.ptr(), j, py::make_tuple(nom(liste[j], universel), rang[liste[j]]).release().ptr());
      PyList_SET_ITEM(r.ptr(), i, py::make_tuple(py::handle(l.objets[i]), tags).release().ptr());
    });
    return r;
  }

  // The sentences of a text as lists of (word, tag, start, end): offsets into the str
  // (code points; bytes for a bytes text), word = text[start:end].
  py::list tag_text(const py::object &texte, bool universel, bool decalages) {
    verifie_universel(universel);
    const vue_texte v = lit_texte(texte);
    etq_texte *t = nullptr;
    etq_erreur e;
    etq_statut s;
    {
      py::gil_scoped_release libre;
      etq_espace *esp = prend_espace();
      s = etq_etiquette_texte(m_, esp, v.octets, v.taille, 0, &t, &e);
      rend_espace(esp);
    }
    if (s != ETQ_OK) leve(e);
    struct liberation {
      etq_texte *t;
      ~liberation() { etq_libere_texte(t); }
    } garde{t};
    return resultat_texte(texte, v, t, universel, decalages);
  }

  // tag_text of each text of a list, the texts decoded on fils threads.
  py::list tag_texts(const py::list &textes, bool universel, bool decalages, int fils) {
    verifie_universel(universel);
    const size_t n = textes.size();
    std::vector<vue_texte> vues;
    for (size_t i = 0; i < n; i++) vues.push_back(lit_texte(textes[i]));
    std::vector<etq_texte *> resultats(n, nullptr);
    struct liberation {
      std::vector<etq_texte *> &r;
      ~liberation() {
        for (etq_texte *t : r) etq_libere_texte(t);
      }
    } garde{resultats};
    py::list r(n);
    en_parallele(
        n, fils, 1,
        [&](size_t i, etq_espace *esp, etq_erreur *e) {
          return etq_etiquette_texte(m_, esp, vues[i].octets, vues[i].taille, 0, &resultats[i], e);
        },
        [&](size_t debut, size_t fin) {
          for (size_t i = debut; i < fin; i++) {
            py::list l = resultat_texte(textes[i], vues[i], resultats[i], universel, decalages);
            etq_libere_texte(resultats[i]);
            resultats[i] = nullptr;
            PyList_SET_ITEM(r.ptr(), i, l.release().ptr());
          }
        });
    return r;
  }

 private:
  etq_modele *m_ = nullptr;
  std::vector<py::str> noms_, universels_;  // by code; universels_ empty without a table
  std::vector<int> groupe_;                 // by code: the first code of its universal tag
  std::string sans_universels_;             // why there is no universal table
  std::mutex verrou_;
  std::vector<etq_espace *> libres_;  // workspaces not in use, each at most one part's size

  static py::str interne(const char *s) {
    PyObject *o = PyUnicode_DecodeLatin1(s, static_cast<Py_ssize_t>(strlen(s)), nullptr);
    if (o == nullptr) throw py::error_already_set();
    PyUnicode_InternInPlace(&o);
    return py::reinterpret_steal<py::str>(o);
  }

  const py::str &nom(int code, bool universel) const { return universel ? universels_[code] : noms_[code]; }

  void verifie_universel(bool universel) const {
    if (universel && universels_.empty())
      throw py::value_error("no universal tags for the tags of this model: " + sans_universels_);
  }

  // tag_sents("text") and tag_sents(["a", "b"]) (a list of str, not of sentences).
  static void refuse_phrases_texte(const py::handle &phrases) {
    refuse_texte(phrases.ptr(), "tag_sents()");
    if (PyList_Check(phrases.ptr()) && PyList_GET_SIZE(phrases.ptr()) > 0 &&
        PyUnicode_Check(PyList_GET_ITEM(phrases.ptr(), 0)))
      throw py::type_error("tag_sents() takes a list of sentences, each a list of tokens, not a list of str: "
                           "use tag() for one sentence, tag_text() for raw text");
  }

  // A workspace for this call (called without the GIL); null when memory runs out.
  etq_espace *prend_espace() {
    {
      std::lock_guard<std::mutex> l(verrou_);
      if (!libres_.empty()) {
        etq_espace *e = libres_.back();
        libres_.pop_back();
        return e;
      }
    }
    etq_espace *e = nullptr;
    etq_nouvel_espace(&e, nullptr);
    return e;
  }
  // Back to the pool, which keeps at most as many as the machine has cores.
  void rend_espace(etq_espace *e) {
    if (e == nullptr) return;
    {
      std::lock_guard<std::mutex> l(verrou_);
      if (libres_.size() < std::max(1u, std::thread::hardware_concurrency())) {
        libres_.push_back(e);
        return;
      }
    }
    etq_libere_espace(e);
  }

  // Decodes the sentences of l into codes (one per token, flat) on this thread, the GIL
  // released, in a workspace of the pool.
  void decode(const lot_py &l, int *codes) {
    etq_erreur e;
    etq_statut s = ETQ_OK;
    {
      py::gil_scoped_release libre;
      etq_espace *esp = prend_espace();
      if (esp == nullptr) {
        s = ETQ_MEMOIRE;
        snprintf(e.message, sizeof e.message, "out of memory");
      }
      for (size_t ph = 0; ph < l.nb_phrases() && s == ETQ_OK; ph++) {
        const size_t d = l.debuts[ph];
        s = etq_etiquette_phrase(m_, esp, l.mots.data() + d, l.taille(ph), codes + d, nullptr, &e);
      }
      rend_espace(esp);
    }
    e.statut = s;
    if (s != ETQ_OK) leve(e);
  }

  // The one sentence of l decoded with its posteriors, ETQ_JETONS_PARTIE tokens at a
  // time (a part is framed alone, as etq_etiquette_phrase frames it), so that only one
  // part's rows are held: f(token, code, row, list of k ints) for each token, the row
  // folded onto the first code of each universal tag when universel.
  template <typename F>
  void par_parties(const lot_py &l, bool universel, int k, F &&f) {
    const size_t n = l.mots.size(), nb = static_cast<size_t>(etq_nb_tags(m_));
    std::vector<int> codes, liste(static_cast<size_t>(k));
    std::vector<double> probas, replie(nb);
    for (size_t debut = 0; debut < n;) {
      size_t octets = 0, fin = debut;
      while (fin < n && fin - debut < ETQ_JETONS_PARTIE && octets < ETQ_OCTETS_PARTIE) octets += strlen(l.mots[fin++]);
      const size_t p = fin - debut;
      codes.resize(p);
      probas.resize(p * nb);
      etq_erreur e;
      etq_statut s;
      {
        py::gil_scoped_release libre;
        etq_espace *esp = prend_espace();
        s = esp == nullptr ? ETQ_MEMOIRE
                           : etq_etiquette_phrase(m_, esp, l.mots.data() + debut, p, codes.data(), probas.data(), &e);
        rend_espace(esp);
      }
      if (s == ETQ_MEMOIRE && e.statut != ETQ_MEMOIRE) snprintf(e.message, sizeof e.message, "out of memory");
      e.statut = s;
      if (s != ETQ_OK) leve(e);
      for (size_t i = 0; i < p; i++) {
        const double *rang = probas.data() + i * nb;
        int code = codes[i];
        if (universel) {
          std::fill(replie.begin(), replie.end(), 0.0);
          for (size_t c = 0; c < nb; c++) replie[groupe_[c]] += rang[c];
          rang = replie.data();
          code = groupe_[code];
        }
        f(debut + i, code, rang, liste);
      }
      debut = fin;
    }
  }

  // The pairs made by one call, by word and tag: a word met again with the same tag
  // mostly gets the tuple made the first time (equal words: the first one's object), so
  // that a call makes about one tuple per distinct pair and holds the GIL the less. A
  // direct-mapped table, the pairs borrowed from the call's result: a slot taken by
  // another pair makes a new tuple, never a wrong one.
  struct paires_faites {
    static constexpr size_t TAILLE = 1 << 14;
    struct place {
      const char *mot = nullptr;
      uint32_t longueur = 0;
      int tag = -1;
      PyObject *paire = nullptr;
    };
    std::vector<place> places = std::vector<place>(TAILLE);
    static size_t hache(const char *mot, uint32_t n, int tag) {
      uint64_t h = 0xcbf29ce484222325ull ^ static_cast<uint64_t>(tag);
      for (uint32_t i = 0; i < n; i++) h = (h ^ static_cast<unsigned char>(mot[i])) * 0x100000001b3ull;
      return static_cast<size_t>(h ^ (h >> 29)) & (TAILLE - 1);
    }
  };

  // The (word, tag) pairs of sentence ph of l, the word objects handed over from l.
  py::list paires(lot_py &l, size_t ph, const int *codes, bool universel, paires_faites &faites) const {
    const size_t d = l.debuts[ph], n = l.taille(ph);
    const std::vector<py::str> &noms = universel ? universels_ : noms_;
    PyObject *r = PyList_New(static_cast<Py_ssize_t>(n));
    if (r == nullptr) throw py::error_already_set();
    py::list liste = py::reinterpret_steal<py::list>(r);
    for (size_t i = 0; i < n; i++) {
      const size_t k = d + i;
      const uint32_t lg = l.longueurs[k];
      paires_faites::place *p = nullptr;
      if (lg > 0) {
        p = &faites.places[paires_faites::hache(l.mots[k], lg, codes[k])];
        if (p->tag == codes[k] && p->longueur == lg && memcmp(p->mot, l.mots[k], lg) == 0) {
          Py_INCREF(p->paire);
          PyList_SET_ITEM(r, i, p->paire);
          continue;
        }
      }
      PyObject *t = PyTuple_New(2);
      if (t == nullptr) throw py::error_already_set();
      PyObject *mot = l.objets[k], *tag = noms[codes[k]].ptr();
      l.objets[k] = nullptr;
      Py_INCREF(tag);
      PyTuple_SET_ITEM(t, 0, mot);
      PyTuple_SET_ITEM(t, 1, tag);
      // Two str cannot make a cycle: the collector need not look at the pair.
      PyObject_GC_UnTrack(t);
      PyList_SET_ITEM(r, i, t);
      if (p != nullptr) *p = {l.mots[k], lg, codes[k], t};
    }
    return liste;
  }

  struct vue_texte {
    const char *octets;
    size_t taille;
    bool en_octets, ascii;
  };

  static vue_texte lit_texte(const py::handle &texte) {
    vue_texte v;
    v.en_octets = PyBytes_Check(texte.ptr());
    if (v.en_octets) {
      v.octets = PyBytes_AS_STRING(texte.ptr());
      v.taille = static_cast<size_t>(PyBytes_GET_SIZE(texte.ptr()));
      v.ascii = true;
    } else if (PyUnicode_Check(texte.ptr())) {
      Py_ssize_t taille;
      v.octets = PyUnicode_AsUTF8AndSize(texte.ptr(), &taille);
      if (v.octets == nullptr) throw py::error_already_set();
      v.taille = static_cast<size_t>(taille);
      v.ascii = PyUnicode_IS_ASCII(texte.ptr());
    } else {
      throw py::type_error(std::string("the text must be a str or bytes, not ") + Py_TYPE(texte.ptr())->tp_name);
    }
    return v;
  }

  // The Python sentences of the tagged text t of texte: (word, tag, start, end) per
  // token, or (word, tag) without offsets. Equal words share one object; without
  // offsets equal pairs mostly share one tuple, and a token's start is its predecessor's
  // end object when they are equal.
  py::list resultat_texte(const py::handle &texte, const vue_texte &v, const etq_texte *t, bool universel,
                          bool decalages) const {
    const std::vector<py::str> &noms = universel ? universels_ : noms_;
    curseur_points points{v.octets};
    std::unordered_map<std::string_view, PyObject *> mots;  // borrowed from the result
    paires_faites faites;
    PyObject *fin_precedente = nullptr;  // borrowed from the result
    size_t valeur_precedente = 0;
    py::list r(t->nb_phrases);
    for (size_t ph = 0; ph < t->nb_phrases; ph++) {
      py::list l(t->debuts[ph + 1] - t->debuts[ph]);
      for (size_t k = t->debuts[ph]; k < t->debuts[ph + 1]; k++) {
        const etq_jeton &j = t->jetons[k];
        const std::string_view octets(v.octets + j.debut, j.fin - j.debut);
        paires_faites::place *place = nullptr;
        if (!decalages && !octets.empty() && octets.size() < UINT32_MAX) {
          const uint32_t lg = static_cast<uint32_t>(octets.size());
          place = &faites.places[paires_faites::hache(octets.data(), lg, j.tag)];
          if (place->tag == j.tag && place->longueur == lg && memcmp(place->mot, octets.data(), lg) == 0) {
            Py_INCREF(place->paire);
            PyList_SET_ITEM(l.ptr(), k - t->debuts[ph], place->paire);
            continue;
          }
        }
        size_t debut = j.debut, fin = j.fin;
        if (!v.ascii) {
          debut = points.vers(debut);
          fin = points.vers(fin);
        }
        PyObject *&mot = mots[octets];
        if (mot == nullptr) {
          mot = v.en_octets ? PyBytes_FromStringAndSize(octets.data(), static_cast<Py_ssize_t>(octets.size()))
                            : PyUnicode_Substring(texte.ptr(), static_cast<Py_ssize_t>(debut), static_cast<Py_ssize_t>(fin));
          if (mot == nullptr) throw py::error_already_set();
        } else {
          Py_INCREF(mot);
        }
        PyObject *tag = noms[j.tag].ptr();
        PyObject *tuple = PyTuple_New(decalages ? 4 : 2);
        if (tuple == nullptr) {
          Py_DECREF(mot);
          throw py::error_already_set();
        }
        Py_INCREF(tag);
        PyTuple_SET_ITEM(tuple, 0, mot);
        PyTuple_SET_ITEM(tuple, 1, tag);
        if (decalages) {
          PyObject *d = fin_precedente != nullptr && valeur_precedente == debut ? (Py_INCREF(fin_precedente), fin_precedente)
                                                                                : PyLong_FromSize_t(debut);
          PyObject *f = d != nullptr ? PyLong_FromSize_t(fin) : nullptr;
          if (f == nullptr) {
            Py_XDECREF(d);
            Py_DECREF(tuple);
            throw py::error_already_set();
          }
          PyTuple_SET_ITEM(tuple, 2, d);
          PyTuple_SET_ITEM(tuple, 3, f);
          fin_precedente = f;
          valeur_precedente = fin;
        } else if (place != nullptr) {
          *place = {octets.data(), static_cast<uint32_t>(octets.size()), j.tag, tuple};
        }
        PyObject_GC_UnTrack(tuple);
        PyList_SET_ITEM(l.ptr(), k - t->debuts[ph], tuple);
      }
      PyList_SET_ITEM(r.ptr(), ph, l.release().ptr());
    }
    return r;
  }
};

// ---- training ----

// The learnt model's sections written at chemin, with a corpus section saying what it
// was learnt from; raises etiquette.Error when it cannot be written.
void ecrit(const std::string &chemin, const char *type, std::vector<section_modele> sections, const std::string &corpus) {
  sections.push_back({SECTION_CORPUS, corpus});
  const std::string e = ecrit_fichier_modele(chemin, type, sections);
  if (!e.empty()) throw py::value_error(e);
}

struct options_apprentissage {
  std::string genre;
  int passes, fils;
  long long graine;
};

// Learns a model of kind o.genre from phrases (sentence s counted as number numeros[s]
// of its corpus: the perceptron holds out those with k % 10 == 8 to choose its passes,
// as entraine does) into the file chemin.
void apprend(const std::vector<phrase_apprise> &phrases, const std::vector<long> &numeros,
             const options_apprentissage &o, const std::string &chemin, const std::string &corpus) {
  if (phrases.empty()) throw py::value_error("no sentence to learn from");
  std::unordered_set<std::string_view> tags;
  for (const phrase_apprise &p : phrases)
    for (const jeton_appris &j : p) tags.insert(j.tag);
  const size_t max = genre_de_fichier_nomme(o.genre)->nb_tags_max;
  if (tags.size() > max)
    throw py::value_error(std::to_string(tags.size()) + " tags, more than the " + std::to_string(max) +
                          " of a model of kind " + o.genre);
  std::vector<section_modele> sections;
  {
    py::gil_scoped_release libre;
    memoire_en_exception garde;
    if (o.genre == TYPE_HMM2) {
      parametres_hmm2 p;
      resume_hmm2 r;
      sections = entraine_hmm2(phrases, p, r);
    } else {
      parametres_perceptron p;
      p.passes = o.passes;
      p.graine = static_cast<uint64_t>(o.graine);
      p.fils = o.fils > 0 ? o.fils : std::min(nb_processeurs(), 8);
      resume_perceptron r;
      sections = sections_perceptron(entraine_perceptron_corpus(phrases, numeros, p, r));
    }
  }
  size_t jetons = 0;
  for (const phrase_apprise &p : phrases) jetons += p.size();
  ecrit(chemin, o.genre == TYPE_HMM2 ? TYPE_HMM2 : TYPE_PERCEPTRON, std::move(sections),
        corpus + ": " + std::to_string(phrases.size()) + " sentences, " + std::to_string(jetons) + " tokens");
}

void verifie_genre(const options_apprentissage &o) {
  if (genre_de_fichier_nomme(o.genre) == nullptr)
    throw py::value_error("unknown model kind " + py::repr(py::str(o.genre)).cast<std::string>() +
                          ": \"perceptron\" or \"hmm2\"");
  if (o.genre != TYPE_PERCEPTRON && (o.passes != 0 || o.fils != 0 || o.graine != 1))
    throw py::value_error("passes, seed and threads apply to kind=\"perceptron\" only");
  if (o.passes < 0 || o.passes > 1000) throw py::value_error("passes must lie in 0 .. 1000 (0: chosen on held-out sentences)");
  if (o.fils < 0 || o.fils > 256) throw py::value_error("threads must lie in 0 .. 256 (0: the cores, 8 at most)");
  if (o.graine < 0) throw py::value_error("seed must be 0 or more");
}

// From Python sentences: lists of (word, tag).
void apprend_phrases(const py::iterable &phrases, const options_apprentissage &o, const std::string &chemin) {
  verifie_genre(o);
  std::vector<phrase_apprise> ph;
  std::vector<long> numeros;
  for (py::handle p : phrases) {
    refuse_texte(p.ptr(), "train()");
    phrase_apprise s;
    for (py::handle paire : p) {
      if (!PyTuple_Check(paire.ptr()) && !PyList_Check(paire.ptr()))
        throw py::type_error("a tagged sentence is a list of (word, tag) pairs");
      py::sequence q = py::reinterpret_borrow<py::sequence>(paire);
      if (q.size() != 2) throw py::type_error("a tagged sentence is a list of (word, tag) pairs");
      if (!PyUnicode_Check(q[0].ptr()) || !PyUnicode_Check(q[1].ptr()))
        throw py::type_error("a word and its tag must be str");
      std::string mot = q[0].cast<std::string>(), tag = q[1].cast<std::string>();
      if (tag.empty() || tag.find_first_of(" \t\n\r\v\f") != std::string::npos || tag.find('\0') != std::string::npos)
        throw py::value_error("sentence " + std::to_string(ph.size() + 1) + ": the tag " + py::repr(q[1]).cast<std::string>() +
                              " is empty or holds a blank or a NUL");
      if (tag == CATEGORIE_CADRE)
        throw py::value_error("sentence " + std::to_string(ph.size() + 1) + ": \"" + std::string(CATEGORIE_CADRE) + "\" is the tag of the sentence frame");
      if (mot.find('\0') != std::string::npos)
        throw py::value_error("sentence " + std::to_string(ph.size() + 1) + ": a word holds a NUL");
      s.push_back({std::move(mot), std::move(tag)});
    }
    if (s.empty()) throw py::value_error("sentence " + std::to_string(ph.size() + 1) + " is empty");
    numeros.push_back(static_cast<long>(ph.size()));
    ph.push_back(std::move(s));
  }
  apprend(ph, numeros, o, chemin, "Python sentences");
}

// The sentences of a corpus (a file or folder) as entraine reads them, the training
// sentences or every one (tout), with their numbers in the corpus; raises as Python does.
void lit_corpus(const std::string &corpus, const std::string &format, const std::string &colonne, bool tout,
                std::vector<phrase_apprise> &phrases, std::vector<long> &numeros) {
  format_corpus f;
  if (!lit_nom_format(format, f)) throw py::value_error("unknown corpus format " + format + ": brown, slash, tab or conllu");
  if (colonne != "upos" && colonne != "xpos") throw py::value_error("unknown column " + colonne + ": upos or xpos");
  if (colonne != "upos" && f != format_corpus::conllu) throw py::value_error("column applies to format=\"conllu\" only");
  erreur_donnees e;
  {
    py::gil_scoped_release libre;
    memoire_en_exception garde;
    e = lit_phrases(corpus, f, colonne == "upos" ? colonne_conllu::upos : colonne_conllu::xpos,
                    [&](long k) {
                      const bool garde_k = tout || phrase_comptee(k);
                      if (garde_k) numeros.push_back(k);
                      return garde_k;
                    },
                    phrases);
  }
  if (e) {
    PyErr_SetString(e.statut == 1 ? PyExc_FileNotFoundError : classe_erreur, e.message.c_str());
    throw py::error_already_set();
  }
}

py::list lit_corpus_py(const std::string &corpus, const std::string &format, const std::string &colonne, bool tout) {
  std::vector<phrase_apprise> phrases;
  std::vector<long> numeros;
  lit_corpus(corpus, format, colonne, tout, phrases, numeros);
  py::list r(phrases.size());
  for (size_t s = 0; s < phrases.size(); s++) {
    py::list p(phrases[s].size());
    for (size_t i = 0; i < phrases[s].size(); i++)
      PyList_SET_ITEM(p.ptr(), i, py::make_tuple(py::str(phrases[s][i].mot), py::str(phrases[s][i].tag)).release().ptr());
    PyList_SET_ITEM(r.ptr(), s, p.release().ptr());
  }
  return r;
}

// From a corpus (a file or folder), read as entraine reads it.
void apprend_corpus(const std::string &corpus, const std::string &format, const std::string &colonne, bool tout,
                    const options_apprentissage &o, const std::string &chemin) {
  verifie_genre(o);
  std::vector<phrase_apprise> phrases;
  std::vector<long> numeros;
  lit_corpus(corpus, format, colonne, tout, phrases, numeros);
  if (phrases.empty()) throw py::value_error("no sentence in " + corpus);
  apprend(phrases, numeros, o, chemin, corpus + " (" + format + ", " + (tout ? "every sentence" : "the training sentences") + ")");
}

}  // namespace

PYBIND11_MODULE(_noyau, mod) {
  mod.doc() = "The core of the etiquette package (see etiquette.Tagger).";
  classe_erreur = PyErr_NewExceptionWithDoc("etiquette.Error", "An error of the tagging library, with its message.",
                                            PyExc_Exception, nullptr);
  if (classe_erreur == nullptr) throw py::error_already_set();
  mod.attr("Error") = py::handle(classe_erreur);
  mod.attr("version") = etq_version();
  mod.attr("default_model") = etq_modele_par_defaut();
  // The model path (etiquette.h), propres: the package's own folders, ':'-separated.
  mod.def("models_path", [](const std::string &propres) {
    char *c = nullptr;
    etq_erreur e;
    if (etq_chemin_modeles(propres.c_str(), &c, &e) != ETQ_OK) leve(e);
    std::string r = c;
    etq_libere_chaine(c);
    return r;
  });
  mod.def("find_model", [](const std::string &nom, const std::string &propres) {
    char *c = nullptr;
    etq_erreur e;
    if (etq_trouve_modele(nom.c_str(), propres.c_str(), &c, &e) != ETQ_OK) leve(e);
    std::string r = c;
    etq_libere_chaine(c);
    return r;
  });
  mod.def("list_models", [](const std::string &propres) {
    etq_liste_modeles *l = nullptr;
    etq_erreur e;
    if (etq_repertorie_modeles(propres.c_str(), &l, &e) != ETQ_OK) leve(e);
    py::list r;
    for (size_t i = 0; i < l->nb; i++) {
      const etq_modele_trouve &m = l->modeles[i];
      r.append(py::make_tuple(m.nom, m.chemin, m.genre, m.precision, m.erreur, m.masque != 0));
    }
    etq_libere_liste_modeles(l);
    return r;
  });
  py::class_<Noyau>(mod, "Noyau")
      .def(py::init<const std::string &, const std::string &>())
      .def("tagset", &Noyau::tagset)
      .def("kind", &Noyau::genre)
      .def("has_probabilities", &Noyau::a_probabilites)
      .def("has_universal", &Noyau::a_universels)
      .def("tag", &Noyau::tag)
      .def("tag_sents", &Noyau::tag_sents)
      .def("tag_text", &Noyau::tag_text)
      .def("tag_texts", &Noyau::tag_texts)
      .def("tag_probabilities", &Noyau::tag_probabilities)
      .def("nbest", &Noyau::nbest);
  mod.def("train_sentences", [](const py::iterable &phrases, const std::string &genre, int passes, long long graine,
                                int fils, const std::string &chemin) {
    apprend_phrases(phrases, {genre, passes, fils, graine}, chemin);
  });
  mod.def("read_corpus", &lit_corpus_py);
  mod.def("train_corpus", [](const std::string &corpus, const std::string &format, const std::string &colonne, bool tout,
                             const std::string &genre, int passes, long long graine, int fils, const std::string &chemin) {
    apprend_corpus(corpus, format, colonne, tout, {genre, passes, fils, graine}, chemin);
  });
}
