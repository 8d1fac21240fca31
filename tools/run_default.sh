#!/usr/bin/env bash
# `make run`: tags a test text twice and prints both accuracy reports side by side.
# Usage: run_default.sh BUILD_DIR   (the release build, holding etiqueteur and tools/)
# Environment:
#   LOG=path      also saves the whole console output of the main run there;
#   CORPUS=path   a tagged corpus of one's own (a file or a folder) in place of the Brown
#                 corpus, read as FORMAT (brown, slash, tab or conllu; brown by default)
#                 with COLUMN (upos or xpos, conllu only). Its data files go to
#                 build/corpus/NAME/data (NAME: the corpus's file name without extension,
#                 the format and the column), prepared anew on every run; data/ is left alone.
#   RUN_DIR=path  with CORPUS: the folder of that run in place of build/corpus/NAME.
# A CORPUS that cannot be prepared leaves no folder that this run made; one that gives no
# test sentence (fewer than 10 sentences) is an error once prepared.
#  1. fetches and prepares the Brown data into data/ when a file is missing (or prepares
#     CORPUS into its own folder);
#  2. runs etiqueteur beside that data folder, its console going through filtre_console;
#  3. runs it again in run-counts/ beside it on the same files but an empty training text,
#     so that it tags with the model built from counts;
#  4. learns the hmm2 and the perceptron models (entraine) from the sentences the data
#     files count, into run-hmm2/ and run-perceptron/, unless the files there were learnt
#     from the same sentences by the same trainer (entraine --update), and tags the test
#     text with each (etiquette --model);
#  5. scores the four result files against test.gold, two by two so that no line is over
#     100 columns, then a row per model with the most accurate marked, and writes the HTML
#     report (build/report.html, or report.html in the corpus's folder).
# Each step says what it does before it starts; those that take more than a second or two
# say how long they took, and learning shows its passes as it goes (tools/apprend.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd -- "${1:?usage: run_default.sh BUILD_DIR}" && pwd)"
etiqueteur="$build/etiqueteur"
outils="$build/tools"
log_args=()
if [ -n "${LOG:-}" ]; then
  mkdir -p -- "$(dirname -- "$LOG")"
  log_args=(-l "$(cd -- "$(dirname -- "$LOG")" && pwd)/$(basename -- "$LOG")")
fi

if [ -n "${CORPUS:-}" ]; then
  format="${FORMAT:-brown}"
  nom="$(basename -- "${CORPUS%/}")"
  nom="${nom%.*}"
  nom="${nom:-corpus}-$format${COLUMN:+-$COLUMN}"
  run="${RUN_DIR:-$root/build/corpus/$nom}"  # holds data/, src_plus/ (the working folder), run-counts/
  nouveau=; [ -e "$run" ] || nouveau=1
  mkdir -p -- "$run"
  run="$(cd -- "$run" && pwd)"
  data="$run/data"
  mkdir -p "$run/src_plus"
  prepare_args=(--format "$format")
  if [ -n "${COLUMN:-}" ]; then prepare_args+=(--column "$COLUMN"); fi
  # A name that starts with '-' is no option of the tools.
  corpus="$CORPUS"; case "$corpus" in -*) corpus="./$corpus" ;; esac
  echo "== preparing $CORPUS ($format) into ${data#"$root"/}"
  statut=0; "$outils/prepare_corpus" "${prepare_args[@]}" "$corpus" "$data" || statut=$?
  if [ "$statut" != 0 ]; then
    # The folders this run made and nothing filled are removed.
    if [ -n "$nouveau" ]; then rmdir "$run/src_plus" "$data" 2>/dev/null || true; rmdir "$run" 2>/dev/null || true; fi
    exit "$statut"
  fi
  if [ ! -s "$data/test" ]; then
    echo "run_default.sh: $CORPUS gives no test sentence to score (sentence k is one when k % 10 == 9:" \
      "a corpus needs 10 sentences at least)" >&2
    exit 1
  fi
  comptes="$run/run-counts"
  hmm2="$run/run-hmm2"
  perceptron="$run/run-perceptron"
  rapport="$run/report.html"
  passes_file="$run/run-passes"
else
  if [ -n "${FORMAT:-}${COLUMN:-}" ]; then
    echo "run_default.sh: FORMAT and COLUMN apply to a CORPUS=path of one's own" >&2
    exit 1
  fi
  run="$root"
  data="$root/data"
  bash "$root/tools/prepare_default_data.sh" "$outils/prepare_corpus"
  comptes="$root/build/run-counts"
  hmm2="$root/build/run-hmm2"
  perceptron="$root/build/run-perceptron"
  prepare_args=()
  corpus="$root/build/corpus-cache/package"
  rapport="$root/build/report.html"
  passes_file="$root/build/run-passes"
  mkdir -p "$root/build"
fi
affiche() { echo "${1#"$root"/}"; }
maintenant() { date +%s.%N; }
duree() { awk -v d="$1" -v f="$(maintenant)" 'BEGIN { printf "%.1f", f - d }'; }
secondes() { awk -v d="$1" -v f="$(maintenant)" 'BEGIN { printf "%.3f", f - d }'; }  # for the page

