#!/usr/bin/env bash
# Patching from block indexes end to end: qvnctl publish writes two releases
# of a game whose data pack was rebuilt with changed and added entries, nginx
# serves them with deploy/nginx's configuration, and qvnctl patch (natively,
# or the Windows build under Wine) brings a release 1 install up to date with
# ranges alone. An index whose checksums lie and a server that ignores ranges
# both end in the right file, fetched whole.
# Given LAUNCHER_EXE and CLIENT_EXE (under Wine, with a display, xdotool and
# ImageMagick), the player's path too: launcher.exe in a release 1 install
# folder patches the pack to release 2 with ranges alone and reaches the login
# screen, which follows "Game Ready".
#   delta.sh PUBLISHER_QVNCTL PATCHER_QVNCTL [wine [LAUNCHER_EXE CLIENT_EXE]]
set -euo pipefail
publisher=$1 patcher=$2 runner=${3:-} launcher=${4:-} client=${5:-}
QVN_E2E_FAILED_SHOT=${QVN_E2E_FAILED_SHOT:-/tmp/delta-e2e-failed.png}
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/release_lib.sh"
trap 'stop_nginx; cleanup' EXIT

# patch INSTALL: stdout in $work/out.txt, stderr in $work/err.txt.
patch() {
  local status=0
  $runner "$patcher" patch "$1" --url "$url" >"$work/out.txt" 2>"$work/err.txt" || status=$?
  tr -d '\r' <"$work/out.txt" >"$work/out.clean"
  [ "$status" = 0 ] && [ "$(cat "$work/out.clean")" = "Game Ready" ] || fail "patch $1: $(cat "$work/err.txt")"
}

# --- two releases of a game with a data pack of 300 entries --------------------
# make_pack OUT SEED CHANGED ADDED: entries of random bytes (stored, so that
# an unchanged entry keeps its bytes), CHANGED of them rewritten and ADDED
# new ones appended, as a pack tool rebuilds the pack.
make_pack() {
  python3 - "$@" <<'PY'
import random, sys, zipfile
out, seed, changed, added = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
base = random.Random(7)
entries = [(f"maps/tile{i:03}.bin", base.randbytes(base.randint(2000, 20000))) for i in range(300)]
edit = random.Random(seed)
for i in edit.sample(range(300), changed):
    entries[i] = (entries[i][0], edit.randbytes(len(entries[i][1])))
entries += [(f"maps/new{i:03}.bin", edit.randbytes(9000)) for i in range(added)]
with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
    for name, data in entries:
        z.writestr(zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0)), data)
PY
}
for r in 1 2; do
  game=$work/game$r
  mkdir -p "$game/data"
  if [ $r = 1 ]; then make_pack "$game/data/world.pack" 1 0 0; else make_pack "$game/data/world.pack" 2 3 2; fi
  printf 'release %s\n' $r >"$game/data/notes.txt"
  "$publisher" publish "$game" "$work/r$r" --release $r >/dev/null 2>"$work/err.txt" ||
    fail "publishing release $r: $(cat "$work/err.txt")"
done
size=$(stat -c %s "$work/r2/downloads/client/data/world.pack")
[ -f "$work/r2/downloads/client/data/world.pack.qvnblocks" ] || fail "release 2 has no block index for its pack"

go_live "$work/r1"
start_nginx "$work/live"
install=$work/install
mkdir -p "$install"
patch "$install"
cmp -s "$install/data/world.pack" "$work/r1/downloads/client/data/world.pack" || fail "release 1 was not installed"
for copy in lying whole player; do cp -a "$install" "$work/$copy"; done

