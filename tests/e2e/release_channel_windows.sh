#!/usr/bin/env bash
# The signed release channel from Windows, under Wine, against nginx serving
# deploy/nginx's site on loopback:
#   - qvnctl.exe publish --sign, with a key that openssl locked, writes the
#     manifest the native qvnctl writes, and a signature that openssl verifies;
#   - a key locked by qvnctl.exe keygen is unlocked by openssl and by the
#     native qvnctl, whose release with it openssl and qvnctl verify accept;
#   - launcher.exe, built with the test publisher's key, patches a fresh
#     install from that release through its mirrors, one down and one up: the
#     login screen follows "Game Ready", every file matches, each came from the
#     live mirror (its access log), the release number is kept;
#   - qvnctl.exe verify --url passes the live server and, fetching every
#     file, finds it whole; against the next release it names the server as
#     one release behind;
#   - a tampered manifest shows the launcher's failure dialog and changes no
#     file; qvnctl.exe patch names the reason for it and for a signature by
#     another key, an older release and a missing signature, changing nothing;
#   - launcher.exe installs a release in which a file became a folder.
# Needs a display, xdotool and ImageMagick; run with the Wine environment of
# scripts/wine-env.sh.
#   release_channel_windows.sh LAUNCHER_EXE CLIENT_EXE QVNCTL_EXE QVNCTL FIXTURES_DIR
# LAUNCHER_EXE trusts FIXTURES_DIR/publisher.pub.pem (tests/support/keys/fixtures).
set -euo pipefail
launcher=$1 client=$2 qvnctl_exe=$3 qvnctl=$4 fixtures=$5
QVN_E2E_FAILED_SHOT=${QVN_E2E_FAILED_SHOT:-/tmp/release-channel-e2e-failed.png}
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/release_lib.sh"
trap 'stop_nginx; cleanup' EXIT
# Publish refuses a key that other users may read; git keeps no such mode.
install -m 600 "$fixtures/publisher.pem" "$work/publisher.pem"
key=$work/publisher.pem pub=$fixtures/publisher.pub.pem
printf 'correct horse\n' >"$work/pass.txt"
openssl pkcs8 -topk8 -v2 aes-256-cbc -in "$key" -passout file:"$work/pass.txt" -out "$work/locked.pem"
chmod 600 "$work/locked.pem"

start_nginx "$work/live"
down_url=http://127.0.0.1:$(free_port)

# --- qvnctl.exe publish --sign ---------------------------------------------------
game=$work/game
mkdir -p "$game/data/maps" "$game/data/book"
head -c 300000 /dev/urandom >"$game/data/maps/north.map"
printf 'Welcome\n' >"$game/read me.txt"
# Enough paths that both mirrors come first for some of them.
for i in $(seq 12); do printf 'page %s\n' "$i" >"$game/data/book/page$i.txt"; done
publish_args=(--release 1 --mirror "$down_url" --mirror "$mirror_url")
wine "$qvnctl_exe" publish "$game" "$work/r1" "${publish_args[@]}" --sign "$work/locked.pem" \
  --passphrase-file "$work/pass.txt" >/dev/null 2>"$work/err.txt" ||
  fail "qvnctl.exe publish with openssl's locked key: $(cat "$work/err.txt")"
"$qvnctl" publish "$game" "$work/native" "${publish_args[@]}" --sign "$key" >/dev/null 2>"$work/err.txt" ||
  fail "qvnctl publish: $(cat "$work/err.txt")"
cmp "$work/native/downloads/client/manifest.txt" "$work/r1/downloads/client/manifest.txt" ||
  fail "qvnctl.exe and qvnctl wrote different manifests"
openssl dgst -sha256 -verify "$pub" -signature "$work/r1/downloads/client/manifest.txt.sig" \
  "$work/r1/downloads/client/manifest.txt" >/dev/null || fail "openssl does not verify qvnctl.exe's signature"
diff -r -x 'manifest.txt*' "$work/native/downloads/client" "$work/r1/downloads/client" ||
  fail "qvnctl.exe and qvnctl published different files"
echo "qvnctl.exe publish --sign: passed"

# --- qvnctl.exe keygen ----------------------------------------------------------------
wine "$qvnctl_exe" keygen "$work/made.pem" --passphrase-file "$work/pass.txt" >/dev/null 2>"$work/err.txt" ||
  fail "qvnctl.exe keygen: $(cat "$work/err.txt")"
grep -q 'BEGIN ENCRYPTED PRIVATE KEY' "$work/made.pem" || fail "qvnctl.exe keygen wrote no locked key"
openssl pkey -in "$work/made.pem" -passin file:"$work/pass.txt" -pubout -out "$work/made.openssl.pub.pem" ||
  fail "openssl does not unlock qvnctl.exe's key"
