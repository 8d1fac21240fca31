"""The package etiquette as its users call it: refused arguments, universal tags, long
sentences, threads inside one call, pipe, pickling (multiprocessing, Dask), training,
saving, scoring without NLTK.

Run by make test with the environment of test_module_etiquette.py, plus ENTRAINE_BIN
and BROWN_CORPUS (the Brown corpus's folder).
"""
import copy
import inspect
import multiprocessing
import os
import pickle
import re
import shutil
import signal
import subprocess
import sys
from contextlib import contextmanager
from itertools import islice

import pytest

import etiquette

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
from qualite_texte import lit_gold  # noqa: E402

ETIQUETTE_BIN = os.environ["ETIQUETTE_BIN"]
ENTRAINE_BIN = os.environ["ENTRAINE_BIN"]
DONNEES = os.environ["ETIQUETTE_DATA"]
FIXTURES = os.environ["FIXTURES_DIR"]
BROWN = os.environ["BROWN_CORPUS"]


@contextmanager
def limite(secondes):
    """Fails the test (instead of hanging it) when the block takes longer."""
    def sonne(*_):
        raise TimeoutError(f"still running after {secondes} s")
    avant = signal.signal(signal.SIGALRM, sonne)
    signal.alarm(secondes)
    try:
        yield
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, avant)


@pytest.fixture(scope="module")
def gold():
    return lit_gold(os.path.join(DONNEES, "test.gold"))


@pytest.fixture(scope="module")
def tagger():
    return etiquette.Tagger(data=DONNEES)


@pytest.fixture(scope="module")
def petit_corpus(tmp_path_factory):
    """Twelve files of the Brown corpus, enough for a model that learns in seconds."""
    d = tmp_path_factory.mktemp("corpus")
    for n in sorted(f for f in os.listdir(BROWN) if len(f) == 4 and f[:2] in ("ca", "cb", "cn"))[:12]:
        shutil.copy(os.path.join(BROWN, n), d / n)
    return str(d)


def colonnes(sortie):
    """The sentences of etiquette's columns: lists of tuples of the fields."""
    return [[tuple(l.split("\t")) for l in bloc.split("\n")] for bloc in sortie.rstrip("\n").split("\n\n")]


def etiquette_cli(arguments, texte):
    r = subprocess.run([ETIQUETTE_BIN, *arguments], input=texte.encode("latin-1"), capture_output=True, check=True,
                       timeout=300)
    return colonnes(r.stdout.decode("latin-1"))


# ---- arguments refused, with the name of what to call instead ----

def test_bad_names_and_paths_are_refused(tmp_path):
    for argument, erreur, message in [
        ({"model": ""}, ValueError, "empty"),
        ({"data": ""}, ValueError, "empty"),
        ({"model": b""}, ValueError, "empty"),
        ({"model": str(tmp_path / "m") + "\0suite"}, ValueError, "NUL"),
        ({"data": DONNEES + "\0"}, ValueError, "NUL"),
        ({"model": 3}, TypeError, "str, bytes or os.PathLike"),
        ({"model": "absent-model-name"}, FileNotFoundError, "ETIQUETTE_MODELS"),
        ({"data": DONNEES, "tagset": "brown"}, ValueError, "unknown tagset"),
    ]:
        with pytest.raises(erreur, match=message):
            etiquette.Tagger(**argument)
    # bytes and os.PathLike paths load, and show as the path.
    import pathlib
    for d in (os.fsencode(DONNEES), pathlib.Path(DONNEES)):
        t = etiquette.Tagger(data=d)
        assert t.path == os.path.abspath(DONNEES)
        assert "b'" not in repr(t)


