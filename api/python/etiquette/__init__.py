"""Part-of-speech tagging with the etiqueteur models.

    >>> import etiquette
    >>> tagger = etiquette.Tagger()              # the default model, "brown"
    >>> tagger.tag(["The", "dog", "runs", "fast", "."])
    [('The', 'AT'), ('dog', 'NN'), ('runs', 'VBZ'), ('fast', 'RB'), ('.', '.')]
    >>> tagger.tag(["The", "dog"], tagset="universal")
    [('The', 'DET'), ('dog', 'NOUN')]

Tagger loads a model by name along the model path (see models_path()), from a model
file, or as the model from counts of a data folder; train() learns one from tagged
sentences or a corpus. A Tagger pickles as its model, so that multiprocessing and Dask
workers receive it; it may be shared by many threads (tagging releases the GIL), and
tag_sents() and pipe() decode on several cores inside one call.
"""
import hashlib
import os
import tempfile
import warnings
from itertools import chain, islice

from . import _noyau
from ._noyau import Error

__version__ = _noyau.version
__all__ = ["Tagger", "Error", "train", "read_corpus", "models", "models_path", "find_model", "DEFAULT_MODEL", "__version__"]

#: The model Tagger() loads when given none.
DEFAULT_MODEL = _noyau.default_model

try:
    from nltk.tag.api import TaggerI as _Base
except ImportError:  # NLTK is optional: Tagger then scores itself (accuracy, evaluate).
    _Base = object


def _chemin(valeur, quoi):
    """A path or name given as str, bytes or os.PathLike, as str; ValueError when it is
    empty or holds a NUL (the C library would read the path before it)."""
    try:
        v = os.fsdecode(valeur)
    except TypeError:
        raise TypeError(f"{quoi} must be a str, bytes or os.PathLike, not {type(valeur).__name__}") from None
    if v == "":
        raise ValueError(f"{quoi}: an empty name")
    if "\0" in v:
        raise ValueError(f"{quoi}: a name holding a NUL character: {v!r}")
    return v


def _propres():
    """The package's own folders on the model path, ':'-separated: its models/ folder
    (the model a wheel bundles), share/etiquette/models of the installation it lies in
    (PREFIX/lib/pythonX.Y/site-packages/etiquette), and that of the build tree it was
    built in (BUILD/python/etiquette: BUILD/share/etiquette/models, where make build
    learns the default models)."""
    ici = os.path.dirname(os.path.abspath(__file__))
    d = [os.path.join(ici, "models"),
         os.path.normpath(os.path.join(ici, "..", "..", "..", "..", "share", "etiquette", "models")),
         os.path.normpath(os.path.join(ici, "..", "..", "share", "etiquette", "models"))]
    return ":".join(x for x in d if ":" not in x)


def models_path():
    """The folders searched for a model given by name, in order: those of the
    environment variable ETIQUETTE_MODELS (colon-separated), the package's own (its
    models/ folder, share/etiquette/models of the installation it lies in or of the
    build tree it was built in), then those the C library and the tools search
    (share/etiquette/models beside the library and beside the executable)."""
    return [d for d in _noyau.models_path(_propres()).split(":") if d]


def find_model(name=None):
    """The path of the model file NAME.model in the first folder of the model path that
    holds one (a name holding a '/' or naming an existing file is a path, returned as it
    is; None: the default model), or None when there is none."""
    try:
        return _trouve(name)
    except FileNotFoundError:
        return None


def _trouve(name):
    """find_model, or FileNotFoundError saying where it looked and how to get a model."""
    return _noyau.find_model(DEFAULT_MODEL if name is None else _chemin(name, "model"), _propres())


def models():
    """[(name, path, kind, accuracy)] of the model files found on the model path, the
    first of each name (the one Tagger(name) loads); accuracy is the held-out accuracy
    its trainer recorded, "" when none."""
    return [(n, p, g, a) for n, p, g, a, erreur, masque in _noyau.list_models(_propres()) if not masque and not erreur]


def _empreinte(chemins):
    h = hashlib.sha256()
    for c in chemins:
        with open(c, "rb") as f:
            h.update(f.read())
    return h.hexdigest()


