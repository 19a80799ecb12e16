#!/usr/bin/env bash
# A full disk told before the first byte is fetched: qvnctl patch (natively,
# or qvnctl.exe under Wine with the small disk as drive Q:) into an install
# folder on an 8 MB tmpfs, against a release of 10 MB, stops at once with both
# figures and the volume's name, and the dev update server saw the manifest
# asked for and no game file. The same release cut to what fits then patches.
# Mounting the tmpfs needs root.
#   diskfull.sh QVNCTL QVN_DEVUPDATE [wine]
set -euo pipefail
qvnctl=$1 devupdate=$2 runner=${3:-}
work=$(mktemp -d)
disk=$work/disk server="" drive=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  [ -n "$drive" ] && rm -f "$drive"
  mountpoint -q "$disk" && umount "$disk"
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$disk" "$work/published/data"
mount -t tmpfs -o size=8m tmpfs "$disk" || fail "cannot mount a tmpfs (root is needed)"
mkdir "$disk/install"
head -c 6291456 /dev/urandom >"$work/published/data/world.pack"
head -c 4194304 /dev/urandom >"$work/published/data/music.pack"

serve() {
  "$devupdate" --root "$work/published" --port 0 --make-manifest >"$work/server.txt" &
  server=$!
  for _ in $(seq 100); do grep -q listening "$work/server.txt" 2>/dev/null && break; sleep 0.05; done
  port=$(sed -n 's/^listening 127\.0\.0\.1://p' "$work/server.txt")
  [ -n "$port" ] || fail "the dev update server did not start"
}
stop() { kill "$server"; wait "$server" 2>/dev/null || true; server=""; }

if [ -n "$runner" ]; then
  # Wine names a volume by its drive: the tmpfs becomes Q:.
  drive=$WINEPREFIX/dosdevices/q:
  rm -f "$drive"
  ln -s "$disk" "$drive"
  install='Q:\install' volume='Q:'
else
  install=$disk/install volume=$disk
fi
patch() { $runner "$qvnctl" patch "$install" --url "http://127.0.0.1:$port" 2>"$work/err.txt" | tr -d '\r'; }

serve
free=$(df -B1 --output=avail "$disk" | tail -1)
[ "$free" -lt 10485760 ] || fail "the tmpfs has $free bytes free, room for the whole release"
status=0
out=$(patch) || status=$?
[ "$status" = 1 ] || fail "a release larger than the disk: exit $status, output '$out'"
# The free figure rounded down to a tenth of a MB, as the message gives it.
shown=$(awk -v b="$free" 'BEGIN { t = int(b * 10 / 1048576); printf "%d.%d MB", t / 10, t % 10 }')
want="Not enough free disk space: 10.0 MB needed, $shown free on $volume."
tr -d '\r' <"$work/err.txt" | grep -qxF "$want" || fail "message: $(cat "$work/err.txt"), wanted '$want'"
grep -q 'Downloading' "$work/err.txt" && fail "the refused run began to download: $(cat "$work/err.txt")"
stats=$(curl -s "http://127.0.0.1:$port/_stats")
echo "$stats" | grep -q '"manifest.txt":1' || fail "the run did not ask for the manifest: $stats"
echo "$stats" | grep -q 'pack' && fail "a game file was fetched: $stats"
[ -z "$(ls -A "$disk/install")" ] || fail "the refused run wrote into the install folder: $(ls -A "$disk/install")"
stop

# What fits is patched.
rm "$work/published/data/music.pack"
serve
[ "$(patch)" = "Game Ready" ] || fail "a release that fits: $(cat "$work/err.txt")"
cmp -s "$work/published/data/world.pack" "$disk/install/data/world.pack" || fail "world.pack differs"
stop
echo "refused 10.0 MB on a disk with $shown free, then patched 6 MB"
