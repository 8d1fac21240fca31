#!/usr/bin/env bash
# Training with large tag sets. Brown's full tag set: the corpus in build/corpus-cache
# prepared with no tag normalisation (`prepare_corpus --format slash`: 460 tags), then
# each given etiqueteur run on it RUNS times (default 3), in turn, console to /dev/null;
# prints the median elapsed time and the largest peak resident memory of each, and checks
# that every binary wrote the same result. Then, when BENCH is given (a bench_baum_welsh),
# 20 passes on a generated tag set of 1,000 names and 5,018 training tokens, with its
# peak memory.
#   bench/apprentissage_grand.sh BIN [BIN ...]   e.g. build/release/etiqueteur /work/baseline/release/etiqueteur
# Environment: CPUS=0,1 runs under taskset -c 0,1; RUNS=n; BENCH=path of bench_baum_welsh;
# DIR=folder to keep the prepared data (default: a temporary folder, removed at the end).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
corpus="$root/build/corpus-cache/package"
[ -d "$corpus" ] || { echo "no $corpus: run make run first" >&2; exit 1; }
prepare="$root/build/release/tools/prepare_corpus"
runs="${RUNS:-3}"
dir="${DIR:-$(mktemp -d)}"
[ -n "${DIR:-}" ] || trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/source" "$dir/data" "$dir/src_plus"
if [ ! -s "$dir/data/brown.tagset" ]; then
  # The text files only (ca01 ... cr09), not the package's other files.
  for f in "$corpus"/c[a-r][0-9][0-9]; do ln -sfn "$f" "$dir/source/$(basename "$f")"; done
  "$prepare" --format slash "$dir/source" "$dir/data" >&2
fi
lance=()
[ -n "${CPUS:-}" ] && lance=(taskset -c "$CPUS")
reference=""
for bin in "$@"; do
  bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")"
  temps=() memoire=0
  for _ in $(seq "$runs"); do
    (cd "$dir/src_plus" && /usr/bin/time -f "%e %M" -o "$dir/temps" "${lance[@]}" "$bin" > /dev/null)
    read -r e m < "$dir/temps"
    temps+=("$e")
    [ "$m" -gt "$memoire" ] && memoire="$m"
    somme="$(sha256sum < "$dir/data/result_etiquetage_plus")"
    [ -z "$reference" ] && reference="$somme"
    [ "$somme" = "$reference" ] || { echo "$bin: another result" >&2; exit 1; }
  done
  mediane=$(printf '%s\n' "${temps[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  echo "$bin: 460 tags, median $mediane s over $runs runs, peak $((memoire / 1024)) MB"
done
if [ -n "${BENCH:-}" ]; then
  /usr/bin/time -f "%e s, peak %M KB" "${lance[@]}" "$BENCH" --passes 20 --categories 1000 > /dev/null
fi
