#!/usr/bin/env bash
# Where re-estimation on untagged text helps the hmm2 model: with 1, 5, 20 and 100 % of
# the counted sentences of the Brown corpus tagged and the other counted sentences as
# untagged text, the accuracy on the test sentences (those of data/test.gold: all, known,
# unknown words) before and after re-estimation, and the time of the whole run
# (bench/reestimation_hmm2). Prints the passes and a table; writes the figure as an HTML
# page with an inline SVG plot.
#   reestimation.sh [BUILD] [CORPUS] [PAGE]
#   (defaults: build/release, build/corpus-cache/package, build/reestimation.html)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
corpus="${2:-$root/build/corpus-cache/package}"
page="${3:-$root/build/reestimation.html}"
travail="$(mktemp -d)"
trap 'rm -rf "$travail"' EXIT
for p in 1 5 20 100; do
  "$build/bench/reestimation_hmm2" "$corpus" "$p" "$travail/texte" | tee -a "$travail/sortie"
done
grep '^result ' "$travail/sortie" > "$travail/resultats"
python3 - "$travail/resultats" "$page" <<'PY'
import html, sys
lignes = [l.split() for l in open(sys.argv[1])]
# result P before ALL KNOWN UNKNOWN after ALL KNOWN UNKNOWN seconds S
r = [(int(l[1]), [float(x) for x in l[3:6]], [float(x) for x in l[7:10]], float(l[11])) for l in lignes]
print("| tagged | before: all | known | unknown | after: all | known | unknown | gain | time |")
print("|---|---|---|---|---|---|---|---|---|")
for p, av, ap, s in r:
    print(f"| {p} % | {av[0]:.2f} | {av[1]:.2f} | {av[2]:.2f} | {ap[0]:.2f} | {ap[1]:.2f} | {ap[2]:.2f} | "
          f"{ap[0] - av[0]:+.2f} | {s:.1f} s |")
bas = min(min(av[0], ap[0]) for _, av, ap, _ in r) - 0.5
haut = max(max(av[0], ap[0]) for _, av, ap, _ in r) + 0.5
L, H, g, h = 520, 300, 60, 20
x = lambda i: g + i * (L - 2 * g) / max(1, len(r) - 1)
y = lambda v: h + (haut - v) / (haut - bas) * (H - 2 * h)
svg = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{L}" height="{H + 30}" role="img">']
for k in range(int(bas) + 1, int(haut) + 1):
    svg.append(f'<line x1="{g}" y1="{y(k):.1f}" x2="{L - g}" y2="{y(k):.1f}" stroke="#e2e2e2"/>'
               f'<text x="{g - 6}" y="{y(k) + 3:.1f}" font-size="10" text-anchor="end" fill="#777">{k} %</text>')
for i, (p, _, _, _) in enumerate(r):
    svg.append(f'<text x="{x(i):.1f}" y="{H - h + 16}" font-size="10" text-anchor="middle" fill="#777">{p} % tagged</text>')
for nom, k, couleur in (("before", 1, "#4e79a7"), ("after re-estimation", 2, "#e8762b")):
    pts = " ".join(f"{x(i):.1f},{y(e[k][0]):.1f}" for i, e in enumerate(r))
    svg.append(f'<polyline points="{pts}" fill="none" stroke="{couleur}" stroke-width="2"/>')
    for i, e in enumerate(r):
        svg.append(f'<g><title>{html.escape(nom)}, {e[0]} % tagged: {e[k][0]:.2f} %</title>'
                   f'<circle cx="{x(i):.1f}" cy="{y(e[k][0]):.1f}" r="4" fill="{couleur}"/></g>')
svg.append("</svg>")
lignes_table = "".join(
    f"<tr><td>{p} %</td><td>{av[0]:.2f}</td><td>{av[1]:.2f}</td><td>{av[2]:.2f}</td><td>{ap[0]:.2f}</td>"
    f"<td>{ap[1]:.2f}</td><td>{ap[2]:.2f}</td><td>{ap[0] - av[0]:+.2f}</td><td>{s:.1f} s</td></tr>\n"
    for p, av, ap, s in r)
with open(sys.argv[2], "w") as f:
    f.write('<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8"/>\n<title>Re-estimation on untagged '
            'text</title>\n<style>body{font-family:sans-serif;margin:24px}td,th{padding:4px 10px;border-bottom:1px '
            'solid #ddd}</style>\n</head>\n<body>\n<h1>Re-estimation on untagged text (hmm2)</h1>\n<p>Accuracy on '
            'the test sentences with a share of the counted sentences tagged, the others as untagged text: '
            '<span style="color:#4e79a7">before</span> and <span style="color:#e8762b">after</span> '
            're-estimation.</p>\n' + "".join(svg) + '\n<table>\n<tr><th>tagged</th><th>before: all</th><th>known'
            '</th><th>unknown</th><th>after: all</th><th>known</th><th>unknown</th><th>gain</th><th>time</th></tr>\n'
            + lignes_table + "</table>\n</body>\n</html>\n")
print("page:", sys.argv[2])
PY