def test_a_str_where_tokens_are_expected_names_tag_text(tagger):
    for appel in (lambda: tagger.tag("The dog"), lambda: tagger.tag(b"The dog"),
                  lambda: tagger.tag_sents("The dog"), lambda: tagger.tag_sents(["The", "dog"]),
                  lambda: tagger.tag_sents([["The"], "dog"]), lambda: tagger.nbest("The dog"),
                  lambda: tagger.tag_probabilities("The dog"), lambda: list(tagger.pipe("The dog"))):
        with pytest.raises(TypeError, match="tag_text"):
            appel()
    with pytest.raises(TypeError, match="int"):
        tagger.tag(["the", 3])


def test_nbest_clamps_k_to_the_tag_set(tagger):
    mots = ["The", "dog", "runs"]
    tous = tagger.nbest(mots, 2_000_000_000)
    assert tous == tagger.nbest(mots, len(tagger.tagset))
    assert all(1 <= len(l) <= len(tagger.tagset) for _, l in tous)
    with pytest.raises(ValueError):
        tagger.nbest(mots, 0)


def test_a_long_sentence_is_tagged_in_parts_as_a_tokenized_line(tagger):
    motif = ["the", "old", "man", "the", "boats", "and", "runs", "fast"]
    mots = [motif[i % len(motif)] for i in range(2600)]
    attendu = etiquette_cli(["--data", DONNEES, "--tokenized", "--format", "columns"], " ".join(mots) + "\n")
    assert [len(p) for p in attendu] == [1000, 1000, 600]
    assert tagger.tag(mots) == [p for s in attendu for p in s]
    # The posteriors too, part by part.
    assert [t for _, t, _ in tagger.tag_probabilities(mots)] == [t for _, t in tagger.tag(mots)]


# ---- universal tags ----

def test_universal_tags_as_the_command_line(tagger, gold):
    phrases = [[m for m, _ in p] for p in gold[:300]]
    texte = "".join(" ".join(p) + "\n" for p in phrases)
    attendu = etiquette_cli(["--data", DONNEES, "--tokenized", "--format", "columns", "--tagset", "universal"], texte)
    assert tagger.tag_sents(phrases, tagset="universal") == attendu
    assert tagger.tag_sents(phrases, tagset="upos") == attendu
    universel = etiquette.Tagger(data=DONNEES, tagset="universal")
    assert universel.tag_sents(phrases) == attendu
    assert universel.tag(phrases[0]) == attendu[0]
    assert universel.tag(phrases[0], tagset="model") == tagger.tag(phrases[0])
    assert "tagset='universal'" in repr(universel)
    assert sorted(universel.tagset) == sorted(set(t for s in attendu for _, t in s) | set(universel.tagset))
    assert len(universel.tagset) <= 17
    brut = "The jury said it. Only a handful was received."
    assert [[(m, t) for m, t, _, _ in p] for p in universel.tag_text(brut)] == \
        [[(m, t) for m, t, _, _ in p] for p in etiquette.Tagger(data=DONNEES).tag_text(brut, tagset="universal")]


def test_universal_nbest_sums_the_tags_that_share_one(tagger):
    # Independent of the module's folding: the command line's --nbest with --tagset
    # universal, which lists each universal tag once with the sum of its tags.
    mots = ["He", "is", "running", "fast", "."]
    universelles = tagger.nbest(mots, 17, tagset="universal")
    sortie = subprocess.run([ETIQUETTE_BIN, "--data", DONNEES, "--tokenized", "--format", "columns", "--nbest", "17",
                             "--tagset", "universal"], input=" ".join(mots) + "\n", capture_output=True, text=True,
                            check=True, timeout=300).stdout
    lignes = [l.split("\t") for l in sortie.rstrip("\n").split("\n")]
    assert len(lignes) == len(universelles)
    for (mot, liste), ligne, (_, donne) in zip(universelles, lignes, tagger.tag(mots, tagset="universal")):
        assert liste[0][0] == donne
        assert [x for t, q in liste for x in (t, "%.6g" % q)] == ligne[1:]
    sondes = tagger.tag_probabilities(mots, tagset="universal")
    assert [(m, t, l[0][1]) for (m, t, _), (_, l) in zip(sondes, universelles)] == sondes


