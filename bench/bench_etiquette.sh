#!/usr/bin/env bash
# End-to-end throughput and memory of etiquette on one core: reading, cutting into
# tokens and sentences, decoding and writing, model loading included.
#   bench_etiquette.sh [ETIQUETTE] [COPIES] [RUNS]
# The text is the prose of data/test.gold (tools/qualite_texte.py --prose-only),
# COPIES times over (default 10, about 1.16 million tokens); each of RUNS runs
# (default 7) is timed with /usr/bin/time, and the median is reported. The peak
# memory of a run on one copy and on COPIES copies shows that memory does not grow
# with the input. OPTIONS are given to etiquette (default: --data data/, the model from
# counts; OPTIONS="--model NAME|FILE" for a model file).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
etiquette="${1:-$root/build/release/tools/etiquette}"
copies="${2:-10}"
runs="${3:-7}"
travail="$(mktemp -d)"
trap 'rm -rf "$travail"' EXIT
python3 "$root/tools/qualite_texte.py" --prose-only "$root/data/test.gold" > "$travail/un"
for ((i = 0; i < copies; i++)); do cat "$travail/un"; echo; done > "$travail/texte"
read -r -a options <<< "${OPTIONS:---data $root/data}"
jetons="$("$etiquette" "${options[@]}" < "$travail/texte" | wc -w)"

mesure() {  # file -> "seconds kilobytes"
  /usr/bin/time -f "%e %M" -o "$travail/temps" taskset -c "${CPU:-2}" "$etiquette" "${options[@]}" "$1" > /dev/null
  cat "$travail/temps"
}
: > "$travail/secondes"
for ((r = 0; r < runs; r++)); do mesure "$travail/texte" | cut -d' ' -f1 >> "$travail/secondes"; done
mediane="$(sort -n "$travail/secondes" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')"
charge="$(mesure /dev/null)"
petit="$(mesure "$travail/un")"
grand="$(mesure "$travail/texte")"
echo "tokens written          $jetons"
echo "runs (s)                $(sort -n "$travail/secondes" | tr '\n' ' ')"
echo "median                  $mediane s"
awk -v j="$jetons" -v s="$mediane" 'BEGIN { printf "throughput              %.0f tokens/s (model loading included)\n", j / s }'
echo "model loading alone     ${charge% *} s"
echo "peak memory, 1 copy     ${petit#* } KB"
echo "peak memory, $copies copies  ${grand#* } KB"
