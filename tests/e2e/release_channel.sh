#!/usr/bin/env bash
# The signed release channel end to end: qvnctl publish writes signed
# releases, nginx serves them with deploy/nginx's configuration, and qvnctl
# patch --public-key brings installs up to date, refusing a manifest that was
# tampered with, signed by another key, older than the release accepted, or
# unsigned, without touching a file. The live release is switched as an
# operator switches it: a symbolic link swapped with ln -sfn and mv -T.
#   release_channel.sh QVNCTL FIXTURES_DIR
# FIXTURES_DIR holds publisher.pem and publisher.pub.pem (tests/sign/fixtures).
set -euo pipefail
qvnctl=$1 fixtures=$2
deploy=$(cd "$(dirname "$0")/../../deploy/nginx" && pwd)
work=$(mktemp -d)
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
key=$fixtures/publisher.pem pub=$fixtures/publisher.pub.pem
# Debian installs nginx under /usr/sbin, which a user's PATH may leave out.
nginx=$(command -v nginx || echo /usr/sbin/nginx)

# --- nginx on a free loopback port, with the committed site -----------------
srv=$work/nginx log=$work/nginx/access.log
mkdir -p "$srv"
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
start_nginx() {
  local port
  for _ in 1 2 3 4 5; do
    port=$(free_port)
    cp "$deploy/standalone.conf" "$deploy/update-server.conf" "$srv/"
    # As root the workers would otherwise drop to a user who cannot read $work.
    [ "$(id -u)" -ne 0 ] || sed -i '1i user root;' "$srv/standalone.conf"
    sed -i -e "s|^\( *\)listen 80;|\1listen 127.0.0.1:$port;|" -e "s|^\( *\)root .*;|\1root $work/live;|" \
      "$srv/update-server.conf"
    grep -q "listen 127.0.0.1:$port;" "$srv/update-server.conf" && grep -q "root $work/live;" "$srv/update-server.conf" ||
      fail "deploy/nginx/update-server.conf has no 'listen 80;' or 'root ...;' line to fill in"
    : >"$srv/error.log"
    "$nginx" -p "$srv" -e "$srv/error.log" -c "$srv/standalone.conf" &
    nginx_pid=$!
    url=http://127.0.0.1:$port
    # A safety limit for a busy machine, not a measure.
    for _ in $(seq 600); do
      curl -s -o /dev/null "$url/started" && return 0
      kill -0 "$nginx_pid" 2>/dev/null || break
      sleep 0.05
    done
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=""
    # Another program took the port in between: try another.
    grep -q "Address already in use" "$srv/error.log" || break
  done
  fail "nginx did not start: $(cat "$srv/error.log")"
}

# mark NAME: a request nginx logs after every request made before it (one
# worker); the access log's lines between two marks are what a run asked for.
mark() {
  curl -s -o /dev/null "$url/mark/$1"
  for _ in $(seq 600); do grep -q " /mark/$1 " "$log" && return 0; sleep 0.05; done
  fail "the mark $1 never reached nginx's access log"
}
requests_between() { sed -n "\| /mark/$1 |,\| /mark/$2 |p" "$log" | { grep -v " /mark/" || true; }; }

# go_live TREE: the atomic switch of the release nginx serves.
go_live() {
  ln -sfn "$1" "$work/live.new"
  mv -T "$work/live.new" "$work/live"
}

# --- release 1 -----------------------------------------------------------------
game=$work/game
mkdir -p "$game/data/maps"
head -c 300000 /dev/urandom >"$game/data/maps/north.map"
head -c 5000 /dev/urandom >"$game/client.exe"
printf 'Welcome\n' >"$game/read me.txt"
"$qvnctl" publish "$game" "$work/r1" --release 1 --sign "$key" >/dev/null 2>"$work/err.txt" ||
  fail "publishing release 1: $(cat "$work/err.txt")"
go_live "$work/r1"
start_nginx

# patch INSTALL: qvnctl patch against nginx; stdout in $work/out.txt, stderr in $work/err.txt, status in $status.
patch() {
  status=0
  "$qvnctl" patch "$1" --url "$url" --public-key "$pub" >"$work/out.txt" 2>"$work/err.txt" || status=$?
}
# same_files INSTALL TREE: every file of the published TREE, byte for byte.
same_files() {
  local f
  while read -r f; do
    cmp -s "$2/downloads/client/$f" "$1/$f" || fail "$f of $1 differs from $2"
  done < <(cd "$2/downloads/client" && find . -type f ! -name 'manifest.txt*')
}
kept_release() { sed -n 's/^release\t//p' "$1/data/update_release.txt" 2>/dev/null; }

