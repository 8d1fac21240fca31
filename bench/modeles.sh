#!/usr/bin/env bash
# Every kind side by side, on the default split and out of domain: the model from counts
# (data/), hmm2 and the perceptron (entraine, passes chosen on held-out sentences), each
# learnt with its learning time (elapsed, /usr/bin/time) and its file's size, scored on
# the test text over all, known and unknown words (score), and its tagging speed on the
# prose of data/test.gold COPIES times over (default 10), tagged end to end by
# `etiquette --threads 1` on processor CPU (default 2), the median of RUNS runs (default 5)
# alternated between the kinds. Out of domain: learn from every sentence of Brown's files
# ca-cj, test on every sentence of ck-cr (as hors_domaine.sh).
#   modeles.sh [BUILD] [CORPUS] [COPIES] [RUNS]
#   (defaults: build/release, build/corpus-cache/package, 10, 5)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
corpus="${2:-$root/build/corpus-cache/package}"
copies="${3:-10}"
runs="${4:-5}"
cpu="${CPU:-2}"
outils="$build/tools"
travail="$(mktemp -d)"
trap 'rm -rf "$travail"' EXIT
en_resultat() {  # etiquette's columns -> the result file's framed lines
  awk -F '\t' 'NF == 0 { print "</s> ZTRM"; d = 0; next } !d { print "<s> ZTRM"; d = 1 } { print $1 " " $2 }'
}
# learn SPLIT KIND OPTIONS...: the model SPLIT.KIND and its learning time
apprend() {
  local s=$1 k=$2
  shift 2
  /usr/bin/time -f "%e" -o "$travail/$s.$k.temps" "$outils/entraine" --type "$k" "$@" "$travail/$s.$k" > /dev/null
  printf '%s %s: learnt in %s s, %s bytes\n' "$s" "$k" "$(cat "$travail/$s.$k.temps")" "$(stat -c %s "$travail/$s.$k")"
}
# scores SPLIT DATA: the three kinds on DATA's test text
scores() {
  local s=$1 data=$2
  "$outils/etiquette" --data "$data" --tokenized --format columns "$data/test" | en_resultat > "$travail/$s.comptes"
  for k in hmm2 perceptron; do
    "$outils/etiquette" --model "$travail/$s.$k" --tokenized --format columns "$data/test" | en_resultat > "$travail/$s.r$k"
  done
  "$outils/score" --label "$s: model from counts" --label "$s: hmm2" --label "$s: perceptron" "$data/test.gold" \
    "$travail/$s.comptes" "$data/dico" "$travail/$s.rhmm2" "$travail/$s.rperceptron" | sed -n 1,5p
}

apprend defaut hmm2 "$corpus"
apprend defaut perceptron "$corpus"
scores defaut "$root/data"

mkdir -p "$travail/app" "$travail/test" "$travail/hd"
for f in "$corpus"/c[a-j][0-9][0-9]; do ln -s "$f" "$travail/app/"; done
for f in "$corpus"/c[k-r][0-9][0-9]; do ln -s "$f" "$travail/test/"; done
"$build/bench/donnees_split" "$travail/app" "$travail/test" "$travail/hd" > /dev/null
apprend hors hmm2 --all "$travail/app"
apprend hors perceptron --all "$travail/app"
scores hors "$travail/hd"

python3 "$root/tools/qualite_texte.py" --prose-only "$root/data/test.gold" > "$travail/un"
for ((i = 0; i < copies; i++)); do cat "$travail/un"; echo; done > "$travail/texte"
jetons="$("$outils/etiquette" --threads 1 --data "$root/data" "$travail/texte" | wc -w)"
: > "$travail/t.comptes"; : > "$travail/t.hmm2"; : > "$travail/t.perceptron"
for ((r = 0; r < runs; r++)); do
  /usr/bin/time -f "%e" -a -o "$travail/t.comptes" taskset -c "$cpu" "$outils/etiquette" --threads 1 --data "$root/data" \
    "$travail/texte" > /dev/null
  for k in hmm2 perceptron; do
    /usr/bin/time -f "%e" -a -o "$travail/t.$k" taskset -c "$cpu" "$outils/etiquette" --threads 1 \
      --model "$travail/defaut.$k" "$travail/texte" > /dev/null
  done
done
for k in comptes hmm2 perceptron; do
  sort -n "$travail/t.$k" | awk -v k="$k" -v j="$jetons" '{ v[NR] = $1 } END { m = v[int((NR + 1) / 2)];
    printf "tagging %s tokens, %s: median %.2f s of %d runs, %.0f tokens/s\n", j, k, m, NR, j / m }'
done
