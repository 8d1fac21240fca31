#!/usr/bin/env bash
# Adapting the perceptron to a user's untagged text (entraine --adapt), out of domain:
# learn from the informative prose of the Brown corpus (files ca-cj), adapt to half of
# its fiction's files untagged (ck-cr, every other file: ck01, ck03, ...), score on the
# other half (ck02, ck04, ...), against the model learnt without the text. Prints what
# entraine chose on its held-out sentences (ca-cj's k % 10 == 8) and the two scores
# (all, known, unknown words: unknown when the lexicon of ca-cj lacks the word).
#   adaptation.sh [BUILD] [CORPUS]   (defaults: build/release, build/corpus-cache/package)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
corpus="${2:-$root/build/corpus-cache/package}"
travail="$(mktemp -d)"
trap 'rm -rf "$travail"' EXIT
mkdir -p "$travail/app" "$travail/texte" "$travail/test" "$travail/d-texte" "$travail/d-test"
for f in "$corpus"/c[a-j][0-9][0-9]; do ln -s "$f" "$travail/app/"; done
k=0
for f in "$corpus"/c[k-r][0-9][0-9]; do
  if ((k++ % 2 == 0)); then ln -s "$f" "$travail/texte/"; else ln -s "$f" "$travail/test/"; fi
done
"$build/bench/donnees_split" "$travail/app" "$travail/texte" "$travail/d-texte" > /dev/null
"$build/bench/donnees_split" "$travail/app" "$travail/test" "$travail/d-test" > /dev/null
data="$travail/d-test"
/usr/bin/time -f "learnt without the text in %e s" "$build/tools/entraine" --type perceptron --all "$travail/app" \
  "$travail/sans.perceptron" > /dev/null
/usr/bin/time -f "learnt and adapted in %e s" "$build/tools/entraine" --type perceptron --all \
  --adapt "$travail/d-texte/test" "$travail/app" "$travail/avec.perceptron" | grep -E "^(held-out|adaptation)"
en_resultat() {
  awk -F '\t' 'NF == 0 { print "</s> ZTRM"; d = 0; next } !d { print "<s> ZTRM"; d = 1 } { print $1 " " $2 }'
}
for m in sans avec; do
  "$build/tools/etiquette" --model "$travail/$m.perceptron" --tokenized --format columns "$data/test" | en_resultat > "$travail/$m"
done
"$build/tools/score" --label "perceptron" --label "perceptron adapted" "$data/test.gold" "$travail/sans" \
  "$data/dico" "$travail/avec" | head -5
