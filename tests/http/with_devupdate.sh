#!/usr/bin/env bash
# Runs a command beside a native dev update server, for the Windows HTTP
# tests under Wine: with_devupdate.sh SERVER [server options...] -- COMMAND...
# The server serves a fresh folder on a free loopback port; the command gets
# QVN_DEVUPDATE_URL (http://127.0.0.1:PORT) and QVN_DEVUPDATE_ROOT (the
# folder, which it fills). The server is stopped and the folder removed on
# every way out.
set -euo pipefail
server=$1
shift
args=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do args+=("$1"); shift; done
[ "${1:-}" = -- ] || { echo "with_devupdate.sh: missing -- COMMAND" >&2; exit 2; }
shift
if [ ! -x "$server" ]; then
  echo "with_devupdate.sh: no native server at $server (build the linux preset first," \
       "or set QVN_NATIVE_DEVUPDATE)" >&2
  exit 2
fi

root=$(mktemp -d)
out=$root.out
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$root" "$out"
}
trap cleanup EXIT

"$server" --root "$root" --port 0 "${args[@]}" >"$out" &
pid=$!
for _ in $(seq 100); do
  grep -q '^listening ' "$out" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || { echo "with_devupdate.sh: the server ended" >&2; exit 2; }
  sleep 0.05
done
address=$(sed -n 's/^listening //p' "$out")
[ -n "$address" ] || { echo "with_devupdate.sh: the server did not start" >&2; exit 2; }

export QVN_DEVUPDATE_URL=http://$address QVN_DEVUPDATE_ROOT=$root
"$@"