# ---- threads inside one call, pipe ----

def test_threads_inside_one_call_give_the_tags_of_one(tagger, gold):
    phrases = [[m for m, _ in p] for p in gold]
    un = tagger.tag_sents(phrases)
    for fils in (2, 8, 0):
        assert tagger.tag_sents(phrases, threads=fils) == un
    assert tagger.tag_sents(iter(phrases[:50]), threads=4) == un[:50]
    with pytest.raises(ValueError):
        tagger.tag_sents(phrases, threads=-1)


def test_pipe_gives_tag_text_of_each_text_in_order_lazily(tagger, gold):
    textes = [" ".join(m for m, _ in p) for p in gold[:400]] + ["", "Une phrase \u00e9trange.\n\nEt l\u00e0."]
    attendu = [tagger.tag_text(t) for t in textes]
    for fils, lot in ((1, 64), (4, 7), (8, 1000)):
        r = tagger.pipe(textes, threads=fils, batch_size=lot)
        assert inspect.isgenerator(r)
        assert list(r) == attendu
    # An endless iterable: only what is asked for is read.
    def sans_fin():
        while True:
            yield "The dog barks."
    assert len(list(islice(tagger.pipe(sans_fin(), threads=2, batch_size=5), 12))) == 12
    with pytest.raises(ValueError):
        list(tagger.pipe(textes, batch_size=0))
    # Without offsets: the pairs of the same tokens.
    sans = [[[(m, t) for m, t, _, _ in p] for p in r] for r in attendu]
    assert [tagger.tag_text(t, offsets=False) for t in textes] == sans
    assert list(tagger.pipe(textes, threads=3, batch_size=5, offsets=False)) == sans
    assert list(tagger.pipe([t.encode() for t in textes[:20]], threads=2, offsets=False)) == \
        [[[(m.encode(), t) for m, t in p] for p in r] for r in sans[:20]]


# ---- pickling, multiprocessing, Dask ----

def _tags_du_processus(tagger, phrases):
    return tagger.tag_sents(phrases)


def test_a_tagger_pickles_as_its_model(tagger, gold, petit_corpus, tmp_path):
    phrases = [[m for m, _ in p] for p in gold[:200]]
    appris = etiquette.train(petit_corpus, passes=2, threads=2)
    fichier = tmp_path / "petit.perceptron"
    appris.save(fichier)
    depuis_fichier = etiquette.Tagger(model=fichier)
    for t in (tagger, appris, depuis_fichier, etiquette.Tagger(data=DONNEES, tagset="universal")):
        attendu = t.tag_sents(phrases)
        for copie in (pickle.loads(pickle.dumps(t)), copy.deepcopy(t)):
            assert copie.tag_sents(phrases) == attendu
            assert copie.kind == t.kind and repr(copie) == repr(t)
    # The bytes of a model without a file travel with it; a file is named, not copied.
    assert len(pickle.dumps(depuis_fichier)) < 2000 < len(pickle.dumps(appris))
    # A file changed since: refused, not another model.
    etat = pickle.dumps(depuis_fichier)
    shutil.copy(os.path.join(FIXTURES, "rapports", "dico"), fichier)
    with pytest.raises(etiquette.Error, match="not found here with the same contents"):
        pickle.loads(etat)
    # A process of its own, given the Tagger as an argument.
    with limite(240):
        with multiprocessing.get_context("spawn").Pool(2) as pool:
            r = pool.starmap(_tags_du_processus, [(tagger, phrases[:100]), (appris, phrases[100:])])
    assert r == [tagger.tag_sents(phrases[:100]), appris.tag_sents(phrases[100:])]


def test_a_dask_cluster_of_worker_processes_tags_as_this_process(tagger, gold):
    distributed = pytest.importorskip("distributed")
    import dask.bag
    textes = [" ".join(m for m, _ in p) for p in gold[:300]]
    local = [tagger.tag_text(t) for t in textes]
    with limite(300):
        with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                      silence_logs=40) as cluster, distributed.Client(cluster) as client:
            futures = client.map(tagger.tag_text, textes)
            assert client.gather(futures) == local
            sac = dask.bag.from_sequence(textes, npartitions=4).map(tagger.tag_text)
            assert sac.compute() == local
            # Two worker processes took part.
            assert len(client.scheduler_info()["workers"]) == 2


