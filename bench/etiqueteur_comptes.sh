#!/usr/bin/env bash
# Instructions of etiqueteur's run with the model from counts only (an empty training
# text): the tag set, lexicon and transitions read and normalised, their reports, the
# whole test text tagged, counted by callgrind (the count does not depend on the load of
# a shared machine, as wall time does). The run is held to one processor (taskset), so
# that it tags on one thread and the count is the same from run to run.
#   etiqueteur_comptes.sh [ETIQUETEUR...]
# Each ETIQUETEUR (default: build/release/etiqueteur) runs on a copy of data/ (brown.tagset,
# dico, brown.train.2g, test) with an empty app_seul; its instruction count is printed,
# and its result file and console are checked to be the same bytes as the first one's.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -gt 0 ] || set -- "$root/build/release/etiqueteur"
cpu="${CPU:-0}"
travail="$(mktemp -d)"
trap 'rm -rf "$travail"' EXIT
mkdir -p "$travail/data" "$travail/src_plus"
for f in brown.tagset dico brown.train.2g test; do cp "$root/data/$f" "$travail/data/"; done
: > "$travail/data/app_seul"
n=0
for etiqueteur in "$@"; do
  etiqueteur="$(cd "$(dirname "$etiqueteur")" && pwd)/$(basename "$etiqueteur")"
  (cd "$travail/src_plus" && taskset -c "$cpu" valgrind --tool=callgrind --callgrind-out-file=/dev/null \
    "$etiqueteur" > "$travail/console.$n" 2> "$travail/valgrind.$n")
  cp "$travail/data/result_etiquetage_plus" "$travail/resultat.$n"
  if [ "$n" -gt 0 ]; then
    cmp "$travail/resultat.0" "$travail/resultat.$n"
    cmp "$travail/console.0" "$travail/console.$n"
  fi
  instructions="$(sed -n 's/.*I *refs: *//p' "$travail/valgrind.$n" | tr -d ,)"
  printf '%-60s %s instructions\n' "$etiqueteur" "$instructions"
  n=$((n + 1))
done
