// The Python module etiquette over the C interface (etiquette.h): the class Tagger
// (an NLTK tagger when NLTK is there), its errors, the GIL released while tagging.
#include <pybind11/eval.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "etiquette.h"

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
    default:
      PyErr_SetString(classe_erreur, e.message);
      break;
  }
  throw py::error_already_set();
}

// The tokens of sentences, flat: their objects (a reference of ours each, handed over
// to the pairs returned) and their UTF-8 bytes, which live in the str objects
// themselves (PyUnicode_AsUTF8AndSize), so that they can be read without the GIL.
struct lot_py {
  std::vector<PyObject *> objets;
  std::vector<const char *> mots;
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

// Appends the tokens of one sentence (any iterable of str) to l. A token holding a NUL
// byte is decoded as the empty word, which no entry holds, as etiquette does.
void ajoute_phrase(const py::handle &jetons, lot_py *l) {
  PyObject *suite = PySequence_Fast(jetons.ptr(), "a sentence must be an iterable of str");
  if (suite == nullptr) throw py::error_already_set();
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(suite);
  PyObject **items = PySequence_Fast_ITEMS(suite);
  for (Py_ssize_t i = 0; i < n; i++) {
    PyObject *j = items[i];
    Py_ssize_t taille;
    const char *octets = PyUnicode_Check(j) ? PyUnicode_AsUTF8AndSize(j, &taille) : nullptr;
    if (octets == nullptr) {
      Py_DECREF(suite);
      if (!PyErr_Occurred()) throw py::type_error("a token must be a str");
      throw py::error_already_set();
    }
    Py_INCREF(j);
    l->objets.push_back(j);
    l->mots.push_back(memchr(octets, '\0', static_cast<size_t>(taille)) == nullptr ? octets : "");
  }
  Py_DECREF(suite);
  l->debuts.push_back(l->mots.size());
}

class Noyau {
 public:
  Noyau(const std::string &modele, const std::string &donnees) {
    etq_erreur e;
    etq_statut s;
    {
      py::gil_scoped_release libre;
      s = modele.empty() ? etq_charge_donnees(donnees.empty() ? etq_donnees_par_defaut() : donnees.c_str(), &m_, &e)
                         : etq_charge_modele(modele.c_str(), &m_, &e);
    }
    if (s != ETQ_OK) leve(e);
    // One str per tag, shared by every pair returned.
    for (int c = 0; c < etq_nb_tags(m_); c++) noms_.push_back(py::str(etq_nom_tag(m_, c)));
  }
  ~Noyau() {
    for (etq_espace *e : libres_) etq_libere_espace(e);
    etq_libere_modele(m_);
  }
  Noyau(const Noyau &) = delete;
  Noyau &operator=(const Noyau &) = delete;

  py::list tagset() const {
    py::list l;
    for (const py::str &n : noms_) l.append(n);
    return l;
  }
  std::string genre() const { return etq_genre(m_); }
  bool a_probabilites() const { return etq_a_probabilites(m_) != 0; }

  py::list tag(const py::handle &jetons) {
    lot_py l;
    ajoute_phrase(jetons, &l);
    std::vector<int> codes(l.mots.size());
    decode(l, codes.data(), nullptr);
    return paires(&l, 0, codes.data());
  }

  py::list tag_sents(const py::handle &phrases) {
    lot_py l;
    for (py::handle ph : phrases) ajoute_phrase(ph, &l);
    std::vector<int> codes(l.mots.size());
    decode(l, codes.data(), nullptr);
    py::list r(l.nb_phrases());
    for (size_t s = 0; s < l.nb_phrases(); s++)
      PyList_SET_ITEM(r.ptr(), s, paires(&l, s, codes.data()).release().ptr());
    return r;
  }

  // (word, tag, probability of the tag) for each token.
  py::list tag_probabilities(const py::handle &jetons) {
    lot_py l;
    ajoute_phrase(jetons, &l);
    const size_t n = l.mots.size(), nb = noms_.size();
    std::vector<int> codes(n);
    std::vector<double> probas(n * nb);
    decode(l, codes.data(), probas.data());
    py::list r(n);
    for (size_t i = 0; i < n; i++)
      PyList_SET_ITEM(r.ptr(), i,
                      py::make_tuple(py::handle(l.objets[i]), noms_[codes[i]], probas[i * nb + codes[i]]).release().ptr());
    return r;
  }

