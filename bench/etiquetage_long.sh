#!/usr/bin/env bash
# The tagging stage on a long text: data/test repeated until it holds 20,000,000 tokens,
# tagged with the model from counts (empty training text, as the counts-only run of
# `make run` does). Runs each given etiqueteur RUNS times (default 5), in turn, and
# prints the median elapsed time of each; the result files and consoles of all the
# binaries must be the same bytes.
#   bench/etiquetage_long.sh BIN [BIN ...]      e.g. build/release/etiqueteur /work/baseline/release/etiqueteur
# Environment: CPUS=0,1 runs every binary under taskset -c 0,1; RUNS=n; DIR=folder to
# keep the generated text (default: a temporary folder, removed at the end).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
data="$root/data"
for f in brown.tagset dico brown.train.2g test; do
  [ -f "$data/$f" ] || { echo "no $data/$f: run make run first" >&2; exit 1; }
done
runs="${RUNS:-5}"
dir="${DIR:-$(mktemp -d)}"
[ -n "${DIR:-}" ] || trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/data" "$dir/src_plus"
for f in brown.tagset dico brown.train.2g; do ln -sfn "$data/$f" "$dir/data/$f"; done
: > "$dir/data/app_seul"
if [ ! -s "$dir/data/test" ]; then
  jetons=$(wc -w < "$data/test")
  fois=$(( (20000000 + jetons - 1) / jetons ))
  for _ in $(seq "$fois"); do cat "$data/test"; done > "$dir/data/test"
fi
echo "$(wc -w < "$dir/data/test") tokens, $(wc -c < "$dir/data/test") bytes"
lance=()
[ -n "${CPUS:-}" ] && lance=(taskset -c "$CPUS")
declare -A temps
reference=""
for _ in $(seq "$runs"); do
  for bin in "$@"; do
    bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")"
    debut=$(date +%s.%N)
    (cd "$dir/src_plus" && "${lance[@]}" "$bin" > "$dir/console")
    fin=$(date +%s.%N)
    temps[$bin]="${temps[$bin]:-} $(awk -v a="$debut" -v b="$fin" 'BEGIN { printf "%.3f", b - a }')"
    somme="$(cat "$dir/console" "$dir/data/result_etiquetage_plus" | sha256sum)"
    [ -z "$reference" ] && reference="$somme"
    [ "$somme" = "$reference" ] || { echo "$bin: output differs" >&2; exit 1; }
  done
done
for bin in "$@"; do
  bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")"
  echo "$bin: median $(echo ${temps[$bin]} | tr ' ' '\n' | sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}') s (${temps[$bin]# })"
done
