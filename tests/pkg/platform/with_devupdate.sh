#!/usr/bin/env bash
# Runs a command beside a native dev update server, for the Windows HTTP
# tests under Wine: with_devupdate.sh SERVER [server options...] -- COMMAND...
# Two servers serve a fresh folder on free loopback ports, one over HTTP and
# one over HTTPS with a self-signed certificate; the command gets
# QVN_DEVUPDATE_URL (http://127.0.0.1:PORT), QVN_DEVUPDATE_TLS_URL
# (https://127.0.0.1:PORT) and QVN_DEVUPDATE_ROOT (the folder, which it
# fills). The servers are stopped and the folder removed on every way out.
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
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$root" "$root".out*
}
trap cleanup EXIT

# Starts a server on the folder (with any further options) and sets
# "address" to where it listens, empty when it did not start.
start() {
  local out=$root.out${#pids[@]}
  "$server" --root "$root" --port 0 "${args[@]}" "$@" >"$out" &
  pids+=($!)
  for _ in $(seq 100); do
    grep -q '^listening ' "$out" 2>/dev/null && break
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.05
  done
  address=$(sed -n 's/^listening //p' "$out")
  [ -n "$address" ] || { echo "with_devupdate.sh: the server did not start" >&2; exit 2; }
}
start --tls
tls_address=$address
start

export QVN_DEVUPDATE_URL=http://$address QVN_DEVUPDATE_TLS_URL=https://$tls_address QVN_DEVUPDATE_ROOT=$root
"$@"
