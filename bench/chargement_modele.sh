#!/usr/bin/env bash
# The time a run takes to load a model file: etiquette --model FILE on an empty input,
# RUNS times per file (default 41), each file and each etiquette in turn, the median
# wall time in milliseconds per pair (date +%s%N around each run).
#   chargement_modele.sh RUNS ETIQUETTE[,ETIQUETTE...] FILE...
# Compare two builds by listing both: the runs alternate, so a busy machine weighs on
# both alike.
set -euo pipefail
runs="${1:?usage: chargement_modele.sh RUNS ETIQUETTE[,ETIQUETTE...] FILE...}"
IFS=, read -r -a programmes <<< "${2:?usage: chargement_modele.sh RUNS ETIQUETTE[,ETIQUETTE...] FILE...}"
shift 2
travail="$(mktemp -d)"
trap 'rm -rf "$travail"' EXIT
for ((r = 0; r < runs; r++)); do
  for f in "$@"; do
    for k in "${!programmes[@]}"; do
      debut=$(date +%s%N)
      "${programmes[$k]}" --model "$f" < /dev/null > /dev/null
      fin=$(date +%s%N)
      echo $(((fin - debut) / 1000)) >> "$travail/$k-$(basename "$f")"
    done
  done
done
for f in "$@"; do
  for k in "${!programmes[@]}"; do
    sort -n "$travail/$k-$(basename "$f")" |
      awk -v p="${programmes[$k]}" -v f="$f" '{a[NR] = $1} END {printf "%-40s %-50s median %.2f ms (%d runs)\n", f, p, a[int((NR + 1) / 2)] / 1000, NR}'
  done
done