echo "== the seed program etiqueteur (first-order HMM): the model from counts of $(affiche "$data")/,"
echo "   re-estimated on the untagged $(affiche "$data/app_seul"), then tagging $(affiche "$data/test")."
echo "   Its console follows (the training traces shown as one line):"
debut="$(maintenant)"
(cd "$run/src_plus" && "$etiqueteur" | "$outils/filtre_console" "${log_args[@]}" -n "$passes_file")
passes="$(cat "$passes_file")"
duree_seed="$(secondes "$debut")"
echo "== etiqueteur done in $(awk -v s="$duree_seed" 'BEGIN { printf "%.1f", s }') s"

echo "== tagging $(affiche "$data/test"), model from counts ($(affiche "$comptes"), empty training text)"
mkdir -p "$comptes/src_plus" "$comptes/data"
for f in brown.tagset dico brown.train.2g test; do ln -sfn "$data/$f" "$comptes/data/$f"; done
rm -f "$comptes/data/app_seul"
: > "$comptes/data/app_seul"
(cd "$comptes/src_plus" && "$etiqueteur" > "$comptes/console.txt")
# The speed of the model from counts: etiquette --data gives the tags etiqueteur gives.
debut="$(maintenant)"
"$outils/etiquette" --data "$data" --tokenized "$data/test" > /dev/null
etiquetage_comptes="$(secondes "$debut")"

if [ -z "${CORPUS:-}" ]; then bash "$root/tools/fetch_corpus.sh" "$root/build/corpus-cache"; fi
# Learns a model of kind $1 into folder $2, saying first that it takes about $3, and tags
# the test text with it: etiquette's columns (an empty line after each sentence) as a
# result file, framed.
# The times go into $2/learning-time and $2/tagging-time, in seconds, for the page.
apprend_et_etiquette() {
  echo "== learning the $1 model from $(affiche "$corpus") into $(affiche "$2")"
  mkdir -p "$2"
  # Kept when the file was learnt from the same sentences by the same trainer (entraine
  # --update), and so are the log and the time of its learning.
  if [ -f "$2/learning-time" ] &&
    "$outils/entraine" --update --check --type "$1" "${prepare_args[@]}" "$corpus" "$2/model.$1" |
    grep " is up to date (" > /dev/null; then
    echo "   $(affiche "$2/model.$1") is up to date (same sentences, same trainer): kept"
  else
    local debut
    debut="$(maintenant)"
    bash "$root/tools/apprend.sh" "$outils/entraine" "$3" "$2/entraine.txt" \
      --update --type "$1" "${prepare_args[@]}" "$corpus" "$2/model.$1"
    secondes "$debut" > "$2/learning-time"
  fi
  echo "== tagging $(affiche "$data/test"), $1 model"
  debut="$(maintenant)"
  "$outils/etiquette" --model "$2/model.$1" --tokenized --format columns "$data/test" > "$2/columns"
  secondes "$debut" > "$2/tagging-time"
  awk -F '\t' 'NF == 0 { print "</s> ZTRM"; debut = 0; next }
                !debut { print "<s> ZTRM"; debut = 1 } { print $1 " " $2 }' "$2/columns" > "$2/result"
  rm -f -- "$2/columns"
}
# On the Brown corpus, with 8 cores.
apprend_et_etiquette hmm2 "$hmm2" "a second or two"
apprend_et_etiquette perceptron "$perceptron" "about 30 s: up to 15 passes scored on held-out sentences, then that many over all"

s=es; [ "$passes" = 1 ] && s=
echo
echo "== scores on $(affiche "$data/test.gold")"
echo
resume="$(mktemp)"
trap 'rm -f -- "$resume"' EXIT
"$outils/score" --width 100 --summary --html "$rapport" --label "model from counts" \
  --label "after re-estimation ($passes pass$s)" --label "hmm2 (second order)" --label "averaged perceptron" \
  --model - --model - --model "$hmm2/model.hmm2" --model "$perceptron/model.perceptron" \
  --learning-time - --learning-time "$duree_seed" \
  --learning-time "$(cat "$hmm2/learning-time")" --learning-time "$(cat "$perceptron/learning-time")" \
  --tagging-time "$etiquetage_comptes" --tagging-time - \
  --tagging-time "$(cat "$hmm2/tagging-time")" --tagging-time "$(cat "$perceptron/tagging-time")" \
  "$data/test.gold" "$comptes/data/result_etiquetage_plus" "$data/dico" "$data/result_etiquetage_plus" \
  "$hmm2/result" "$perceptron/result" | tee -- "$resume"
meilleur="$(sed -n 's/  *[0-9.-]* %  *[0-9.-]* %  *[0-9.-]* %  <- the most accurate$//p' "$resume")"
echo
echo "Re-estimation on untagged text (the seed program's Baum-Welch) usually loses accuracy:"
echo "it drifts from the tagged counts towards what makes the untagged text likely."
if [ "$meilleur" = "averaged perceptron" ]; then
  echo "The averaged perceptron is the most accurate; \`make tag\` tags with that kind: the model"
else
  echo "The most accurate here: ${meilleur:-none}."
  echo "\`make tag\` tags with the averaged perceptron: the model"
fi
echo "brown, learnt from every sentence of the Brown corpus by \`make build\`."
echo
echo "HTML report: $(affiche "$rapport")"