def _fichiers_donnees(dossier):
    return [os.path.join(dossier, n) for n in ("brown.tagset", "dico", "brown.train.2g")]


def _universel(tagset):
    if tagset is None or tagset == "model":
        return False
    if tagset in ("universal", "upos"):
        return True
    raise ValueError(f"unknown tagset {tagset!r}: None (the model's own), \"universal\" or \"upos\"")


def _fils(threads):
    if threads is None:
        return 1
    if not isinstance(threads, int) or isinstance(threads, bool) or threads < 0:
        raise ValueError(f"threads must be a whole number >= 0 (0: every core), not {threads!r}")
    if threads == 0:
        return len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1)
    return threads


class Tagger(_Base):
    """A part-of-speech tagger over a loaded model.

    Tagger(): the default model, "brown" (the most accurate kind, learnt from every
    sentence of the Brown corpus), found on the model path;
    Tagger("brown-hmm2") or Tagger(model=NAME): a model found by name on the model path;
    Tagger(model=PATH): the model file at PATH (written by entraine or Tagger.save);
    Tagger(data=DIR): the model from counts of DIR (brown.tagset, dico, brown.train.2g).
    Names and paths may be str, bytes or os.PathLike.

    tagset="universal" (or "upos") makes the 17 universal tags the default of every call.
    One Tagger may be used by many threads at once: tagging releases the GIL.
    """

    def __init__(self, model=None, data=None, tagset=None):
        if model is not None and data is not None:
            raise ValueError("give model or data, not both")
        self._universel = _universel(tagset)
        self._tagset = tagset
        self._octets = None  # the model file's bytes, for a model without a file
        if data is not None:
            self._source, self._nom = "data", None
            self._chemin = os.path.abspath(_chemin(data, "data"))
            self._noyau = _noyau.Noyau("", self._chemin)
            self._empreinte = _empreinte(_fichiers_donnees(self._chemin))
        else:
            nom = DEFAULT_MODEL if model is None else _chemin(model, "model")
            chemin = _trouve(nom)
            self._source = "model"
            self._nom = nom if chemin != nom else None
            self._chemin = os.path.abspath(chemin)
            self._noyau = _noyau.Noyau(self._chemin, "")
            self._empreinte = _empreinte([self._chemin])
        if self._universel and not self._noyau.has_universal():
            self._noyau.tagset(True)  # raises, saying why

    @classmethod
    def _de_octets(cls, octets, tagset=None):
        """The Tagger of a model file's bytes (a model learnt and not saved)."""
        with tempfile.TemporaryDirectory(prefix="etiquette-") as d:
            p = os.path.join(d, "model")
            with open(p, "wb") as f:
                f.write(octets)
            t = cls(model=p, tagset=tagset)
        t._source, t._nom, t._chemin, t._octets = "bytes", None, None, bytes(octets)
        return t

    # ---- what the model is ----

    @property
    def tagset(self):
        """The tags of the Tagger's default tag set, by code (the universal tags once
        each, in code order, with tagset="universal")."""
        return self._noyau.tagset(self._universel)

    @property
    def kind(self):
        """The model's kind: "hmm1" (from counts), "hmm2", "perceptron"."""
        return self._noyau.kind()

    @property
    def has_probabilities(self):
        """Whether the model states posterior probabilities (tag_probabilities, nbest)."""
        return self._noyau.has_probabilities()

    @property
    def path(self):
        """The model file (or data folder) loaded, or None for a model held in memory."""
        return self._chemin

    def __repr__(self):
        if self._source == "data":
            d = f"data={self._chemin!r}"
        elif self._source == "bytes":
            d = "model=<in memory, not saved>"
        else:
            d = (f"model={self._nom!r}, " if self._nom else "") + f"path={self._chemin!r}"
        t = f", tagset={self._tagset!r}" if self._universel else ""
        return f"<etiquette.Tagger kind={self.kind!r}, {len(self._noyau.tagset(False))} tags, {d}{t}>"

    # ---- tagging ----

    def _u(self, tagset):
        return self._universel if tagset is None else _universel(tagset)

    def tag(self, tokens, tagset=None):
        """[(word, tag)] for the tokens of one sentence (a list of str).

        A sentence longer than 1,000 tokens is decoded in parts of 1,000 (or of 256 KB),
        as `etiquette --tokenized` cuts a line. tagset: None (the Tagger's default),
        "universal" or "upos". A str is refused (TypeError): use tag_text for raw text.
        """
        return self._noyau.tag(tokens, self._u(tagset))

    def tag_sents(self, sentences, tagset=None, threads=None):
        """[[(word, tag)]] for each sentence of tokens, in order.

        threads: decode on that many C++ threads inside this one call, the GIL released
        (None: one; 0: every core the process may use); the tags are the same whatever
        the number of threads.
        """
        return self._noyau.tag_sents(sentences, self._u(tagset), _fils(threads))

    def tag_text(self, text, tagset=None, offsets=True):
        """The sentences of a text (str or bytes), cut as `etiquette` cuts plain text, as
        lists of (word, tag, start, end): word == text[start:end] (offsets in code points
        of a str, in bytes of bytes). offsets=False: lists of (word, tag), equal pairs
        sharing one tuple (about a third of the memory for a large text)."""
        return self._noyau.tag_text(text, self._u(tagset), bool(offsets))

    def pipe(self, texts, tagset=None, threads=None, batch_size=64, offsets=True):
        """A generator of tag_text(text, offsets=offsets) for each text of an iterable of
        texts, in order.

        The texts are taken batch_size at a time and each batch is decoded on threads
        C++ threads (None: one; 0: every core), the GIL released: only one batch of texts
        and results is held at a time, whatever the number of texts.
        """
        if not isinstance(batch_size, int) or batch_size < 1:
            raise ValueError(f"batch_size must be a whole number >= 1, not {batch_size!r}")
        if isinstance(texts, (str, bytes)):
            raise TypeError("pipe() takes an iterable of texts, not one text: use tag_text() for one")
        u, n, d = self._u(tagset), _fils(threads), bool(offsets)
        it = iter(texts)
        while True:
            lot = list(islice(it, batch_size))
            if not lot:
                return
            yield from self._noyau.tag_texts(lot, u, d, n)

    def tag_probabilities(self, tokens, tagset=None):
        """[(word, tag, probability of that tag)] for one sentence (the posterior
        marginal; with universal tags, the sum over the model's tags that share it)."""
        return self._noyau.tag_probabilities(tokens, self._u(tagset))

    def nbest(self, tokens, k=3, tagset=None):
        """[(word, [(tag, probability), ...])] for one sentence: the tag given first,
        then the most probable others, k tags at the most (k larger than the tag set
        lists them all; none of probability 0)."""
        return self._noyau.nbest(tokens, k, self._u(tagset))

    # ---- scoring, as NLTK's TaggerI scores (when NLTK is absent) ----

    if _Base is object:

        def accuracy(self, gold):
            """The share of the tokens of gold (tagged sentences, lists of (word, tag))
            that the Tagger tags as gold does, as NLTK's TaggerI.accuracy computes it."""
            gold = list(gold)
            tagged = self.tag_sents([w for w, _ in sent] for sent in gold)
            ref = list(chain.from_iterable(gold))
            test = list(chain.from_iterable(tagged))
            if len(ref) != len(test):
                raise ValueError("Lists must have the same length.")
            return sum(x == y for x, y in zip(ref, test)) / len(test)

        def evaluate(self, gold):
            """accuracy(gold), under the older name NLTK deprecates."""
            warnings.warn("Function evaluate() has been deprecated.  Use accuracy(gold) instead.",
                          DeprecationWarning, stacklevel=2)
            return self.accuracy(gold)

    # ---- saving and pickling ----

    def save(self, path):
        """Writes the model file of the Tagger at path (str, bytes or os.PathLike),
        replacing it by rename; the model from counts has no model file (etiquette.Error)."""
        path = _chemin(path, "path")
        if self._source == "data":
            raise Error("the model from counts of a data folder has no model file to save")
        octets = self._octets if self._octets is not None else self._lit_verifie(self._chemin)
        dossier = os.path.dirname(os.path.abspath(path))
        fd, tmp = tempfile.mkstemp(prefix=".etiquette-", dir=dossier)
        try:
            with os.fdopen(fd, "wb") as f:
                f.write(octets)
            os.replace(tmp, path)
        except BaseException:
            try:
                os.unlink(tmp)
            except OSError:
                pass
            raise

    def _lit_verifie(self, chemin):
        with open(chemin, "rb") as f:
            octets = f.read()
        if hashlib.sha256(octets).hexdigest() != self._empreinte:
            raise Error(f"{chemin}: the model file changed since it was loaded")
        return octets

    def __reduce__(self):
        etat = {"source": self._source, "nom": self._nom, "chemin": self._chemin, "empreinte": self._empreinte,
                "tagset": self._tagset}
        if self._source == "bytes":
            etat["octets"] = self._octets
        return (_restaure, (etat,))

    def __copy__(self):
        return self  # immutable once loaded: a copy may share the model

    def __deepcopy__(self, memo):
        return _restaure(self.__reduce__()[1][0])


