"""The Python module etiquette, against the command line and score on the default data.

Run by make test (python3 -m pytest) with PYTHONPATH holding the built module and
ETIQUETTE_BIN, SCORE_BIN, ETIQUETTE_DATA (the default data) and FIXTURES_DIR set.
"""
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import pytest

import etiquette

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
from qualite_texte import lit_gold  # noqa: E402

ETIQUETTE_BIN = os.environ["ETIQUETTE_BIN"]
SCORE_BIN = os.environ["SCORE_BIN"]
DONNEES = os.environ["ETIQUETTE_DATA"]
FIXTURES = os.environ["FIXTURES_DIR"]


@pytest.fixture(scope="module")
def gold():
    """The sentences of test.gold as lists of (word, tag), without their frame."""
    return lit_gold(os.path.join(DONNEES, "test.gold"))


@pytest.fixture(scope="module")
def tagger():
    return etiquette.Tagger(data=DONNEES)


def test_accuracy_of_nltk_is_that_of_score(gold, tagger, tmp_path):
    import nltk

    assert isinstance(tagger, nltk.tag.api.TaggerI)
    precision = tagger.accuracy(gold)
    # The same tags written as a result file, framed as the gold file, and scored.
    resultat = tmp_path / "resultat"
    with open(resultat, "w", encoding="latin-1") as f:
        for phrase in tagger.tag_sents([m for m, _ in p] for p in gold):
            f.write("<s> ZTRM\n")
            f.writelines(f"{m} {t}\n" for m, t in phrase)
            f.write("</s> ZTRM\n")
    rapport = subprocess.run([SCORE_BIN, os.path.join(DONNEES, "test.gold"), str(resultat),
                              os.path.join(DONNEES, "dico")], capture_output=True, text=True, check=True).stdout
    justes, total = map(int, re.search(r"^accuracy +[0-9.]+ %  (\d+) / (\d+)$", rapport, re.M).groups())
    assert total == sum(len(p) for p in gold)
    assert precision == justes / total
    # evaluate is NLTK's older name for it.
    with pytest.warns(DeprecationWarning):
        assert tagger.evaluate(gold[:200]) == tagger.accuracy(gold[:200])


def test_tags_are_those_of_the_command_line(gold, tagger, tmp_path):
    # One sentence per line, tagged by etiquette --tokenized in columns.
    texte = tmp_path / "phrases"
    with open(texte, "w", encoding="latin-1") as f:
        for p in gold:
            f.write(" ".join(m for m, _ in p) + "\n")
    colonnes = subprocess.run([ETIQUETTE_BIN, "--data", DONNEES, "--tokenized", "--format", "columns", str(texte)],
                              capture_output=True, check=True).stdout.decode("latin-1")
    attendu = [[tuple(l.split("\t")) for l in bloc.split("\n")] for bloc in colonnes.rstrip("\n").split("\n\n")]
    assert tagger.tag_sents([m for m, _ in p] for p in gold) == attendu
    assert tagger.tag([m for m, _ in gold[3]]) == attendu[3]


def test_eight_threads_give_the_tags_of_one(gold, tagger):
    phrases = [[m for m, _ in p] for p in gold]
    un = tagger.tag_sents(phrases)
    parts = [phrases[k::8] for k in range(8)]
    with ThreadPoolExecutor(8) as ex:
        resultats = list(ex.map(tagger.tag_sents, parts))
    huit = [None] * len(phrases)
    for k, r in enumerate(resultats):
        huit[k::8] = r
    assert huit == un
    # tag() from many threads at once, on one Tagger.
    with ThreadPoolExecutor(8) as ex:
        assert list(ex.map(tagger.tag, phrases[:2000])) == un[:2000]


