#!/usr/bin/env bash
# etiquette spread over three hosts by GNU parallel over ssh:
#   etiquette_hotes.sh ETIQUETTE DATA PROSE_SCRIPT
# Three hosts on this machine: network namespaces joined by a bridge that lives in a
# fourth namespace of the test's own (so no address of the machine is touched), each
# running an sshd with host keys made here; the client's key is made here too. The
# hosts share this file system, as hosts sharing a network folder would. 20 copies of
# the prose go through `parallel --sshlogin ... --pipe --keep-order --recend '\n\n'`
# and must give the bytes of one local run. Exit status 77 (skipped) with the reason
# when the machine does not allow it. Everything started is stopped and removed.
set -euo pipefail
# The hosts start their commands in their home folder: absolute paths.
etiquette="$(realpath "$1")" data="$(realpath "$2")" prose="$3"

saute() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || saute "network namespaces need root (running as uid $(id -u))"
command -v ip >/dev/null || saute "no ip command (iproute2)"
sshd="$(command -v sshd || echo /usr/sbin/sshd)"
[ -x "$sshd" ] || saute "no sshd (Debian's openssh-server)"
command -v ssh >/dev/null && command -v ssh-keygen >/dev/null || saute "no ssh client (openssh-client)"
parallel --version 2>/dev/null | grep -q "GNU parallel" || saute "no GNU parallel"

# Names unique to this run, so that runs side by side do not meet.
nom="etq$$"
client="$nom-c"
hotes=(1 2 3)
travail="$(mktemp -d)"
espaces=()
pids=()
nettoie() {
  set +e
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  # Deleting a namespace removes its links, the bridge and the veth pairs with it.
  for e in "${espaces[@]}"; do ip netns del "$e" 2>/dev/null; done
  rm -rf "$travail"
}
trap nettoie EXIT
trap 'exit 143' TERM INT HUP

ip netns add "$client" 2>/dev/null || saute "cannot create a network namespace (ip netns add refused)"
espaces+=("$client")
dans() { local e="$1"; shift; ip netns exec "$e" "$@"; }
dans "$client" ip link set lo up
dans "$client" ip link add pont type bridge
dans "$client" ip addr add 10.77.0.1/24 dev pont
dans "$client" ip link set pont up

ssh-keygen -q -t ed25519 -N '' -f "$travail/cle_client"
for h in "${hotes[@]}"; do
  e="$nom-h$h"
  ip netns add "$e"
  espaces+=("$e")
  # One end of the pair in the host, the other on the bridge.
  dans "$client" ip link add "vers$h" type veth peer name eth0 netns "$e"
  dans "$client" ip link set "vers$h" master pont up
  dans "$e" ip link set lo up
  dans "$e" ip addr add "10.77.0.$((h + 1))/24" dev eth0
  dans "$e" ip link set eth0 up
  mkdir "$travail/h$h"
  ssh-keygen -q -t ed25519 -N '' -f "$travail/h$h/cle_hote"
  cp "$travail/cle_client.pub" "$travail/h$h/authorized_keys"
  cat > "$travail/h$h/sshd_config" <<EOF
ListenAddress 10.77.0.$((h + 1))
Port 22
HostKey $travail/h$h/cle_hote
AuthorizedKeysFile $travail/h$h/authorized_keys
PidFile $travail/h$h/sshd.pid
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PrintMotd no
PrintLastLog no
EOF
  echo "10.77.0.$((h + 1)) $(cat "$travail/h$h/cle_hote.pub")" >> "$travail/known_hosts"
  # sshd wants its privilege separation folder: a private /run in the host's own mount
  # namespace (ip netns exec gives each command one) leaves the machine's /run alone.
  # ip netns exec and sh both exec: the pid kept is sshd's.
  ip netns exec "$e" sh -c 'mount -t tmpfs tmpfs /run && mkdir -m 755 /run/sshd && exec "$0" -D -e -f "$1"' \
    "$sshd" "$travail/h$h/sshd_config" 2> "$travail/h$h/sshd.log" &
  pids+=($!)
done

cat > "$travail/ssh_config" <<EOF
Host *
  User root
  IdentityFile $travail/cle_client
  IdentitiesOnly yes
  UserKnownHostsFile $travail/known_hosts
  StrictHostKeyChecking yes
  BatchMode yes
  ConnectTimeout 10
  LogLevel ERROR
EOF
connexion="ssh -F $travail/ssh_config"
for h in "${hotes[@]}"; do
  pret=0
  for _ in $(seq 100); do
    if dans "$client" $connexion "10.77.0.$((h + 1))" true 2>/dev/null; then pret=1; break; fi
    sleep 0.1
  done
  [ "$pret" -eq 1 ] || { echo "host $h does not answer over ssh"; cat "$travail/h$h/sshd.log"; exit 1; }
done
acceptees() { grep -c "Accepted publickey" "$travail/h$1/sshd.log" || true; }
avant=()
for h in "${hotes[@]}"; do avant[h]="$(acceptees "$h")"; done

python3 "$prose" --prose-only "$data/test.gold" > "$travail/prose"
for _ in $(seq 20); do cat "$travail/prose"; echo; done > "$travail/texte"
"$etiquette" --data "$data" < "$travail/texte" > "$travail/un"
jetons="$(wc -w < "$travail/un")"
[ "$jetons" -ge 2000000 ] || { echo "only $jetons tokens"; exit 1; }

connexions="10.77.0.2,10.77.0.3,10.77.0.4"
dans "$client" parallel --will-cite --ssh "$connexion" --sshlogin "$connexions" -j 2 \
  --pipe --keep-order --recend '\n\n' --block 1m -q \
  "$etiquette" --data "$data" < "$travail/texte" > "$travail/hotes"
cmp "$travail/un" "$travail/hotes"
# Every host took part: each sshd accepted the client again.
for h in "${hotes[@]}"; do
  [ "$(acceptees "$h")" -gt "${avant[h]}" ] || { echo "host $h took no part"; exit 1; }
done
echo "same output on $jetons tokens over ${#hotes[@]} hosts"
