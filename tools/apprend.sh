#!/usr/bin/env bash
# Learns a model with entraine and shows that it is working: what the learning is
# expected to take first, then each line entraine prints (a pass and its held-out
# accuracy) rewritten in place when standard output is a terminal, or as plain indented
# lines when it is not (a log, a pipe), and last the time it took.
# Usage: apprend.sh ENTRAINE ABOUT LOG ARGUMENT...
#   ENTRAINE  the entraine program; ARGUMENT... its arguments;
#   ABOUT     the expected time, said before it starts ("about 45 s");
#   LOG       a file that keeps entraine's whole standard output, "" for none.
# Exit status: entraine's.
set -euo pipefail
entraine="${1:?usage: apprend.sh ENTRAINE ABOUT LOG ARGUMENT...}"
attendu="$2"
journal="$3"
shift 3
echo "   this takes $attendu"
debut="$(date +%s.%N)"
montre() {
  if [ -t 1 ]; then
    # Each line cut to the terminal's width: a line that wrapped could not be rewritten.
    local ligne vue= largeur
    largeur="$(stty size < /dev/tty 2>/dev/null | cut -d' ' -f2)"
    case "$largeur" in '' | *[!0-9]*) largeur=80 ;; esac
    largeur=$((largeur > 8 ? largeur - 4 : 4))
    while IFS= read -r ligne; do printf '\r\033[K   %s' "${ligne:0:largeur}"; vue=1; done
    if [ -n "$vue" ]; then printf '\n'; fi
  else
    sed -u 's/^/   /'
  fi
}
garde() { if [ -n "$journal" ]; then tee -- "$journal"; else cat; fi; }
statut=0
"$entraine" "$@" | garde | montre || statut=$?
if [ "$statut" = 0 ]; then
  echo "   learnt in $(awk -v d="$debut" -v f="$(date +%s.%N)" 'BEGIN { printf "%.1f", f - d }') s"
fi
exit "$statut"