# --- release 2 with ranges alone --------------------------------------------------
go_live "$work/r2"
mark before-delta
patch "$install"
mark after-delta
cmp -s "$install/data/world.pack" "$work/r2/downloads/client/data/world.pack" || fail "the patched pack differs"
# ranges_only A B [WHO]: between the marks the pack came in bounded ranges (206)
# alone, after its index (200), and far fewer bytes than the pack's size.
ranges_only() {
  local asked pack fetched
  asked=$(requests_between "$1" "$2")
  pack=$(echo "$asked" | grep " /downloads/client/data/world.pack " || true)
  [ -n "$pack" ] || fail "the pack was not fetched at all: $asked"
  echo "$pack" | grep -v '^206 GET /downloads/client/data/world.pack [0-9]* "bytes=[0-9]*-[0-9]*"$' &&
    fail "the pack was not fetched with bounded ranges alone: $pack"
  echo "$asked" | grep -q '^200 GET /downloads/client/data/world.pack.qvnblocks ' || fail "no index fetched: $asked"
  fetched=$(echo "$pack" | awk '{ n += $4 } END { print n }')
  [ "$fetched" -lt $((size / 4)) ] || fail "$fetched bytes of ranges for a pack of $size bytes"
  echo "${3:-}ranges: $(echo "$pack" | wc -l) requests, $fetched of $size bytes"
}
ranges_only before-delta after-delta
grep -q "^Fetched [0-9]* bytes for [0-9]* bytes of updated files" <(tr -d '\r' <"$work/err.txt") ||
  fail "no report of the bytes fetched: $(cat "$work/err.txt")"

# --- the player's path: launcher.exe in the release 1 install folder -----------------
if [ -n "$launcher" ]; then
  player=$work/player
  install_game "$player"
  printf 'update_url\t%s\n' "$url" >"$player/data/general.cfg"
  mark before-launcher
  start "$player"
  find_window login_shown  # the login screen follows "Game Ready"
  click 20 480  # Exit
  wait_exit "$pid" || fail "the launcher did not end after Exit"
  mark after-launcher
  cmp -s "$player/data/world.pack" "$work/r2/downloads/client/data/world.pack" ||
    fail "the pack the launcher patched differs"
  same_files "$player" "$work/r2"
  ranges_only before-launcher after-launcher "launcher.exe "
fi

# --- an index whose checksums lie: two blocks' sums swapped ----------------------
lie=$work/r2lie
cp -a "$work/r2" "$lie"
index=$lie/downloads/client/data/world.pack.qvnblocks
python3 - "$index" <<'PY'
import sys
p = sys.argv[1]
b = bytearray(open(p, "rb").read())
header, entry = 40, 12
b[header:header + 2 * entry] = b[header + entry:header + 2 * entry] + b[header:header + entry]
open(p, "wb").write(b)
PY
new=$(xxhsum -H64 "$index" | cut -d' ' -f1)
awk -v h="$new" 'BEGIN { FS = OFS = "\t" } $2 == "data/world.pack" { $4 = h } { print }' \
  "$lie/downloads/client/manifest.txt" >"$work/manifest" && mv "$work/manifest" "$lie/downloads/client/manifest.txt"
grep -q "$new" "$lie/downloads/client/manifest.txt" || fail "the lying index is not announced"
go_live "$lie"
mark before-lie
patch "$work/lying"
mark after-lie
cmp -s "$work/lying/data/world.pack" "$work/r2/downloads/client/data/world.pack" || fail "a lying index left a bad pack"
requests_between before-lie after-lie | grep -q "^200 GET /downloads/client/data/world.pack $size " ||
  fail "after a lying index the pack was not fetched whole: $(requests_between before-lie after-lie)"

# --- a server that ignores ranges ---------------------------------------------------
stop_nginx
go_live "$work/r2"
start_nginx "$work/live" no-ranges
mark before-whole
patch "$work/whole"
mark after-whole
cmp -s "$work/whole/data/world.pack" "$work/r2/downloads/client/data/world.pack" ||
  fail "a server without ranges left a bad pack"
whole=$(requests_between before-whole after-whole | grep " /downloads/client/data/world.pack " || true)
echo "$whole" | grep -q "^200 GET /downloads/client/data/world.pack $size \"-\"$" ||
  fail "without ranges the pack was not fetched whole: $whole"
echo "PASS"