cmp "$work/made.openssl.pub.pem" "$work/made.pub.pem" || fail "qvnctl.exe's public key is not its private key's"
chmod 600 "$work/made.pem"  # Wine's files take the folder's mode
"$qvnctl" publish "$game" "$work/made" --release 1 --sign "$work/made.pem" --passphrase-file "$work/pass.txt" \
  >/dev/null 2>"$work/err.txt" || fail "qvnctl publish with qvnctl.exe's key: $(cat "$work/err.txt")"
openssl dgst -sha256 -verify "$work/made.pub.pem" -signature "$work/made/downloads/client/manifest.txt.sig" \
  "$work/made/downloads/client/manifest.txt" >/dev/null || fail "openssl refuses the signature by qvnctl.exe's key"
"$qvnctl" verify "$work/made" --public-key "$work/made.pub.pem" >/dev/null 2>"$work/err.txt" ||
  fail "qvnctl verify refuses the release signed by qvnctl.exe's key: $(cat "$work/err.txt")"
echo "qvnctl.exe keygen: passed"

# --- launcher.exe patches from the live mirror ---------------------------------------
go_live "$work/r1"
# install DIR: a fresh install of the launcher and test client, updating from nginx.
install() {
  install_game "$1"
  printf 'update_url\t%s\n' "$url" >"$1/data/general.cfg"
}
first=$work/first
install "$first"
mark before-first
start "$first"
find_window login_shown  # the login screen follows "Game Ready"
click 20 480  # Exit
wait_exit "$pid" || fail "the launcher did not end after Exit"
mark after-first
same_files "$first" "$work/r1"
[ "$(kept_release "$first")" = 1 ] || fail "release 1 is not kept: $(cat "$first/data/update_release.txt" 2>&1)"
served_by_live_mirror before-first after-first "$work/r1"
echo "launcher.exe from the mirrors: passed"

# --- manifests to refuse ------------------------------------------------------------
# Release 2 changes the map and adds a file; each spoilt copy of it must leave
# an install of release 1 as it was.
head -c 300000 /dev/urandom >"$game/data/maps/north.map"
printf 'new in release 2\n' >"$game/data/notes.txt"
cp -al "$work/r1" "$work/r2"
"$qvnctl" publish "$game" "$work/r2" --release 2 --sign "$key" >/dev/null 2>"$work/err.txt" ||
  fail "publishing release 2: $(cat "$work/err.txt")"

# --- qvnctl.exe verify --url ------------------------------------------------------
# The live server serves release 1 whole, every byte fetched; against release 2
# it is one release behind.
wine "$qvnctl_exe" verify "$work/r1" --public-key "$pub" --url "$url" --deep >"$work/out.txt" 2>"$work/err.txt" ||
  fail "qvnctl.exe verify of the live release 1: $(cat "$work/out.txt" "$work/err.txt")"
status=0
wine "$qvnctl_exe" verify "$work/r2" --public-key "$pub" --url "$url" >"$work/out.txt" 2>"$work/err.txt" || status=$?
[ "$status" = 1 ] || fail "qvnctl.exe verify of release 2 against a server of release 1 exited $status"
grep -q "^$url/downloads/client/manifest.txt: differs from the published one (it is release 1)" "$work/out.txt" ||
  fail "qvnctl.exe verify did not tell a server one release behind: $(cat "$work/out.txt" "$work/err.txt")"
echo "qvnctl.exe verify --url: passed"
bad_tree() { cp -a "$work/r2" "$work/$1"; echo "$work/$1/downloads/client"; }
# The tampered release is whole and self-consistent but for its signature: a
# file of the attacker's in place of one the publisher signed, and its true
# hash and size in the manifest. A launcher that skipped the check would
# patch from it without a fault.
t=$(bad_tree tampered)
mkdir "$work/attacker"
printf 'a file the publisher never signed\n' >"$work/attacker/read me.txt"
cp "$work/attacker/read me.txt" "$t/read me.txt.new"
mv "$t/read me.txt.new" "$t/read me.txt"
python3 - "$t/manifest.txt" "$("$qvnctl" manifest "$work/attacker")" <<'PY'
import sys
manifest, forged = sys.argv[1], sys.argv[2]
path = forged.split("\t")[1]
lines = open(manifest, "rb").read().decode().split("\n")
hits = [i for i, line in enumerate(lines) if line.split("\t")[1:2] == [path]]
assert len(hits) == 1 and lines[hits[0]] != forged, lines
lines[hits[0]] = forged
open(manifest, "wb").write("\n".join(lines).encode())
PY
t=$(bad_tree otherkey)
openssl ecparam -name prime256v1 -genkey -noout -out "$work/other.pem" 2>/dev/null
openssl dgst -sha256 -sign "$work/other.pem" -out "$t/manifest.txt.sig" "$t/manifest.txt"
t=$(bad_tree unsigned)
rm "$t/manifest.txt.sig"
# An install that accepted release 2, for the rollback case.
go_live "$work/r2"
accepted2=$work/accepted2
cp -a "$first" "$accepted2"
wine "$qvnctl_exe" patch "$accepted2" --url "$url" --public-key "$pub" >/dev/null 2>"$work/err.txt" ||
  fail "qvnctl.exe accepting release 2: $(cat "$work/err.txt")"