def _restaure(etat):
    """The Tagger of a pickled state: the same model, found again by name or path and
    checked by its checksum, or loaded from the bytes it carries."""
    tagset = etat["tagset"]
    if etat["source"] == "bytes":
        return Tagger._de_octets(etat["octets"], tagset=tagset)
    if etat["source"] == "data":
        t = Tagger(data=etat["chemin"], tagset=tagset)
    else:
        essais = []
        if etat["nom"]:
            p = find_model(etat["nom"])
            if p is not None:
                essais.append(p)
        essais.append(etat["chemin"])
        t = None
        for p in essais:
            if os.path.isfile(p) and _empreinte([p]) == etat["empreinte"]:
                t = Tagger(model=p, tagset=tagset)
                t._nom = etat["nom"]
                break
        if t is None:
            raise Error(f"the model {etat['nom'] or etat['chemin']!r} of the pickled Tagger is not found here "
                        f"with the same contents (sha256 {etat['empreinte'][:16]}...)")
    if t._empreinte != etat["empreinte"]:
        raise Error(f"{etat['chemin']}: the model changed since the Tagger was pickled")
    return t


def train(sentences, kind="perceptron", *, format="brown", column="upos", all=False, passes=0, seed=1, threads=0,
          tagset=None):
    """A Tagger over a model learnt from tagged sentences, as `entraine` learns it.

    sentences: an iterable of tagged sentences (lists of (word, tag) pairs), all learnt
    from; or the path of a corpus (a file or a folder, as `entraine CORPUS` reads it,
    format= "brown", "slash", "tab" or "conllu", column= "upos" or "xpos" for CoNLL-U),
    of which the training sentences are learnt from (every sentence with all=True).
    kind: "perceptron" or "hmm2". Perceptron options, as entraine's: passes (0: chosen
    on the held-out sentences, number k with k % 10 == 8), seed, threads (0: the cores,
    8 at most; the model is the same whatever the number). The model is held in memory;
    Tagger.save(path) writes its file.
    """
    if kind not in ("perceptron", "hmm2"):
        raise ValueError(f"unknown model kind {kind!r}: \"perceptron\" or \"hmm2\"")
    if kind != "perceptron" and (passes != 0 or seed != 1 or threads != 0):
        raise ValueError("passes, seed and threads apply to kind=\"perceptron\" only")
    with tempfile.TemporaryDirectory(prefix="etiquette-") as d:
        sortie = os.path.join(d, "model")
        if isinstance(sentences, (str, bytes, os.PathLike)):
            corpus = _chemin(sentences, "corpus")
            _noyau.train_corpus(corpus, format, column, bool(all), kind, passes, seed, threads, sortie)
        else:
            _noyau.train_sentences(sentences, kind, passes, seed, threads, sortie)
        with open(sortie, "rb") as f:
            octets = f.read()
    return Tagger._de_octets(octets, tagset=tagset)


def read_corpus(path, format="brown", column="upos", all=True):
    """The tagged sentences of a corpus (a file or a folder), as lists of (word, tag),
    read as `entraine` and `prepare_corpus` read it (format= "brown", "slash", "tab" or
    "conllu"; column= "upos" or "xpos" for CoNLL-U; Brown tags normalised as they do).
    all=False keeps the training sentences only (those prepare_corpus counts)."""
    return _noyau.read_corpus(_chemin(path, "corpus"), format, column, bool(all))
