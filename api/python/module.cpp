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

// The tokens of one sentence: their UTF-8 bytes, kept alive by the objects they come
// from (PyUnicode_AsUTF8AndSize keeps them in the str itself).
struct phrase_py {
  std::vector<py::object> objets;
  std::vector<const char *> mots;
};

// A token holding a NUL byte is decoded as the empty word, which no entry holds, as
// etiquette does.
void lit_phrase(const py::handle &jetons, phrase_py *p) {
  p->objets.clear();
  p->mots.clear();
  for (py::handle j : jetons) {
    if (!PyUnicode_Check(j.ptr())) throw py::type_error("a token must be a str");
    Py_ssize_t taille;
    const char *octets = PyUnicode_AsUTF8AndSize(j.ptr(), &taille);
    if (octets == nullptr) throw py::error_already_set();
    p->objets.push_back(py::reinterpret_borrow<py::object>(j));
    p->mots.push_back(strlen(octets) == static_cast<size_t>(taille) ? octets : "");
  }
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
    phrase_py p;
    lit_phrase(jetons, &p);
    std::vector<int> codes(p.mots.size());
    decode({&p}, {codes.data()}, nullptr);
    return paires(p, codes.data());
  }

  py::list tag_sents(const py::handle &phrases) {
    std::vector<phrase_py> ps;
    for (py::handle ph : phrases) {
      ps.emplace_back();
      lit_phrase(ph, &ps.back());
    }
    size_t total = 0;
    for (const phrase_py &p : ps) total += p.mots.size();
    std::vector<int> codes(total);
    std::vector<const phrase_py *> vers;
    std::vector<int *> sorties;
    size_t k = 0;
    for (const phrase_py &p : ps) {
      vers.push_back(&p);
      sorties.push_back(codes.data() + k);
      k += p.mots.size();
    }
    decode(vers, sorties, nullptr);
    py::list r(ps.size());
    for (size_t i = 0; i < ps.size(); i++) PyList_SET_ITEM(r.ptr(), i, paires(ps[i], sorties[i]).release().ptr());
    return r;
  }

  // (word, tag, probability of the tag) for each token.
  py::list tag_probabilities(const py::handle &jetons) {
    phrase_py p;
    lit_phrase(jetons, &p);
    const size_t n = p.mots.size(), nb = noms_.size();
    std::vector<int> codes(n);
    std::vector<double> probas(n * nb);
    decode({&p}, {codes.data()}, probas.data());
    py::list r(n);
    for (size_t i = 0; i < n; i++)
      PyList_SET_ITEM(r.ptr(), i,
                      py::make_tuple(p.objets[i], noms_[codes[i]], probas[i * nb + codes[i]]).release().ptr());
    return r;
  }

  // (word, [(tag, probability), ...]) for each token: the tag given first, then the
  // most probable others, k at the most.
  py::list nbest(const py::handle &jetons, int k) {
    if (k < 1) throw py::value_error("k must be 1 or more");
    phrase_py p;
    lit_phrase(jetons, &p);
    const size_t n = p.mots.size(), nb = noms_.size();
    std::vector<int> codes(n), liste(static_cast<size_t>(k));
    std::vector<double> probas(n * nb);
    decode({&p}, {codes.data()}, probas.data());
    py::list r(n);
    for (size_t i = 0; i < n; i++) {
      const double *rang = probas.data() + i * nb;
      int m = etq_meilleurs_tags(rang, static_cast<int>(nb), codes[i], k, liste.data());
      py::list tags(m);
      for (int j = 0; j < m; j++) PyList_SET_ITEM(tags.ptr(), j, py::make_tuple(noms_[liste[j]], rang[liste[j]]).release().ptr());
      PyList_SET_ITEM(r.ptr(), i, py::make_tuple(p.objets[i], tags).release().ptr());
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

  // Decodes the sentences into their codes (and, with probas, the rows of the one
  // sentence given), the GIL released.
  void decode(const std::vector<const phrase_py *> &phrases, const std::vector<int *> &codes, double *probas) {
    etq_erreur e;
    etq_statut s = ETQ_OK;
    {
      py::gil_scoped_release libre;
      etq_espace *esp = prend_espace();
      for (size_t i = 0; i < phrases.size() && s == ETQ_OK; i++)
        s = etq_etiquette_phrase(m_, esp, phrases[i]->mots.data(), phrases[i]->mots.size(), codes[i], probas, &e);
      rend_espace(esp);
    }
    if (s != ETQ_OK) leve(e);
  }

  py::list paires(const phrase_py &p, const int *codes) const {
    py::list r(p.mots.size());
    for (size_t i = 0; i < p.mots.size(); i++) {
      PyObject *t = PyTuple_New(2);
      if (t == nullptr) throw py::error_already_set();
      PyObject *mot = p.objets[i].ptr();
      PyObject *tag = noms_[codes[i]].ptr();
      Py_INCREF(mot);
      Py_INCREF(tag);
      PyTuple_SET_ITEM(t, 0, mot);
      PyTuple_SET_ITEM(t, 1, tag);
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
