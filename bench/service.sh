#!/usr/bin/env bash
# Throughput of etiquette --serve on loopback, beside etiquette --threads N on the same
# text in the same sitting.
# Usage: bench/service.sh BUILD_RELEASE [MODEL_OPTION...]   (default: --data data)
#   e.g. bench/service.sh build/release --model brown
# Prints, for one-sentence and 10 KB bodies: requests/s, tokens/s, p50 and p99 latency
# (wrk, 64 connections, SECONDS seconds, 4 wrk threads); the one-sentence p99 at about
# half the peak rate (fewer connections); and the command line's tokens/s on the 10 KB
# text repeated to 50 MB. Environment: SECONDS_WRK (default 10), THREADS (default: every core).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd -- "${1:?usage: service.sh BUILD_RELEASE [MODEL_OPTION...]}" && pwd)"
shift
modele=("$@")
[ ${#modele[@]} -gt 0 ] || modele=(--data "$root/data")
etiquette="$build/tools/etiquette"
duree="${SECONDS_WRK:-10}"
fils="${THREADS:-$(nproc)}"
travail="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$travail"' EXIT

python3 "$root/tools/qualite_texte.py" --prose-only "$root/data/test.gold" > "$travail/prose"
head -c 10000 "$travail/prose" | sed '$d' > "$travail/10k"
echo "The jury said it did find that many of the city's voters had not been told." > "$travail/phrase"
for k in $(seq 5000); do cat "$travail/10k"; done > "$travail/10m"
jetons() { "$etiquette" "${modele[@]}" --threads 1 --format columns "$1" | grep -c . ; }
j10k=$(jetons "$travail/10k"); jphrase=$(jetons "$travail/phrase")

"$etiquette" "${modele[@]}" --threads "$fils" --quiet --serve 127.0.0.1:0 2> "$travail/log" &
pid=$!
for _ in $(seq 600); do grep -q 'listening on' "$travail/log" && break; sleep 0.1; done
port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$travail/log")

charge() {  # body file, connections -> "requests/s p50 p99" (latencies in ms)
  printf 'wrk.method = "POST"\nwrk.body = io.open("%s", "rb"):read("*a")\n' "$1" > "$travail/post.lua"
  wrk -t $(( $2 < 4 ? $2 : 4 )) -c "$2" -d "${duree}s" --latency -s "$travail/post.lua" "http://127.0.0.1:$port/tag" > "$travail/wrk"
  if grep -q 'Non-2xx\|Socket errors' "$travail/wrk"; then cat "$travail/wrk" >&2; fi
  python3 - "$travail/wrk" <<'EOF'
import re, sys
t = open(sys.argv[1]).read()
def ms(v):
    n, u = re.match(r"([\d.]+)(us|ms|s)", v).groups()
    return float(n) * {"us": 1e-3, "ms": 1.0, "s": 1e3}[u]
rps = float(re.search(r"Requests/sec:\s+([\d.]+)", t).group(1))
p50 = ms(re.search(r"50%\s+(\S+)", t).group(1))
p99 = ms(re.search(r"99%\s+(\S+)", t).group(1))
print("%.0f %.3f %.3f" % (rps, p50, p99))
EOF
}
echo "service: $fils threads, model ${modele[*]}, wrk 64 connections ${duree} s"
read -r r p50 p99 < <(charge "$travail/10k" 64)
echo "  10 KB bodies ($j10k tokens): $r requests/s, $(( r * j10k )) tokens/s, p50 $p50 ms, p99 $p99 ms"
read -r pic p50 p99 < <(charge "$travail/phrase" 64)
echo "  one sentence ($jphrase tokens): $pic requests/s (peak), p50 $p50 ms, p99 $p99 ms"
for c in 1 2 4 8 16 32; do
  read -r r p50 p99 < <(charge "$travail/phrase" "$c")
  if [ "$r" -ge $(( pic / 2 )) ]; then
    echo "  one sentence at $r requests/s ($c connections, about half the peak): p50 $p50 ms, p99 $p99 ms"
    break
  fi
done
kill "$pid"; wait "$pid" 2>/dev/null || true

debut=$(date +%s.%N)
"$etiquette" "${modele[@]}" --threads "$fils" "$travail/10m" > /dev/null
fin=$(date +%s.%N)
python3 -c "import sys; j=$j10k*5000; t=$fin-$debut; print('command line: etiquette --threads %s on 50 MB: %.0f tokens/s (%.2f s)' % ('$fils', j/t, t))"
