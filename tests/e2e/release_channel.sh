#!/usr/bin/env bash
# The signed release channel end to end: qvnctl publish writes signed
# releases, nginx serves them with deploy/nginx's configuration, and qvnctl
# patch --public-key brings installs up to date, refusing a manifest that was
# tampered with, signed by another key, older than the release accepted, or
# unsigned, without touching a file. The live release is switched as an
# operator switches it: a symbolic link swapped with ln -sfn and mv -T.
#   release_channel.sh QVNCTL FIXTURES_DIR
# FIXTURES_DIR holds publisher.pem and publisher.pub.pem (tests/support/keys/fixtures).
set -euo pipefail
qvnctl=$1 fixtures=$2
work=$(mktemp -d)
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$(dirname "$0")/release_lib.sh"
cleanup() {
  stop_nginx
  rm -rf "$work"
}
trap cleanup EXIT
# Publish refuses a key that other users may read; git keeps no such mode.
install -m 600 "$fixtures/publisher.pem" "$work/publisher.pem"
key=$work/publisher.pem pub=$fixtures/publisher.pub.pem

# --- release 1 -----------------------------------------------------------------
game=$work/game
mkdir -p "$game/data/maps"
head -c 300000 /dev/urandom >"$game/data/maps/north.map"
head -c 5000 /dev/urandom >"$game/client.exe"
printf 'Welcome\n' >"$game/read me.txt"
"$qvnctl" publish "$game" "$work/r1" --release 1 --sign "$key" >/dev/null 2>"$work/err.txt" ||
  fail "publishing release 1: $(cat "$work/err.txt")"
go_live "$work/r1"
start_nginx "$work/live"

# patch INSTALL: qvnctl patch against nginx; stdout in $work/out.txt, stderr in $work/err.txt, status in $status.
patch() {
  status=0
  "$qvnctl" patch "$1" --url "$url" --public-key "$pub" >"$work/out.txt" 2>"$work/err.txt" || status=$?
}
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
# but the manifest, nothing changed, and the refusal told as one (exit status
# 3 and the reason), never as an offline server or an update that went well.
saved=$work/saved
cp -a "$first" "$saved"
go_live "$work/tampered"
mark before-saved
patch "$saved"
mark after-saved
refused="Update refused: the file list's signature does not verify"
[ "$status" = 3 ] && [ "$(cat "$work/out.txt")" = "$refused" ] || fail "saved copy: status $status: $(cat "$work/out.txt" "$work/err.txt")"
grep -qF "qvnctl patch: $refused" "$work/err.txt" || fail "the refusal's reason is not on standard error: $(cat "$work/err.txt")"
if grep -q 'offline' "$work/err.txt"; then fail "a refusal was told as an offline server: $(cat "$work/err.txt")"; fi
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
# Release 3 names two mirrors: one down (a loopback port nobody listens on)
# and one up (the second server of the same site, serving the same tree).
# Every file comes from the live mirror, whichever mirror its path picks
# first; the update URL serves the manifest and its signature alone.
down_url=http://127.0.0.1:$(free_port)
printf 'new in release 3\n' >"$game/data/notes.txt"
head -c 70000 /dev/urandom >"$game/data/maps/south.map"
# Enough paths that both mirrors come first for some of them.
mkdir -p "$game/data/book"
for i in $(seq 12); do printf 'page %s\n' "$i" >"$game/data/book/page$i.txt"; done
head -c 8000000 /dev/urandom >"$game/data/big.pak"
cp -al "$work/r2" "$work/r3"
"$qvnctl" publish "$game" "$work/r3" --release 3 --sign "$key" --mirror "$down_url" --mirror "$mirror_url/" \
  >/dev/null 2>"$work/err.txt" || fail "publishing release 3: $(cat "$work/err.txt")"
grep -qP "^#mirror\t$down_url\$" "$work/r3/downloads/client/manifest.txt" || fail "release 3 names no down mirror"
go_live "$work/r3"
mirrored=$work/mirrored
mkdir -p "$mirrored"
mark before-mirrors
patch "$mirrored"
mark after-mirrors
[ "$status" = 0 ] && [ "$(cat "$work/out.txt")" = "Game Ready" ] || fail "release 3 from mirrors: $(cat "$work/err.txt")"
same_files "$mirrored" "$work/r3"
[ "$(kept_release "$mirrored")" = 3 ] || fail "release 3 is not kept: $(cat "$mirrored/data/update_release.txt" 2>&1)"
served_by_live_mirror before-mirrors after-mirrors "$work/r3"
mirror=$(requests_between before-mirrors after-mirrors "$mirror_log")
if echo "$mirror" | grep -v '^200 ' | grep -q .; then fail "the live mirror refused a request: $mirror"; fi

# --- a block delta with its mirror down -----------------------------------------
# Release 4 changes 8 bytes of an 8 MB file and adds the launcher, and names
# one mirror that fails every request (a folder the site does not have: 404,
# in the mirror's access log). The file is patched from its index and ranges
# from the update URL instead of coming whole, and the failed mirror is asked
# once in the whole run: the launcher, fetched after the game files, no longer
# tries it.
printf 'CHANGED!' | dd of="$game/data/big.pak" bs=1 seek=4000000 conv=notrunc 2>/dev/null
printf 'launcher 4\n' >"$game/launcher.exe"
cp -al "$work/r3" "$work/r4"
"$qvnctl" publish "$game" "$work/r4" --release 4 --sign "$key" --mirror "$mirror_url/gone" \
  >/dev/null 2>"$work/err.txt" || fail "publishing release 4: $(cat "$work/err.txt")"
[ -f "$work/r4/downloads/client/data/big.pak.qvnblocks" ] || fail "release 4 has no block index for big.pak"
go_live "$work/r4"
mark before-delta
patch "$mirrored"
mark after-delta
[ "$status" = 0 ] && [ "$(cat "$work/out.txt")" = "Launcher updated - restart required" ] ||
  fail "release 4 with its mirror down: $(cat "$work/out.txt") $(cat "$work/err.txt")"
cmp -s "$mirrored/data/big.pak" "$game/data/big.pak" || fail "the patched big.pak differs"
cmp -s "$mirrored/launcher.exe.update" "$game/launcher.exe" || fail "the launcher update differs"
asked=$(requests_between before-delta after-delta)
big=$(echo "$asked" | grep " /downloads/client/data/big\.pak\(\.qvnblocks\)\? " || true)
if echo "$big" | grep -q "^200 GET /downloads/client/data/big.pak "; then fail "big.pak came whole: $big"; fi
echo "$big" | grep -q '^206 GET /downloads/client/data/big.pak ' || fail "big.pak was not patched from ranges: $asked"
fetched=$(echo "$big" | awk '{ n += $4 } END { print n }')
[ "$fetched" -lt 2000000 ] || fail "$fetched bytes fetched for 8 changed bytes of big.pak"
echo "delta with its mirror down: $fetched bytes fetched for an 8000000-byte file"
gone=$(requests_between before-delta after-delta "$mirror_log" | { grep " /gone/" || true; })
[ "$(echo "$gone" | grep -c .)" = 1 ] || fail "the failed mirror was asked more than once: $gone"
echo "$gone" | grep -q "^404 GET /gone/downloads/client/data/big.pak.qvnblocks " || fail "unexpected mirror request: $gone"

echo "release channel through nginx: all checks passed"
