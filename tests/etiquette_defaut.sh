#!/usr/bin/env bash
# etiquette on the default data (prepared by the test fixture):
#   etiquette_defaut.sh egalite ETIQUETEUR ETIQUETTE DATA
#     the tags of etiquette --tokenized on DATA/test are those that etiqueteur writes
#     with an empty training text, sentence by sentence, and stay the same with --nbest 3;
#   etiquette_defaut.sh parallel ETIQUETTE DATA PROSE_SCRIPT
#     GNU parallel over 8 jobs, records ending at blank lines, gives the bytes of one
#     run, on a text of more than 1,000,000 tokens;
#   etiquette_defaut.sh qualite ETIQUETTE DATA PROSE_SCRIPT
#     the raw-prose measure reproduces exactly the pinned count of gold tokens, so that
#     any change of the cutter shows.
set -euo pipefail
travail="$(mktemp -d)"
trap 'rm -rf "$travail"' EXIT

# GNU parallel over 8 jobs, and etiquette on 8 threads from a file and from a pipe, give
# the bytes of one run of etiquette on one thread with these options, on more than a
# million tokens of prose (etiquette, data and prose set by the caller).
meme_sortie_en_parallele() {
  python3 "$prose" --prose-only "$data/test.gold" > "$travail/prose"
  for i in 1 2 3 4 5 6 7 8 9; do cat "$travail/prose"; echo; done > "$travail/texte"
  "$etiquette" "$@" --threads 1 < "$travail/texte" > "$travail/un"
  jetons="$(wc -w < "$travail/un")"
  [ "$jetons" -ge 1000000 ] || { echo "only $jetons tokens"; exit 1; }
  parallel --will-cite --pipe --keep-order --recend '\n\n' --block 512k -j 8 -q \
    "$etiquette" "$@" < "$travail/texte" > "$travail/huit"
  cmp "$travail/un" "$travail/huit"
  "$etiquette" "$@" --threads 8 < "$travail/texte" > "$travail/fils"
  cmp "$travail/un" "$travail/fils"
  cat "$travail/texte" | "$etiquette" "$@" --threads 8 > "$travail/fils"
  cmp "$travail/un" "$travail/fils"
  echo "same output on $jetons tokens"
}

case "$1" in
egalite)
  etiqueteur="$2" etiquette="$3" data="$4"
  mkdir -p "$travail/src_plus" "$travail/data"
  for f in brown.tagset dico brown.train.2g test; do ln -s "$data/$f" "$travail/data/$f"; done
  : > "$travail/data/app_seul"
  (cd "$travail/src_plus" && "$etiqueteur" > /dev/null)
  # One "word<TAB>tag" line per token, an empty line after each sentence, no frame.
  awk '$1 == "<s>" { next } $1 == "</s>" { print ""; next } { print $1 "\t" $2 }' \
    "$travail/data/result_etiquetage_plus" > "$travail/attendu"
  "$etiquette" --data "$data" --tokenized --format columns "$data/test" > "$travail/obtenu"
  lignes="$(grep -c . "$travail/attendu")"
  [ "$lignes" -gt 100000 ] || { echo "only $lignes tokens in the result file"; exit 1; }
  cmp "$travail/attendu" "$travail/obtenu"
  "$etiquette" --data "$data" --tokenized --format columns --nbest 3 "$data/test" | cut -f 1,2 > "$travail/nbest"
  cmp "$travail/attendu" "$travail/nbest"
  echo "same tags on $lignes tokens"
  ;;
parallel)
  etiquette="$2" data="$3" prose="$4"
  meme_sortie_en_parallele --data "$data"
  ;;
modele_parallel)
  entraine="$2" etiquette="$3" data="$4" prose="$5" racine="$6"
  bash "$racine/tools/fetch_corpus.sh" "$racine/build/corpus-cache" > /dev/null
  "$entraine" --type hmm2 --all "$racine/build/corpus-cache/package" "$travail/modele.hmm2" > /dev/null
  meme_sortie_en_parallele --model "$travail/modele.hmm2"
  ;;qualite)
  etiquette="$2" data="$3" prose="$4"
  python3 "$prose" "$etiquette" "$data/test.gold" --data "$data" > "$travail/mesure"
  cat "$travail/mesure"
  grep -qx 'gold tokens found  99.97 %  115047 / 115083' "$travail/mesure"
  ;;
*)
  echo "usage: etiquette_defaut.sh egalite|parallel|qualite ..." >&2
  exit 2
  ;;
esac