first=$work/first
mkdir -p "$first"
mark before-first
patch "$first"
mark after-first
[ "$status" = 0 ] && [ "$(cat "$work/out.txt")" = "Game Ready" ] || fail "first run: $(cat "$work/err.txt")"
same_files "$first" "$work/r1"
[ "$(kept_release "$first")" = 1 ] || fail "release 1 is not kept: $(cat "$first/data/update_release.txt" 2>&1)"
asked=$(requests_between before-first after-first)
for r in manifest.txt manifest.txt.sig data/maps/north.map client.exe "read%20me.txt"; do
  echo "$asked" | grep -q "^200 GET /downloads/client/$r " || fail "no 200 for $r in the access log: $asked"
done

# --- what nginx tells caches and resuming downloads ------------------------------
headers() { curl -s -D - -o /dev/null "$@" | tr -d '\r'; }
for f in manifest.txt manifest.txt.sig; do
  h=$(headers "$url/downloads/client/$f")
  echo "$h" | grep -qi '^Cache-Control:.*no-store' && echo "$h" | grep -qi '^Cache-Control:.*no-cache' ||
    fail "$f may be cached: $h"
  if echo "$h" | grep -qi '^ETag:'; then fail "$f carries an ETag: $h"; fi
  # A cache revalidating a stale copy gets the whole current file, never a 304.
  since=$(echo "$h" | sed -n 's/^Last-Modified: //Ip')
  [ "$(curl -s -o /dev/null -w '%{http_code}' -H "If-Modified-Since: $since" "$url/downloads/client/$f")" = 200 ] ||
    fail "$f answers a conditional request with no body"
  [ "$(curl -s -o /dev/null -w '%{http_code}' -H 'Range: bytes=0-9' "$url/downloads/client/$f")" = 200 ] ||
    fail "$f is served in pieces"
done
h=$(headers -H 'Range: bytes=1000-1999' "$url/downloads/client/data/maps/north.map")
echo "$h" | grep -q '^HTTP/1.1 206' && echo "$h" | grep -qi '^Content-Range: bytes 1000-1999/300000' ||
  fail "a file does not answer a range: $h"
for f in manifest.txt "read%20me.txt" data/maps/north.map; do
  headers "$url/downloads/client/$f" | grep -qi '^Content-Type: application/octet-stream$' ||
    fail "$f is not sent as plain bytes: $(headers "$url/downloads/client/$f")"
done
echo "$h" | grep -qi '^Cache-Control:.*max-age=' || fail "a file may not be cached: $h"
curl -s -H 'Range: bytes=1000-1999' "$url/downloads/client/data/maps/north.map" >"$work/piece"
dd if="$game/data/maps/north.map" of="$work/expected" bs=1000 skip=1 count=1 2>/dev/null
cmp -s "$work/expected" "$work/piece" || fail "the range's bytes differ"
for d in /downloads/client/ /downloads/client/data/ /downloads/client/data /; do
  code=$(curl -s -o /dev/null -w '%{http_code}' "$url$d")
  [ "$code" = 404 ] || fail "$d answers $code, not 404"
done

# --- release 2, and the manifests a patch run must refuse -----------------------
# Hard links keep release 1 whole (publish replaces files by rename) and carry
# its manifest, so that publish refuses a release number not above it.
head -c 300000 /dev/urandom >"$game/data/maps/north.map"
printf 'new in release 2\n' >"$game/data/notes.txt"
cp -al "$work/r1" "$work/r2"
"$qvnctl" publish "$game" "$work/r2" --release 2 --sign "$key" >/dev/null 2>"$work/err.txt" ||
  fail "publishing release 2: $(cat "$work/err.txt")"
if cmp -s "$work/r1/downloads/client/data/maps/north.map" "$work/r2/downloads/client/data/maps/north.map"; then
  fail "release 2 changed release 1's map"
fi

