"""The Python module's plain-text cutting against the command line, and its calls
leaving the other Python threads free while they decode.

Run by make test with the environment of test_module_etiquette.py.
"""
import os
import subprocess
import threading
import time

import pytest

import etiquette

ETIQUETTE_BIN = os.environ["ETIQUETTE_BIN"]
DONNEES = os.environ["ETIQUETTE_DATA"]

# The cutter's bound on a run of non-blank bytes (MAX_MORCEAU in texte/decoupe.h).
MAX_MORCEAU = 1 << 18


@pytest.fixture(scope="module")
def tagger():
    return etiquette.Tagger(data=DONNEES)


def colonnes(texte):
    """etiquette --format columns --offsets on texte (bytes): (word, start, end) per token."""
    sortie = subprocess.run([ETIQUETTE_BIN, "--data", DONNEES, "--format", "columns", "--offsets"], input=texte,
                            capture_output=True, check=True, timeout=120).stdout
    return [(c[0], int(c[2]), int(c[3])) for c in (l.split(b"\t") for l in sortie.split(b"\n") if l)]


@pytest.mark.parametrize("caractere", ["\u00e9", "\u20ac", "\U0001d11e"])
def test_a_run_cut_at_the_bound_is_cut_between_characters(tagger, caractere):
    # The character straddles the bound: it starts the second token, whole, for the
    # command line and for tag_text alike (byte offsets for bytes, code points for str).
    octets = caractere.encode()
    texte = "x" * (MAX_MORCEAU - 1) + caractere + "yz"
    attendu = [(b"x" * (MAX_MORCEAU - 1), 0, MAX_MORCEAU - 1),
               (octets + b"yz", MAX_MORCEAU - 1, MAX_MORCEAU - 1 + len(octets) + 2)]
    assert colonnes(texte.encode()) == attendu
    en_octets = [(m, d, f) for p in tagger.tag_text(texte.encode()) for m, _, d, f in p]
    assert en_octets == attendu
    en_str = [(m, d, f) for p in tagger.tag_text(texte) for m, _, d, f in p]
    assert en_str == [("x" * (MAX_MORCEAU - 1), 0, MAX_MORCEAU - 1),
                      (caractere + "yz", MAX_MORCEAU - 1, MAX_MORCEAU + 2)]


def phrases_du_test():
    """The test text's sentences as lists of tokens, without their frame."""
    with open(os.path.join(DONNEES, "test"), encoding="latin-1") as f:
        return [[m for m in l.split() if m not in ("<s>", "</s>")] for l in f if l.strip()]


@pytest.mark.parametrize("appel", ["tag_sents", "tag_probabilities", "tag_text"])
def test_another_thread_runs_while_a_call_decodes(tagger, appel):
    # A second thread ticks every millisecond; while the call decodes, the GIL is free, so
    # it keeps ticking (held all along, it would tick at the call's edges only).
    phrases = phrases_du_test()
    texte = "\n\n".join(" ".join(p) for p in phrases)
    # Each a single call that decodes for a while (the probabilities: of one long sentence).
    lance = {"tag_sents": lambda: tagger.tag_sents(phrases),
             "tag_probabilities": lambda: tagger.tag_probabilities([m for p in phrases[:800] for m in p]),
             "tag_text": lambda: tagger.tag_text(texte)}[appel]
    tops, fini = [], threading.Event()

    def horloge():
        while not fini.is_set():
            tops.append(time.perf_counter())
            time.sleep(0.001)

    t = threading.Thread(target=horloge)
    t.start()
    try:
        while not tops:
            time.sleep(0.001)
        debut = time.perf_counter()
        lance()
        fin = time.perf_counter()
    finally:
        fini.set()
        t.join(timeout=30)
    assert not t.is_alive()
    pendant = sum(debut < x < fin for x in tops)
    assert fin - debut > 0.05, "the call is too short to tell"
    assert pendant >= 10, f"{pendant} ticks during a call of {fin - debut:.3f} s"
