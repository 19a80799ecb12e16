#!/usr/bin/env bash
# qvnctl.exe patch under Wine (WinHTTP) against the dev update server running
# natively on loopback: a first run fetches everything, an unchanged install
# asks for the manifest alone, a failed download keeps the old file, a
# download cut off half way is finished by the next run with a range request,
# and a file that becomes a folder (and back) between releases installs.
#   patch.sh QVNCTL_EXE QVN_DEVUPDATE
set -euo pipefail
qvnctl=$1 devupdate=$2
work=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

published=$work/published install=$work/install
mkdir -p "$published/data/maps" "$install"
head -c 400000 /dev/urandom >"$published/data/maps/north.map"
printf 'Welcome\n' >"$published/read me.txt"
printf 'bonjour\n' >"$published/café.txt"

serve() {
  "$devupdate" --root "$published" --port 0 "$@" >"$work/server.txt" &
  server=$!
  for _ in $(seq 100); do grep -q listening "$work/server.txt" 2>/dev/null && break; sleep 0.05; done
  port=$(sed -n 's/^listening 127\.0\.0\.1://p' "$work/server.txt")
  [ -n "$port" ] || fail "the dev update server did not start"
}
stop() { kill "$server"; wait "$server" 2>/dev/null || true; server=""; }
patch() { wine "$qvnctl" patch "$install" --url "http://127.0.0.1:$port" 2>"$work/err.txt" | tr -d '\r'; }

serve --make-manifest
[ "$(patch)" = "Game Ready" ] || fail "first run: $(cat "$work/err.txt")"
for f in "data/maps/north.map" "read me.txt" "café.txt"; do
  cmp -s "$published/$f" "$install/$f" || fail "$f differs after the run"
done
[ "$(patch)" = "Game Ready" ] || fail "second run: $(cat "$work/err.txt")"
stats=$(curl -s "http://127.0.0.1:$port/_stats")
echo "$stats" | grep -q '"manifest.txt":2' || fail "requests: $stats"
echo "$stats" | grep -q '"data/maps/north.map":1' || fail "an unchanged file was fetched again: $stats"
echo "requests after two runs: $stats"
stop

printf 'old map' >"$install/data/maps/north.map"
serve --status data/maps/north.map=404
if patch >/dev/null; then fail "a run with a missing file reported success"; fi
grep -q '\[E:9\]' "$work/err.txt" || fail "failure message: $(cat "$work/err.txt")"
[ "$(cat "$install/data/maps/north.map")" = "old map" ] || fail "the old file was not kept"
if find "$install" -name '*.tmp' | grep -q .; then fail "a temporary file was left"; fi
stop

# Cut off half way: what arrived stays, and the next run asks for the rest only.
serve --reset data/maps/north.map
if patch >/dev/null; then fail "a run cut off in the middle reported success"; fi
kept=$(stat -c %s "$install/data/maps/north.map.tmp" 2>/dev/null || echo 0)
[ "$kept" = 200000 ] || fail "the cut-off download kept $kept bytes, not half the map"
stop
serve
[ "$(patch)" = "Game Ready" ] || fail "resumed run: $(cat "$work/err.txt")"
cmp -s "$published/data/maps/north.map" "$install/data/maps/north.map" || fail "the resumed map differs"
highest=$(grep -o 'Downloading game files... [0-9]*%' "$work/err.txt" | grep -o '[0-9]*%' | tr -d % | sort -n | tail -1)
[ "$highest" = 50 ] || fail "the resumed run fetched ${highest}% of the map, not the missing half"
if find "$install" -name '*.tmp' | grep -q .; then fail "a temporary file was left after the resumed run"; fi
stop

# A file that becomes a folder between releases, and a folder that becomes a
# file again: what the last release left in the way goes, a file of the
# player's stays.
cp "$published/read me.txt" "$work/readme"
rm "$published/read me.txt"
mkdir "$published/read me.txt"
cp "$work/readme" "$published/read me.txt/first.txt"
serve --make-manifest
[ "$(patch)" = "Game Ready" ] || fail "a file that became a folder: $(cat "$work/err.txt")"
cmp -s "$work/readme" "$install/read me.txt/first.txt" || fail "the file in the new folder differs"
stop
rm -r "$published/read me.txt"
cp "$work/readme" "$published/read me.txt"
printf 'mine\n' >"$install/read me.txt/notes.txt"
serve --make-manifest
if patch >/dev/null; then fail "a folder holding the player's file was replaced"; fi
grep -q 'Failed to save read me.txt' "$work/err.txt" || fail "blocked by the player's file: $(cat "$work/err.txt")"
[ "$(cat "$install/read me.txt/notes.txt")" = mine ] || fail "the player's file was lost"
rm "$install/read me.txt/notes.txt"
[ "$(patch)" = "Game Ready" ] || fail "a folder that became a file: $(cat "$work/err.txt")"
cmp -s "$work/readme" "$install/read me.txt" || fail "the file that replaced the folder differs"
echo "patch run from Windows: all checks passed"
