#!/usr/bin/env bash
# The package as a user installs it: a wheel built once from the clone with
# `pip wheel --no-build-isolation` (Debian's setuptools, wheel and pybind11; no index),
# installed with --no-index into a plain venv (no system packages: no NLTK, no pybind11),
# then used from another folder with nothing of the clone on its paths: the default model
# bundled, the version, universal tags, pickling, accuracy without NLTK; the files
# installed name no folder of the clone, and the package still works once moved.
# Usage: paquet_python.sh PYTHON ENTRAINE_BIN BROWN_CORPUS DATA
set -euo pipefail
python="$1" entraine="$2" corpus="$3" data="$4"
racine="$(cd "$(dirname "$0")/.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# A small default model, bundled into the wheel as brown.model.
mkdir -p "$tmp/corpus" "$tmp/modeles"
for f in ca01 ca02 ca03 cb01 cb02 cn01 cn02 cn03; do cp "$corpus/$f" "$tmp/corpus/"; done
timeout 300 "$entraine" --type perceptron --all --passes 2 "$tmp/corpus" "$tmp/modeles/brown.model" >/dev/null

# The release extension is built in the clone's build/ (setuptools' folders, kept from
# one run to the next); the sanitizers' flags of the test build must not reach it.
env -u CXXFLAGS -u LDFLAGS -u LD_PRELOAD -u ASAN_OPTIONS ETIQUETTE_WHEEL_MODELS="$tmp/modeles" \
  timeout 900 "$python" -m pip wheel --no-build-isolation --no-deps --no-index --no-cache-dir -q -w "$tmp/roue" "$racine" \
  >"$tmp/pip.log" 2>&1 || { cat "$tmp/pip.log"; exit 1; }
roue=$(ls "$tmp"/roue/etiquette-*.whl)

"$python" -m venv "$tmp/venv"
timeout 300 "$tmp/venv/bin/python" -m pip install --no-index --no-cache-dir -q "$roue"
site=$("$tmp/venv/bin/python" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')

# Nothing installed names the clone: no RUNPATH, no path in any file.
if readelf -d "$site"/etiquette/_noyau*.so | grep -E 'RPATH|RUNPATH'; then
  echo "the extension carries a run path"; exit 1
fi
if grep -rlF "$racine" "$site/etiquette"; then
  echo "installed files name the clone $racine"; exit 1
fi

# Used from /, with nothing of the clone on its paths, then moved elsewhere (pip --target).
head -n 3000 "$data/test.gold" > "$tmp/gold"
verifie='
import os, pickle, sys
attendu_dossier = sys.argv[1]
import etiquette
assert etiquette.__version__ == sys.argv[2], etiquette.__version__
try:
    import nltk
    raise SystemExit("NLTK importable in a plain venv")
except ImportError:
    pass
t = etiquette.Tagger()
assert t.kind == "perceptron", t.kind
assert t.path.startswith(attendu_dossier), (t.path, attendu_dossier)
assert os.path.dirname(t.path) == os.path.join(os.path.dirname(etiquette.__file__), "models")
assert [tag for _, tag in t.tag(["The", "dog", "barks", "."], tagset="universal")][0] == "DET"
try:
    t.tag("The dog")
    raise SystemExit("a str taken as tokens")
except TypeError as e:
    assert "tag_text" in str(e)
u = pickle.loads(pickle.dumps(t))
assert u.tag(["The", "dog"]) == t.tag(["The", "dog"])
gold, phrase = [], []
for ligne in open(sys.argv[3], encoding="latin-1"):
    mot, tag = ligne.split()
    if mot == "<s>":
        phrase = []
    elif mot == "</s>":
        gold.append(phrase)
    else:
        phrase.append((mot, tag))
a = t.accuracy(gold)
assert 0.5 < a <= 1, a
print("ok", etiquette.__version__, t.kind, round(a, 4))
'
version=$(sed -n 's/^project(etiqueteur VERSION \([0-9.]*\).*/\1/p' "$racine/CMakeLists.txt")
(cd / && env -i PATH=/usr/bin:/bin "$tmp/venv/bin/python" -c "$verifie" "$site" "${version:-0.0.0}" "$tmp/gold")

timeout 300 "$tmp/venv/bin/python" -m pip install --no-index --no-cache-dir -q --target "$tmp/ici" "$roue"
mv "$tmp/ici" "$tmp/ailleurs"
# PYTHONPATH comes before the venv's own copy: the moved one is the one imported.
(cd / && env -i PATH=/usr/bin:/bin PYTHONPATH="$tmp/ailleurs" "$tmp/venv/bin/python" -c "$verifie" "$tmp/ailleurs" "${version:-0.0.0}" "$tmp/gold")