  // (word, [(tag, probability), ...]) for each token: the tag given first, then the
  // most probable others, k at the most.
  py::list nbest(const py::handle &jetons, int k) {
    if (k < 1) throw py::value_error("k must be 1 or more");
    lot_py l;
    ajoute_phrase(jetons, &l);
    const size_t n = l.mots.size(), nb = noms_.size();
    std::vector<int> codes(n), liste(static_cast<size_t>(k));
    std::vector<double> probas(n * nb);
    decode(l, codes.data(), probas.data());
    py::list r(n);
    for (size_t i = 0; i < n; i++) {
      const double *rang = probas.data() + i * nb;
      int m = etq_meilleurs_tags(rang, static_cast<int>(nb), codes[i], k, liste.data());
      py::list tags(m);
      for (int j = 0; j < m; j++) PyList_SET_ITEM(tags.ptr(), j, py::make_tuple(noms_[liste[j]], rang[liste[j]]).release().ptr());
      PyList_SET_ITEM(r.ptr(), i, py::make_tuple(py::handle(l.objets[i]), tags).release().ptr());
    }
    return r;
  }

  // The sentences of a text as lists of (word, tag, start, end): offsets into the str
  // (code points; bytes for a bytes text), word = text[start:end].
  py::list tag_text(const py::object &texte) {
    const char *octets;
    Py_ssize_t taille;
    const bool en_octets = PyBytes_Check(texte.ptr());
    if (en_octets) {
      octets = PyBytes_AS_STRING(texte.ptr());
      taille = PyBytes_GET_SIZE(texte.ptr());
    } else if (PyUnicode_Check(texte.ptr())) {
      octets = PyUnicode_AsUTF8AndSize(texte.ptr(), &taille);
      if (octets == nullptr) throw py::error_already_set();
    } else {
      throw py::type_error("the text must be a str or bytes");
    }
    etq_texte *t = nullptr;
    etq_erreur e;
    etq_statut s;
    {
      py::gil_scoped_release libre;
      etq_espace *esp = prend_espace();
      s = etq_etiquette_texte(m_, esp, octets, static_cast<size_t>(taille), 0, &t, &e);
      rend_espace(esp);
    }
    if (s != ETQ_OK) leve(e);
    // Code point of each byte offset: the bytes before it that start a character.
    std::vector<Py_ssize_t> point;
    const bool ascii = en_octets || PyUnicode_IS_ASCII(texte.ptr());
    if (!ascii) {
      point.resize(static_cast<size_t>(taille) + 1);
      Py_ssize_t c = 0;
      for (Py_ssize_t b = 0; b < taille; b++) {
        point[b] = c;
        if ((static_cast<unsigned char>(octets[b]) & 0xc0) != 0x80) c++;
      }
      point[taille] = c;
    }
    py::list r(t->nb_phrases);
    for (size_t ph = 0; ph < t->nb_phrases; ph++) {
      py::list l(t->debuts[ph + 1] - t->debuts[ph]);
      for (size_t k = t->debuts[ph]; k < t->debuts[ph + 1]; k++) {
        const etq_jeton &j = t->jetons[k];
        Py_ssize_t debut = static_cast<Py_ssize_t>(j.debut), fin = static_cast<Py_ssize_t>(j.fin);
        if (!ascii) {
          debut = point[debut];
          fin = point[fin];
        }
        PyObject *mot = en_octets ? PyBytes_FromStringAndSize(octets + j.debut, fin - debut)
                                  : PyUnicode_Substring(texte.ptr(), debut, fin);
        if (mot == nullptr) {
          etq_libere_texte(t);
          throw py::error_already_set();
        }
        PyList_SET_ITEM(l.ptr(), k - t->debuts[ph],
                        py::make_tuple(py::reinterpret_steal<py::object>(mot), noms_[j.tag], debut, fin).release().ptr());
      }
      PyList_SET_ITEM(r.ptr(), ph, l.release().ptr());
    }
    etq_libere_texte(t);
    return r;
  }

 private:
  etq_modele *m_ = nullptr;
  std::vector<py::str> noms_;
  std::mutex verrou_;
  std::vector<etq_espace *> libres_;  // workspaces not in use

  // A workspace for this call (called without the GIL).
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
  void rend_espace(etq_espace *e) {
    std::lock_guard<std::mutex> l(verrou_);
    libres_.push_back(e);
  }

  // Decodes the sentences of l into codes (one per token, flat) and, with probas, the
  // rows of its tokens, the GIL released.
  void decode(const lot_py &l, int *codes, double *probas) {
    etq_erreur e;
    etq_statut s = ETQ_OK;
    {
      py::gil_scoped_release libre;
      etq_espace *esp = prend_espace();
      const size_t nb = noms_.size();
      for (size_t ph = 0; ph < l.nb_phrases() && s == ETQ_OK; ph++) {
        const size_t d = l.debuts[ph];
        s = etq_etiquette_phrase(m_, esp, l.mots.data() + d, l.taille(ph), codes + d,
                                 probas != nullptr ? probas + d * nb : nullptr, &e);
      }
      rend_espace(esp);
    }
    if (s != ETQ_OK) leve(e);
  }

