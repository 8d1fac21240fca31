#!/usr/bin/env bash
# `make run`: tags the default test text twice and prints both accuracy reports.
# Usage: run_default.sh BUILD_DIR   (the release build, holding etiqueteur and tools/)
# Environment: LOG=path also saves the whole console output of the main run there.
#  1. fetches and prepares the data into data/ when a file is missing;
#  2. runs etiqueteur from src_plus/, its console going through filtre_console;
#  3. runs it again in build/run-counts/ on the same files but an empty training text,
#     so that it tags with the model built from counts;
#  4. scores both result files against data/test.gold, side by side.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?usage: run_default.sh BUILD_DIR}" && pwd)"
etiqueteur="$build/etiqueteur"
outils="$build/tools"
data="$root/data"
log_args=()
if [ -n "${LOG:-}" ]; then
  mkdir -p "$(dirname "$LOG")"
  log_args=(-l "$(cd "$(dirname "$LOG")" && pwd)/$(basename "$LOG")")
fi

bash "$root/tools/prepare_default_data.sh" "$outils/prepare_corpus"

echo "== tagging data/test, model re-estimated on data/app_seul"
passes_file="$root/build/run-passes"
(cd "$root/src_plus" && "$etiqueteur" | "$outils/filtre_console" "${log_args[@]}" -n "$passes_file")
passes="$(cat "$passes_file")"

echo "== tagging data/test, model from counts (build/run-counts, empty training text)"
comptes="$root/build/run-counts"
mkdir -p "$comptes/src_plus" "$comptes/data"
for f in brown.tagset dico brown.train.2g test; do ln -sfn "$data/$f" "$comptes/data/$f"; done
rm -f "$comptes/data/app_seul"
: > "$comptes/data/app_seul"
(cd "$comptes/src_plus" && "$etiqueteur" > "$comptes/console.txt")

"$outils/score" "$data/test.gold" "$comptes/data/result_etiquetage_plus" "$data/dico" > "$comptes/score.txt"
"$outils/score" "$data/test.gold" "$data/result_etiquetage_plus" "$data/dico" > "$root/build/run-score.txt"
s=es; [ "$passes" = 1 ] && s=
echo
awk -v gauche="model from counts" -v droite="after re-estimation ($passes pass$s)" '
  function trait(t,   r, i) { r = ""; for (i = 0; i < length(t); i++) r = r "="; return r }
  NR == FNR { g[FNR] = $0; if (length($0) > w) w = length($0); n = FNR; next }
  { d[FNR] = $0; if (FNR > n) n = FNR }
  END {
    if (length(gauche) > w) w = length(gauche)
    f = "%-" w "s    %s"
    printf f "\n", gauche, droite
    printf f "\n", trait(gauche), trait(droite)
    for (i = 1; i <= n; i++) { l = sprintf(f, g[i], d[i]); sub(/ +$/, "", l); print l }
  }' "$comptes/score.txt" "$root/build/run-score.txt"