# ---- training, saving ----

def _lignes(phrases):
    return "".join(" ".join(p) + "\n" for p in phrases)


@pytest.mark.parametrize("genre,options,cli", [
    ("perceptron", {"passes": 3, "seed": 7}, ["--type", "perceptron", "--passes", "3", "--seed", "7"]),
    ("perceptron", {}, ["--type", "perceptron"]),
    ("hmm2", {}, ["--type", "hmm2"]),
    (None, {"passes": 2}, ["--passes", "2"]),  # neither names the kind: the perceptron, both
])
def test_training_tags_as_entraine_on_the_same_corpus(genre, options, cli, petit_corpus, gold, tmp_path):
    phrases = [[m for m, _ in p] for p in gold[:500]]
    modele = tmp_path / "m"
    subprocess.run([ENTRAINE_BIN, *cli, "--all", petit_corpus, str(modele)], check=True, capture_output=True,
                   timeout=600)
    attendu = etiquette_cli(["--model", str(modele), "--tokenized", "--format", "columns"], _lignes(phrases))
    if genre is not None:
        options = {"kind": genre, **options}
    appris = etiquette.train(petit_corpus, all=True, **options)
    assert appris.kind == (genre or "perceptron")
    assert appris.tag_sents(phrases) == attendu
    # From the same sentences as Python lists: the same model.
    phrases_corpus = etiquette.read_corpus(petit_corpus)
    assert all(isinstance(p, list) and isinstance(p[0], tuple) for p in phrases_corpus)
    assert etiquette.train(phrases_corpus, **options).tag_sents(phrases) == attendu
    # Saved and loaded again.
    appris.save(tmp_path / "sauve")
    assert etiquette.Tagger(model=str(tmp_path / "sauve")).tag_sents(phrases) == attendu


def test_training_refuses_what_entraine_refuses():
    for phrases, erreur, message in [
        ([], ValueError, "no sentence"),
        ([[]], ValueError, "empty"),
        ([[("dog", "")]], ValueError, "empty or holds a blank"),
        ([[("dog", "N N")]], ValueError, "blank"),
        ([[("dog", "ZTRM")]], ValueError, "sentence frame"),
        ([[("dog",)]], TypeError, "pairs"),
        ([[("dog", 3)]], TypeError, "str"),
        (["dog NN"], TypeError, "tag_text"),
    ]:
        with pytest.raises(erreur, match=message):
            etiquette.train(phrases, passes=1)
    with pytest.raises(ValueError, match="kind"):
        etiquette.train([[("dog", "NN")]], kind="crf")
    with pytest.raises(ValueError, match="apply to kind=.perceptron. only"):
        etiquette.train([[("dog", "NN")]], kind="hmm2", passes=3)
    with pytest.raises(FileNotFoundError):
        etiquette.train("/absent/corpus")
    with pytest.raises(etiquette.Error, match="no model file"):
        etiquette.Tagger(data=DONNEES).save("/tmp/never-written")


# ---- what a user sees: version, help, scoring without NLTK ----

def test_version_stub_and_help():
    # The project's version, as the C library and every tool report it ("1.0").
    assert isinstance(etiquette.__version__, str) and re.fullmatch(r"[0-9]+(\.[0-9]+)+", etiquette.__version__)
    assert etiquette.__version__ == subprocess.run([ETIQUETTE_BIN, "--version"], stdout=subprocess.PIPE,
                                                   check=True).stdout.decode().split()[-1].rstrip(")")
    ici = os.path.dirname(etiquette.__file__)
    assert os.path.isfile(os.path.join(ici, "py.typed"))
    assert os.path.isfile(os.path.join(ici, "__init__.pyi"))
    assert list(inspect.signature(etiquette.Tagger.tag_sents).parameters) == ["self", "sentences", "tagset", "threads"]
    assert list(inspect.signature(etiquette.Tagger.pipe).parameters) == ["self", "texts", "tagset", "threads",
                                                                         "batch_size", "offsets"]
    for nom, f in inspect.getmembers(etiquette.Tagger, inspect.isfunction):
        if not nom.startswith("_"):
            assert f.__doc__, nom
    assert etiquette.train.__doc__


