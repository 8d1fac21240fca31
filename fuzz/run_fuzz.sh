#!/usr/bin/env bash
# Runs every fuzz target of BUILD for SECONDS seconds each, one after the other, on a
# working copy of its committed seed corpus (the copy grows, the commit does not).
# Usage: run_fuzz.sh BUILD SECONDS. Fails when a target finds anything; the input
# that shows it is left in BUILD/artefacts/TARGET/.
set -uo pipefail
build=$(cd "$1" && pwd)
secondes=$2
ici=$(cd "$(dirname "$0")" && pwd)
echec=0
for cible in codes dico bigram mots run modele corpus page decoupe; do
  travail=$build/travail/$cible
  mkdir -p "$travail" "$build/artefacts/$cible"
  cp -n "$ici/corpus/$cible"/* "$travail"/ 2>/dev/null || true
  dico=$ici/lecteurs.dict
  [ "$cible" = run ] && dico=$ici/run.dict
  [ "$cible" = modele ] && dico=$ici/modele.dict
  case $cible in corpus | page) dico=$ici/texte.dict ;; esac
  [ "$cible" = decoupe ] && dico=$ici/decoupe.dict
  echo "== fuzz_$cible for $secondes s"
  if ! "$build/fuzz_$cible" -max_total_time="$secondes" -timeout=20 -rss_limit_mb=4096 -dict="$dico" \
      -artifact_prefix="$build/artefacts/$cible/" -print_final_stats=1 "$travail" 2>"$build/fuzz_$cible.log"; then
    echo "fuzz_$cible found a fault: see $build/fuzz_$cible.log and $build/artefacts/$cible/"
    tail -n 40 "$build/fuzz_$cible.log"
    echec=1
  fi
  grep -E "^#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units" "$build/fuzz_$cible.log" || true
done
exit $echec
