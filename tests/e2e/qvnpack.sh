#!/usr/bin/env bash
# qvnpack.exe under Wine against the native qvnpack: packs made by either,
# plain and scrambled, list and extract the same through the other, names
# outside ASCII included; a scrambled pack without -key fails on standard
# error with status 1.
#   qvnpack.sh QVNPACK_EXE QVNPACK
set -euo pipefail
exe=$1 native=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
win() { wine "$exe" "$@" | tr -d '\r'; }

src=$work/src
mkdir -p "$src/Music" "$src/data/maps"
head -c 300000 /dev/urandom >"$src/Music/Theme.mp3"
seq 1 30000 >"$src/data/maps/north.map"
printf 'bonjour\n' >"$src/café.txt"
: >"$src/empty.bin"

for key in "" -key; do
  label=${key:-plain}
  win create "$src" -o "$work/win$key.pack" $key || fail "qvnpack.exe create $label"
  "$native" create "$src" -o "$work/native$key.pack" $key || fail "qvnpack create $label"
  [ "$(win list "$work/native$key.pack" $key)" = "$("$native" list "$work/win$key.pack" $key)" ] ||
    fail "$label: the two lists differ"
  win extract "$work/native$key.pack" -o "$work/win-out$key" $key || fail "qvnpack.exe extract $label"
  "$native" extract "$work/win$key.pack" -o "$work/native-out$key" $key || fail "qvnpack extract $label"
  diff -r "$src" "$work/win-out$key" >/dev/null || fail "$label: qvnpack.exe extracted other files"
  diff -r "$src" "$work/native-out$key" >/dev/null || fail "$label: qvnpack extracted other files"
done

status=0
wine "$exe" list "$work/native-key.pack" >"$work/out.txt" 2>"$work/err.txt" || status=$?
[ "$status" = 1 ] || fail "a scrambled pack without -key: status $status"
[ ! -s "$work/out.txt" ] || fail "a scrambled pack without -key: standard output not empty"
grep -q "encrypted QVN pack file: use OpenWithKey or qvnpack -key to read" "$work/err.txt" ||
  fail "a scrambled pack without -key: $(cat "$work/err.txt")"
echo "qvnpack.exe and qvnpack agree"
