#!/usr/bin/env bash
# The out-of-domain split: learn from the informative prose of the Brown corpus (files
# ca-cj), test on its fiction (ck-cr). Scores the model from counts, the hmm2 and the
# perceptron models, all learnt from every sentence of ca-cj, on every sentence of ck-cr
# (a word is unknown when the lexicon of ca-cj lacks it).
#   hors_domaine.sh [BUILD] [CORPUS]   (defaults: build/release, build/corpus-cache/package)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
corpus="${2:-$root/build/corpus-cache/package}"
travail="$(mktemp -d)"
trap 'rm -rf "$travail"' EXIT
mkdir -p "$travail/app" "$travail/test" "$travail/data/src_plus" "$travail/data/data"
for f in "$corpus"/c[a-j][0-9][0-9]; do ln -s "$f" "$travail/app/"; done
for f in "$corpus"/c[k-r][0-9][0-9]; do ln -s "$f" "$travail/test/"; done
data="$travail/data/data"
"$build/bench/donnees_split" "$travail/app" "$travail/test" "$data"
"$build/tools/entraine" --type hmm2 --all "$travail/app" "$travail/modele.hmm2"
"$build/tools/entraine" --type perceptron --all "$travail/app" "$travail/modele.perceptron" > /dev/null
# Result files framed as the program writes them, from etiquette's columns.
en_resultat() {
  awk -F '\t' 'NF == 0 { print "</s> ZTRM"; d = 0; next } !d { print "<s> ZTRM"; d = 1 } { print $1 " " $2 }'
}
"$build/tools/etiquette" --data "$data" --tokenized --format columns "$data/test" | en_resultat > "$travail/comptes"
for m in hmm2 perceptron; do
  "$build/tools/etiquette" --model "$travail/modele.$m" --tokenized --format columns "$data/test" | en_resultat > "$travail/$m"
done
"$build/tools/score" --label "model from counts" --label "hmm2" --label "perceptron" "$data/test.gold" "$travail/comptes" \
  "$data/dico" "$travail/hmm2" "$travail/perceptron" |
  head -5
