#!/usr/bin/env bash
# Patching from block indexes end to end: qvnctl publish writes two releases
# of a game whose data pack was rebuilt with changed and added entries, nginx
# serves them with deploy/nginx's configuration, and qvnctl patch (natively,
# or the Windows build under Wine) brings a release 1 install up to date with
# ranges alone. An index whose checksums lie and a server that ignores ranges
# both end in the right file, fetched whole.
#   delta.sh PUBLISHER_QVNCTL PATCHER_QVNCTL [wine]
set -euo pipefail
publisher=$1 patcher=$2 runner=${3:-}
deploy=$(cd "$(dirname "$0")/../../deploy/nginx" && pwd)
work=$(mktemp -d)
nginx_pid=""
stop_nginx() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  nginx_pid=""
}
cleanup() { stop_nginx; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
nginx=$(command -v nginx || echo /usr/sbin/nginx)

# --- nginx on a free loopback port, with the committed site ------------------
srv=$work/nginx log=$work/nginx/access.log
mkdir -p "$srv"
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
# start_nginx [no-ranges]: with no-ranges, game files are sent whole whatever
# a request asks, as by a server without range support.
start_nginx() {
  local port
  for _ in 1 2 3 4 5; do
    port=$(free_port)
    cp "$deploy/standalone.conf" "$deploy/update-server.conf" "$srv/"
    [ "$(id -u)" -ne 0 ] || sed -i '1i user root;' "$srv/standalone.conf"
    sed -i -e "s|^\( *\)listen 80;|\1listen 127.0.0.1:$port;|" -e "s|^\( *\)root .*;|\1root $work/live;|" \
      "$srv/update-server.conf"
    if [ "${1:-}" = no-ranges ]; then
      sed -i 's|^\( *\)try_files \$uri =404;|&\n\1max_ranges 0;|' "$srv/update-server.conf"
      grep -q "max_ranges 0;" "$srv/update-server.conf" || fail "no try_files line to add max_ranges to"
    fi
    : >"$srv/error.log"
    "$nginx" -p "$srv" -e "$srv/error.log" -c "$srv/standalone.conf" &
    nginx_pid=$!
    url=http://127.0.0.1:$port
    for _ in $(seq 600); do
      curl -s -o /dev/null "$url/started" && return 0
      kill -0 "$nginx_pid" 2>/dev/null || break
      sleep 0.05
    done
    stop_nginx
    grep -q "Address already in use" "$srv/error.log" || break
  done
  fail "nginx did not start: $(cat "$srv/error.log")"
}
mark() {
  curl -s -o /dev/null "$url/mark/$1"
  for _ in $(seq 600); do grep -q " /mark/$1 " "$log" && return 0; sleep 0.05; done
  fail "the mark $1 never reached nginx's access log"
}
requests_between() { sed -n "\| /mark/$1 |,\| /mark/$2 |p" "$log" | { grep -v " /mark/" || true; }; }
go_live() {
  ln -sfn "$1" "$work/live.new"
  mv -T "$work/live.new" "$work/live"
}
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
start_nginx
install=$work/install
mkdir -p "$install"
patch "$install"
cmp -s "$install/data/world.pack" "$work/r1/downloads/client/data/world.pack" || fail "release 1 was not installed"
for copy in lying whole; do cp -a "$install" "$work/$copy"; done

# --- release 2 with ranges alone --------------------------------------------------
go_live "$work/r2"
mark before-delta
patch "$install"
mark after-delta
cmp -s "$install/data/world.pack" "$work/r2/downloads/client/data/world.pack" || fail "the patched pack differs"
asked=$(requests_between before-delta after-delta)
pack=$(echo "$asked" | grep " /downloads/client/data/world.pack " || true)
[ -n "$pack" ] || fail "the pack was not fetched at all: $asked"
echo "$pack" | grep -v '^206 GET /downloads/client/data/world.pack [0-9]* "bytes=[0-9]*-[0-9]*"$' &&
  fail "the pack was not fetched with bounded ranges alone: $pack"
echo "$asked" | grep -q '^200 GET /downloads/client/data/world.pack.qvnblocks ' || fail "no index fetched: $asked"
fetched=$(echo "$pack" | awk '{ n += $4 } END { print n }')
[ "$fetched" -lt $((size / 4)) ] || fail "$fetched bytes of ranges for a pack of $size bytes"
grep -q "^Fetched [0-9]* bytes for [0-9]* bytes of updated files" <(tr -d '\r' <"$work/err.txt") ||
  fail "no report of the bytes fetched: $(cat "$work/err.txt")"
echo "ranges: $(echo "$pack" | wc -l) requests, $fetched of $size bytes"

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
start_nginx no-ranges
mark before-whole
patch "$work/whole"
mark after-whole
cmp -s "$work/whole/data/world.pack" "$work/r2/downloads/client/data/world.pack" ||
  fail "a server without ranges left a bad pack"
whole=$(requests_between before-whole after-whole | grep " /downloads/client/data/world.pack " || true)
echo "$whole" | grep -q "^200 GET /downloads/client/data/world.pack $size \"-\"$" ||
  fail "without ranges the pack was not fetched whole: $whole"
echo "PASS"
