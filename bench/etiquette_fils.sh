#!/usr/bin/env bash
# etiquette on one thread and on several: 20 copies of the prose of data/test.gold
# (tools/qualite_texte.py --prose-only), model loading included.
#   [OPTIONS="--model FILE"] etiquette_fils.sh [ETIQUETTE] [THREADS] [RUNS]
# OPTIONS are given to every run (default: --data data/, the model from counts).
# THREADS defaults to every core the process may use (nproc); each setting runs RUNS
# times (default 5), alternating, timed with /usr/bin/time; medians and their ratio
# are reported, and the outputs are checked to be the same bytes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
etiquette="${1:-$root/build/release/tools/etiquette}"
fils="${2:-$(nproc)}"
runs="${3:-5}"
read -r -a options <<< "${OPTIONS:---data $root/data}"
travail="$(mktemp -d)"
trap 'rm -rf "$travail"' EXIT
python3 "$root/tools/qualite_texte.py" --prose-only "$root/data/test.gold" > "$travail/un"
for ((i = 0; i < 20; i++)); do cat "$travail/un"; echo; done > "$travail/texte"
"$etiquette" ${options[@]+"${options[@]}"} --threads 1 < "$travail/texte" > "$travail/sortie1"
"$etiquette" ${options[@]+"${options[@]}"} --threads "$fils" < "$travail/texte" > "$travail/sortieN"
cmp "$travail/sortie1" "$travail/sortieN"
jetons="$(wc -w < "$travail/sortie1")"
: > "$travail/t1"
: > "$travail/tN"
for ((r = 0; r < runs; r++)); do
  /usr/bin/time -f "%e" -a -o "$travail/t1" "$etiquette" ${options[@]+"${options[@]}"} --threads 1 < "$travail/texte" > /dev/null
  /usr/bin/time -f "%e" -a -o "$travail/tN" "$etiquette" ${options[@]+"${options[@]}"} --threads "$fils" < "$travail/texte" > /dev/null
done
mediane() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
m1="$(mediane "$travail/t1")" mN="$(mediane "$travail/tN")"
echo "tokens                  $jetons"
echo "1 thread (s)            $(sort -n "$travail/t1" | tr '\n' ' ') median $m1"
echo "$fils threads (s)       $(sort -n "$travail/tN" | tr '\n' ' ') median $mN"
awk -v a="$m1" -v b="$mN" 'BEGIN { printf "speed-up                %.2f\n", a / b }'