  // The (word, tag) pairs of sentence ph of l, the word objects handed over from l.
  py::list paires(lot_py *l, size_t ph, const int *codes) const {
    const size_t d = l->debuts[ph], n = l->taille(ph);
    py::list r(n);
    for (size_t i = 0; i < n; i++) {
      PyObject *t = PyTuple_New(2);
      if (t == nullptr) throw py::error_already_set();
      PyObject *tag = noms_[codes[d + i]].ptr();
      Py_INCREF(tag);
      PyTuple_SET_ITEM(t, 0, l->objets[d + i]);
      l->objets[d + i] = nullptr;
      PyTuple_SET_ITEM(t, 1, tag);
      // Two str cannot make a cycle: the collector need not look at the pair (it
      // would stop tracking it at its first pass anyway).
      PyObject_GC_UnTrack(t);
      PyList_SET_ITEM(r.ptr(), i, t);
    }
    return r;
  }
};

// The Python side: Tagger over the core, an NLTK TaggerI when NLTK can be imported.
const char *const CLASSE_TAGGER = R"(
try:
    from nltk.tag.api import TaggerI as _Base
except ImportError:
    _Base = object

class Tagger(_Base):
    """A part-of-speech tagger over a loaded model.

    Tagger(model=PATH): the model file at PATH (written by entraine);
    Tagger(data=DIR): the model from counts of DIR (brown.tagset, dico, brown.train.2g);
    Tagger(): the model from counts of the project's default data.
    One Tagger may be used by many threads at once: tagging releases the GIL.
    """

    def __init__(self, model=None, data=None):
        if model is not None and data is not None:
            raise ValueError("give model or data, not both")
        self._noyau = _Noyau(str(model) if model is not None else "", str(data) if data is not None else "")

    @property
    def tagset(self):
        """The model's tags, by code."""
        return self._noyau.tagset()

    @property
    def kind(self):
        """The model's kind: "hmm1" (from counts), "hmm2", ..."""
        return self._noyau.kind()

    @property
    def has_probabilities(self):
        """Whether the model states posterior probabilities."""
        return self._noyau.has_probabilities()

    def tag(self, tokens):
        """[(word, tag)] for the tokens of one sentence."""
        return self._noyau.tag(tokens)

    def tag_sents(self, sentences):
        """[[(word, tag)]] for each sentence of tokens."""
        return self._noyau.tag_sents(sentences)

    def tag_text(self, text):
        """The sentences of a text (str or bytes), cut as etiquette cuts plain text, as
        lists of (word, tag, start, end): word == text[start:end]."""
        return self._noyau.tag_text(text)

    def tag_probabilities(self, tokens):
        """[(word, tag, probability of that tag)] for one sentence."""
        return self._noyau.tag_probabilities(tokens)

    def nbest(self, tokens, k=3):
        """[(word, [(tag, probability), ...])] for one sentence: the tag given first,
        then the most probable others, k tags at the most (none of probability 0)."""
        return self._noyau.nbest(tokens, k)
)";

}  // namespace

PYBIND11_MODULE(etiquette, mod) {
  mod.doc() = "Part-of-speech tagging with the etiqueteur models (libetiquette.so).";
  classe_erreur = PyErr_NewExceptionWithDoc("etiquette.Error", "An error of the tagging library, with its message.",
                                            PyExc_Exception, nullptr);
  if (classe_erreur == nullptr) throw py::error_already_set();
  mod.attr("Error") = py::handle(classe_erreur);
  py::class_<Noyau>(mod, "_Noyau")
      .def(py::init<const std::string &, const std::string &>())
      .def("tagset", &Noyau::tagset)
      .def("kind", &Noyau::genre)
      .def("has_probabilities", &Noyau::a_probabilites)
      .def("tag", &Noyau::tag)
      .def("tag_sents", &Noyau::tag_sents)
      .def("tag_text", &Noyau::tag_text)
      .def("tag_probabilities", &Noyau::tag_probabilities)
      .def("nbest", &Noyau::nbest);
  mod.attr("default_data") = etq_donnees_par_defaut();
  py::exec(CLASSE_TAGGER, mod.attr("__dict__"));
  mod.attr("Tagger").attr("__module__") = "etiquette";
}
