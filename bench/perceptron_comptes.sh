#!/usr/bin/env bash
# The perceptron beside the model from counts on one core, in the same sitting: the
# prose of data/test.gold (tools/qualite_texte.py --prose-only) COPIES times over, tagged
# end to end (loading included) by `etiquette --threads 1` held to processor CPU (default
# 2), RUNS runs of each (default 7) alternated so that both see the same load; and the
# loading alone (an empty text) of the perceptron and of an hmm2 model, alternated too.
#   perceptron_comptes.sh PERCEPTRON [HMM2] [ETIQUETTE] [COPIES] [RUNS]
# Prints the medians of elapsed time, the tokens per second and the ratios.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
perceptron="${1:?usage: perceptron_comptes.sh PERCEPTRON [HMM2] [ETIQUETTE] [COPIES] [RUNS]}"
hmm2="${2:-}"
etiquette="${3:-$root/build/release/tools/etiquette}"
copies="${4:-10}"
runs="${5:-7}"
cpu="${CPU:-2}"
travail="$(mktemp -d)"
trap 'rm -rf "$travail"' EXIT
python3 "$root/tools/qualite_texte.py" --prose-only "$root/data/test.gold" > "$travail/un"
for ((i = 0; i < copies; i++)); do cat "$travail/un"; echo; done > "$travail/texte"
jetons="$("$etiquette" --threads 1 --model "$perceptron" "$travail/texte" | wc -w)"
temps() {  # output file, then the command
  local sortie=$1
  shift
  /usr/bin/time -f "%e" -a -o "$sortie" taskset -c "$cpu" "$@" > /dev/null
}
for ((r = 0; r < runs; r++)); do
  temps "$travail/p" "$etiquette" --threads 1 --model "$perceptron" "$travail/texte"
  temps "$travail/c" "$etiquette" --threads 1 "$travail/texte"
done
mediane() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
mp="$(mediane "$travail/p")" mc="$(mediane "$travail/c")"
echo "tokens                        $jetons"
echo "perceptron (s)                $(sort -n "$travail/p" | tr '\n' ' ') median $mp"
echo "model from counts (s)         $(sort -n "$travail/c" | tr '\n' ' ') median $mc"
awk -v p="$mp" -v c="$mc" -v n="$jetons" 'BEGIN {
  printf "perceptron / counts          %.2f\n", p / c
  printf "perceptron tokens per second  %.0f\n", n / p
  printf "counts tokens per second      %.0f\n", n / c }'
if [ -n "$hmm2" ]; then
  # Loading: ten runs on an empty text per measure, so that the times are not all 0.01 s.
  charge() {
    local debut fin
    debut=$(date +%s.%N)
    for ((k = 0; k < 10; k++)); do taskset -c "$cpu" "$etiquette" --threads 1 --model "$1" < /dev/null > /dev/null; done
    fin=$(date +%s.%N)
    awk -v a="$debut" -v b="$fin" 'BEGIN { printf "%.4f\n", (b - a) / 10 }'
  }
  for ((r = 0; r < runs; r++)); do
    charge "$perceptron" >> "$travail/lp"
    charge "$hmm2" >> "$travail/lh"
  done
  lp="$(mediane "$travail/lp")" lh="$(mediane "$travail/lh")"
  echo "perceptron load (s)           $(sort -n "$travail/lp" | tr '\n' ' ') median $lp"
  echo "hmm2 load (s)                 $(sort -n "$travail/lh" | tr '\n' ' ') median $lh"
  awk -v p="$lp" -v h="$lh" 'BEGIN { printf "perceptron load / hmm2 load   %.2f\n", p / h }'
fi
