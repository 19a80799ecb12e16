#!/usr/bin/env bash
# A primary key and an offline backup made with qvnctl keygen, a release
# signed by the backup taken by qvnctl patch when it trusts both and refused
# when it trusts the primary alone, and qvnctl verify --url against nginx
# serving deploy/nginx's site: a server that serves the published tree
# passes, one left a release behind, or serving a changed file, does not.
#   keys_and_verify.sh QVNCTL
set -euo pipefail
qvnctl=$1
work=$(mktemp -d)
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$(dirname "$0")/release_lib.sh"
cleanup() {
  stop_nginx
  rm -rf "$work"
}
trap cleanup EXIT

"$qvnctl" keygen "$work/primary.pem" >/dev/null || fail "keygen of the primary"
"$qvnctl" keygen "$work/backup.pem" >/dev/null || fail "keygen of the backup"
[ "$(stat -c %a "$work/backup.pem")" = 600 ] || fail "the private key is $(stat -c %a "$work/backup.pem"), not 600"
game=$work/game
mkdir -p "$game/data"
head -c 2000000 /dev/urandom >"$game/data/world.pack"
printf 'client 1\n' >"$game/client.exe"
"$qvnctl" publish "$game" "$work/r1" --release 1 --sign "$work/primary.pem" >/dev/null 2>"$work/err.txt" ||
  fail "publishing release 1: $(cat "$work/err.txt")"
# The primary is lost: release 2 is signed by the backup.
printf 'client 2\n' >"$game/client.exe"
cp -al "$work/r1" "$work/r2"
"$qvnctl" publish "$game" "$work/r2" --release 2 --sign "$work/backup.pem" >/dev/null 2>"$work/err.txt" ||
  fail "publishing release 2: $(cat "$work/err.txt")"
go_live "$work/r2"
start_nginx "$work/live"

# patch NAME KEY...: a fresh install patched trusting the keys; status in $status.
patch() {
  local inst=$work/install-$1 args=()
  shift
  for k in "$@"; do args+=(--public-key "$work/$k.pub.pem"); done
  mkdir -p "$inst"
  status=0
  "$qvnctl" patch "$inst" --url "$url" "${args[@]}" >"$work/out.txt" 2>"$work/err.txt" || status=$?
}
patch both primary backup
[ "$status" = 0 ] && [ "$(cat "$work/out.txt")" = "Game Ready" ] || fail "trusting both keys: $(cat "$work/err.txt")"
same_files "$work/install-both" "$work/r2"
patch primary-only primary
[ "$status" = 1 ] && grep -q "signature does not verify" "$work/err.txt" ||
  fail "trusting the primary alone, a release signed by the backup was not refused: $(cat "$work/err.txt")"
[ ! -e "$work/install-primary-only/client.exe" ] || fail "a refused release wrote a file"

# verify EXPECTED_STATUS ARGS...: qvnctl verify of release 2; its report in $work/report.txt.
verify() {
  local expected=$1 got=0
  shift
  "$qvnctl" verify "$work/r2" --public-key "$work/primary.pub.pem" --public-key "$work/backup.pub.pem" "$@" \
    >"$work/report.txt" 2>"$work/err.txt" || got=$?
  [ "$got" = "$expected" ] || fail "verify $* exited $got, not $expected: $(cat "$work/report.txt" "$work/err.txt")"
}
verify 0 --url "$url" --url "$mirror_url"
verify 0 --url "$url" --deep
# A server one release behind.
go_live "$work/r1"
verify 1 --url "$url"
grep -qx "$url/downloads/client/manifest.txt: differs from the published one (it is release 1)" "$work/report.txt" ||
  fail "a server one release behind was not told: $(cat "$work/report.txt")"
# A file changed on the server, its size kept: only --deep fetches its bytes.
cp -a "$work/r2" "$work/r2-served"
printf 'client X\n' >"$work/r2-served/downloads/client/client.exe"
go_live "$work/r2-served"
verify 0 --url "$url"
verify 1 --url "$url" --deep
grep -q "^$url/downloads/client/client.exe: the bytes served hash to " "$work/report.txt" ||
  fail "a changed file was not told by --deep: $(cat "$work/report.txt")"
[ "$(wc -l <"$work/report.txt")" = 1 ] || fail "more than the changed file told: $(cat "$work/report.txt")"
echo "keys and verify: ok"