[ "$(kept_release "$accepted2")" = 2 ] || fail "qvnctl.exe did not keep release 2"
same_files "$accepted2" "$work/r2"

# unchanged NAME INSTALL BEFORE: the run left INSTALL as BEFORE was and asked
# nginx for no game file.
unchanged() {
  diff -r "$3" "$2" >/dev/null || fail "$1: the install changed: $(diff -r "$3" "$2" 2>&1 | head -5)"
  local files
  files=$( { requests_between "before-$1" "after-$1"; requests_between "before-$1" "after-$1" "$mirror_log"; } |
    { grep -v ' /downloads/client/manifest\.txt\(\.sig\)\? ' || true; })
  [ -z "$files" ] || fail "$1: fetched game files: $files"
}
# spoilt INSTALL NAME: a copy of INSTALL without its saved manifest, and a copy of that.
spoilt() {
  cp -a "$1" "$work/install-$2"
  rm "$work/install-$2/data/manifest.txt"
  cp -a "$work/install-$2" "$work/install-$2.before"
}

# launcher.exe: the failure dialog, nothing changed.
spoilt "$first" launcher-tampered
inst=$work/install-launcher-tampered
go_live "$work/tampered"
mark before-launcher-tampered
start "$inst"
skin_or_login() { skin_shown || login_shown; }
find_window skin_or_login
# The dialog's panel (#191423) over the skin's middle; the login screen would
# mean the run ended "Game Ready".
dialog_or_login() { is 175 190 25,20,35 || login_shown; }
until_shot 20 dialog_or_login && ! login_shown || fail "no failure dialog for a tampered manifest"
keep_shot release-tampered
click 500 325  # OK
wait_exit "$pid" || fail "the launcher did not end after the failure dialog"
mark after-launcher-tampered
# The launcher saves its settings as it ends: the game files are what counts.
rm -f "$inst/data/general.cfg" "$inst.before/data/general.cfg"
rm -rf "$inst/logs" "$inst.before/logs"
unchanged launcher-tampered "$inst" "$inst.before"
echo "launcher.exe and a tampered manifest: passed"

# qvnctl.exe: each refusal with its reason, nothing changed.
while IFS='|' read -r name from tree reason; do
  spoilt "$from" "$name"
  inst=$work/install-$name
  go_live "$work/$tree"
  mark "before-$name"
  status=0
  wine "$qvnctl_exe" patch "$inst" --url "$url" --public-key "$pub" </dev/null >"$work/out.txt" 2>"$work/err.txt" || status=$?
  mark "after-$name"
  [ "$status" = 1 ] || fail "$name: exit status $status, not 1: $(cat "$work/out.txt" "$work/err.txt")"
  grep -qF "cannot be trusted ($reason" "$work/err.txt" && grep -qF '[E:7]' "$work/err.txt" ||
    fail "$name: the message does not say '$reason': $(cat "$work/err.txt")"
  unchanged "$name" "$inst" "$inst.before"
done <<EOF2
tampered|$first|tampered|manifest signature: signature does not verify
otherkey|$first|otherkey|manifest signature: signature does not verify
rollback|$accepted2|r1|signed manifest is release 1, older than release 2 already accepted
unsigned|$first|unsigned|manifest signature is missing (server returned 404)
EOF2
echo "qvnctl.exe and refused manifests: passed"

# launcher.exe: a file that becomes a folder between releases installs over
# what the last release left in its way.
rm "$game/read me.txt"
mkdir "$game/read me.txt"
printf 'Welcome, in a folder now\n' >"$game/read me.txt/first.txt"
cp -al "$work/r2" "$work/r3"
"$qvnctl" publish "$game" "$work/r3" --release 3 --sign "$key" >/dev/null 2>"$work/err.txt" ||
  fail "publishing release 3: $(cat "$work/err.txt")"
go_live "$work/r3"
start "$first"
find_window login_shown
click 20 480  # Exit
wait_exit "$pid" || fail "the launcher did not end after Exit"
[ "$(cat "$first/read me.txt/first.txt" 2>&1)" = 'Welcome, in a folder now' ] ||
  fail "the file that became a folder did not install: $(ls -la "$first/read me.txt" 2>&1)"
[ "$(kept_release "$first")" = 3 ] || fail "release 3 is not kept"
echo "launcher.exe and a file that became a folder: passed"
echo "release channel from Windows: all checks passed"