def test_accuracy_without_nltk_is_nltks_figure(tagger, gold):
    import nltk  # noqa: F401  (here, NLTK's own TaggerI.accuracy)
    attendu = tagger.accuracy(gold[:2000])
    programme = (
        "import sys; sys.modules['nltk'] = None\n"
        "import etiquette, warnings\n"
        "sys.path.insert(0, sys.argv[2]); from qualite_texte import lit_gold\n"
        "gold = lit_gold(sys.argv[1] + '/test.gold')[:2000]\n"
        "t = etiquette.Tagger(data=sys.argv[1])\n"
        "assert type(t).__mro__[1] is object\n"
        "with warnings.catch_warnings(record=True) as w:\n"
        "    warnings.simplefilter('always')\n"
        "    e = t.evaluate(gold)\n"
        "assert w and issubclass(w[0].category, DeprecationWarning)\n"
        "print(repr(t.accuracy(gold)), repr(e))\n")
    outils = os.path.join(os.path.dirname(__file__), "..", "..", "tools")
    r = subprocess.run([sys.executable, "-c", programme, DONNEES, outils], capture_output=True, text=True, timeout=300)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == [repr(attendu)] * 2


def test_models_by_name_along_the_model_path_and_pickled_by_name(petit_corpus, gold, tmp_path, monkeypatch):
    phrases = [[m for m, _ in p] for p in gold[:100]]
    ici, ailleurs = tmp_path / "ici", tmp_path / "ailleurs"
    ici.mkdir()
    ailleurs.mkdir()
    appris = etiquette.train(petit_corpus, passes=2)
    appris.save(ici / "brown.model")
    shutil.copy(ici / "brown.model", ailleurs / "brown.model")
    monkeypatch.setenv("ETIQUETTE_MODELS", f"{ici}:{ailleurs}")
    assert etiquette.models_path()[:2] == [str(ici), str(ailleurs)]
    assert etiquette.find_model("brown") == str(ici / "brown.model")
    for t in (etiquette.Tagger(), etiquette.Tagger("brown"), etiquette.Tagger(model=b"brown")):
        assert t.path == str(ici / "brown.model")
        assert "model='brown'" in repr(t)
        assert t.tag_sents(phrases) == appris.tag_sents(phrases)
    assert [(n, p, k) for n, p, k, _ in etiquette.models() if n == "brown"] == [("brown", str(ici / "brown.model"),
                                                                                "perceptron")]
    assert etiquette.find_model() == etiquette.find_model("brown") and etiquette.find_model("absent") is None
    # Unpickled where the model path holds another copy of the same file: found by name.
    etat = pickle.dumps(etiquette.Tagger())
    programme = ("import pickle, sys, etiquette\n"
                 "t = pickle.loads(sys.stdin.buffer.read())\n"
                 "print(t.path)\n")
    r = subprocess.run([sys.executable, "-c", programme], input=etat, capture_output=True, timeout=120,
                       env={**os.environ, "ETIQUETTE_MODELS": str(ailleurs)})
    assert r.returncode == 0, r.stderr
    assert r.stdout.decode().strip() == str(ailleurs / "brown.model")
    # Without any model by that name: an error that says where it looked.
    monkeypatch.setenv("ETIQUETTE_MODELS", str(tmp_path / "vide"))
    with pytest.raises(FileNotFoundError, match="vide"):
        etiquette.Tagger("absent-name")