def test_text_with_offsets_as_the_command_line(tagger, tmp_path):
    texte = "The jury said, \u201cOnly a handful was received.\u201d Mr. Smith agreed.\n\nIt\u2019s late; etc.\n\nA heading"
    phrases = tagger.tag_text(texte)
    for p in phrases:
        for mot, tag, debut, fin in p:
            assert texte[debut:fin] == mot
    # etiquette --offsets counts bytes of UTF-8; the module code points of the str.
    fichier = tmp_path / "texte"
    fichier.write_bytes(texte.encode("utf-8"))
    sortie = subprocess.run([ETIQUETTE_BIN, "--data", DONNEES, "--format", "columns", "--offsets", str(fichier)],
                            capture_output=True, check=True).stdout.decode("utf-8")
    octets = texte.encode("utf-8")
    attendu = [[(octets[int(d):int(f)].decode("utf-8"), t, len(octets[:int(d)].decode("utf-8")),
                 len(octets[:int(f)].decode("utf-8")))
                for _, t, d, f in (l.split("\t") for l in bloc.split("\n"))]
               for bloc in sortie.rstrip("\n").split("\n\n")]
    assert phrases == attendu
    assert len(phrases) == 5
    # bytes: offsets in bytes, words as bytes.
    en_octets = tagger.tag_text(octets)
    assert [[(m.decode("utf-8"), t) for m, t, _, _ in p] for p in en_octets] == [[(m, t) for m, t, _, _ in p] for p in phrases]
    assert tagger.tag_text("") == []


def test_probabilities_and_nbest_as_the_command_line(tagger, tmp_path):
    mots = ["The", "dog", "runs", "fast", "."]
    fichier = tmp_path / "phrase"
    fichier.write_text(" ".join(mots) + "\n")
    sortie = subprocess.run([ETIQUETTE_BIN, "--data", DONNEES, "--tokenized", "--format", "columns", "--nbest", "3",
                             str(fichier)], capture_output=True, check=True, text=True).stdout
    lignes = [l.split("\t") for l in sortie.rstrip("\n").split("\n")]
    donnes = tagger.tag(mots)
    probas = tagger.tag_probabilities(mots)
    meilleurs = tagger.nbest(mots, 3)
    for (mot, tag), (m2, t2, p), (m3, liste), ligne in zip(donnes, probas, meilleurs, lignes):
        assert mot == m2 == m3 == ligne[0]
        assert tag == t2 == liste[0][0] == ligne[1]
        assert liste[0][1] == p
        # %.6g, as the command line writes them.
        assert [x for t, q in liste for x in (t, "%.6g" % q)] == ligne[1:]
        assert 0 < p <= 1
    with pytest.raises(ValueError):
        tagger.nbest(mots, 0)


def test_errors_are_python_exceptions(tmp_path):
    with pytest.raises(FileNotFoundError, match="absent"):
        etiquette.Tagger(model=str(tmp_path / "absent"))
    with pytest.raises(FileNotFoundError, match="brown.tagset"):
        etiquette.Tagger(data=str(tmp_path))
    mauvais = tmp_path / "mauvais"
    mauvais.write_bytes(b"not a model file")
    with pytest.raises(etiquette.Error, match="mauvais"):
        etiquette.Tagger(model=str(mauvais))
    donnees = tmp_path / "donnees"
    donnees.mkdir()
    for nom in ("brown.tagset", "brown.train.2g"):
        (donnees / nom).write_bytes(open(os.path.join(FIXTURES, "rapports", nom), "rb").read())
    (donnees / "dico").write_text("3 the XYZ\n")
    with pytest.raises(etiquette.Error, match=re.escape(str(donnees / "dico") + ":1:")):
        etiquette.Tagger(data=str(donnees))
    with pytest.raises(ValueError):
        etiquette.Tagger(model="a", data="b")
    petit = etiquette.Tagger(data=os.path.join(FIXTURES, "rapports"))
    with pytest.raises(TypeError):
        petit.tag(["the", 3])
    with pytest.raises(TypeError):
        petit.tag_text(3)
    # A token holding a NUL byte is a word no model holds, as on the command line.
    assert petit.tag(["the", "d\0g"]) == petit.tag(["the", "zebra"])[:1] + [("d\0g", petit.tag(["the", "zebra"])[1][1])]


def test_model_from_counts_and_its_properties(tagger):
    assert tagger.kind == "hmm1"
    assert tagger.has_probabilities
    assert "NN" in tagger.tagset
    assert tagger.tag([]) == []
    assert tagger.tag_sents([]) == []
    assert tagger.tag(iter(["The", "dog"])) == [("The", "AT"), ("dog", "NN")]