# bad_tree NAME: a copy of release 2 to spoil.
bad_tree() { cp -a "$work/r2" "$work/$1"; echo "$work/$1/downloads/client"; }
t=$(bad_tree tampered)
python3 - "$t/manifest.txt" <<'EOF'
import sys
p = sys.argv[1]
b = bytearray(open(p, "rb").read())
b[len(b) // 2] ^= 1
open(p, "wb").write(b)
EOF
t=$(bad_tree otherkey)
openssl ecparam -name prime256v1 -genkey -noout -out "$work/other.pem" 2>/dev/null
openssl dgst -sha256 -sign "$work/other.pem" -out "$t/manifest.txt.sig" "$t/manifest.txt"
t=$(bad_tree unsigned)
rm "$t/manifest.txt.sig"

# An install that accepted release 2, for the rollback case.
accepted2=$work/accepted2
cp -a "$first" "$accepted2"
go_live "$work/r2"
patch "$accepted2"
[ "$status" = 0 ] && [ "$(kept_release "$accepted2")" = 2 ] || fail "accepting release 2: $(cat "$work/err.txt")"

# refuse NAME INSTALL TREE REASON: with TREE live, a run on a copy of INSTALL
# without its saved manifest fails with REASON and leaves every file as it was,
# asking nginx for the manifest and its signature only.
refuse() {
  local name=$1 inst=$work/install-$1 reason=$4
  cp -a "$2" "$inst"
  rm "$inst/data/manifest.txt"
  cp -a "$inst" "$inst.before"
  go_live "$3"
  mark "before-$name"
  patch "$inst"
  mark "after-$name"
  [ "$status" = 1 ] || fail "$name: exit status $status, not 1: $(cat "$work/out.txt" "$work/err.txt")"
  [ ! -s "$work/out.txt" ] || fail "$name: printed $(cat "$work/out.txt")"
  grep -qF "cannot be trusted ($reason" "$work/err.txt" && grep -qF '[E:7]' "$work/err.txt" ||
    fail "$name: the message does not say '$reason': $(cat "$work/err.txt")"
  diff -r "$inst.before" "$inst" >/dev/null || fail "$name: the install changed: $(diff -r "$inst.before" "$inst" 2>&1 | head -5)"
  local files
  files=$(requests_between "before-$name" "after-$name" | { grep -v ' /downloads/client/manifest\.txt\(\.sig\)\? ' || true; })
  [ -z "$files" ] || fail "$name: fetched game files: $files"
}
refuse tampered "$first" "$work/tampered" "manifest signature: signature does not verify"
refuse otherkey "$first" "$work/otherkey" "manifest signature: signature does not verify"
refuse rollback "$accepted2" "$work/r1" "signed manifest is release 1, older than release 2 already accepted"
refuse unsigned "$first" "$work/unsigned" "manifest signature is missing (server returned 404)"
[ "$(kept_release "$work/install-rollback")" = 2 ] || fail "the rollback run lowered the release kept"

# With its saved manifest an install starts from that copy: nothing fetched
# but the manifest, nothing changed.
saved=$work/saved
cp -a "$first" "$saved"
go_live "$work/tampered"
mark before-saved
patch "$saved"
mark after-saved
[ "$status" = 0 ] && [ "$(cat "$work/out.txt")" = "Game Ready" ] || fail "saved copy: $(cat "$work/err.txt")"
grep -q 'Using cached manifest (offline)' "$work/err.txt" || fail "the saved copy did not stand in: $(cat "$work/err.txt")"
same_files "$saved" "$work/r1"
cmp -s "$first/data/manifest.txt" "$saved/data/manifest.txt" || fail "the refused manifest replaced the saved copy"
[ "$(kept_release "$saved")" = 1 ] || fail "the saved-copy run changed the release kept"
[ ! -e "$saved/data/notes.txt" ] || fail "the saved-copy run wrote a file of release 2"
files=$(requests_between before-saved after-saved | { grep -v ' /downloads/client/manifest\.txt\(\.sig\)\? ' || true; })
[ -z "$files" ] || fail "the saved-copy run fetched game files: $files"

# --- release 2 properly signed ------------------------------------------------
go_live "$work/r2"
mark before-second
patch "$first"
mark after-second
[ "$status" = 0 ] && [ "$(cat "$work/out.txt")" = "Game Ready" ] || fail "release 2: $(cat "$work/err.txt")"
same_files "$first" "$work/r2"
[ "$(kept_release "$first")" = 2 ] || fail "release 2 is not kept"
asked=$(requests_between before-second after-second)
for r in data/maps/north.map data/notes.txt; do
  echo "$asked" | grep -q "^200 GET /downloads/client/$r " || fail "release 2 did not fetch $r: $asked"
done
if echo "$asked" | grep -q -e ' /downloads/client/client\.exe ' -e ' /downloads/client/read%20me\.txt '; then
  fail "release 2 fetched an unchanged file again: $asked"
fi

# --- files from mirrors ---------------------------------------------------------
# Reserved for the mirrors' file downloads: publish a release with --mirror
# naming a second nginx serving the same tree, make the update URL fail for a
# file, and check the file arrives from the mirror (its access log) unchanged.

echo "release channel through nginx: all checks passed"
