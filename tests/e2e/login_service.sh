#!/usr/bin/env bash
# qvnctl.exe under Wine (Winsock) against the dev login service running
# natively on loopback: ping, login by password, a refusal, both transports.
#   login_service.sh QVNCTL_EXE QVN_DEVLOGIN DEMO_JSON
set -euo pipefail
qvnctl=$1 devlogin=$2 demo=$3
out=$(mktemp -d)
service=""
cleanup() {
  [ -n "$service" ] && kill "$service" 2>/dev/null || true
  rm -rf "$out"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$devlogin" --port 0 --data "$demo" >"$out/service.txt" &
service=$!
for _ in $(seq 100); do grep -q listening "$out/service.txt" 2>/dev/null && break; sleep 0.05; done
port=$(sed -n 's/^listening 127\.0\.0\.1://p' "$out/service.txt")
[ -n "$port" ] || fail "the dev login service did not start"

# Windows console output ends lines with CR LF.
run() { wine "$qvnctl" "$@" 2>"$out/err.txt" | tr -d '\r'; }

[ "$(run ping 127.0.0.1 "$port")" = online ] || fail "ping: not online"
for switch in "" 1; do
  json=$(echo demo1234 | QVN_WINSOCK_UDP=$switch run login 127.0.0.1 "$port" demo) || fail "login failed: $(cat "$out/err.txt")"
  echo "$json" | grep -q '"token":"[0-9a-f]\{32\}"' || fail "no token in $json"
  echo "$json" | grep -q '"name":"Aurora"' || fail "no server list in $json"
  echo "$json" | grep -q '"name":"Lyra"' || fail "no characters in $json"
  echo "login (QVN_WINSOCK_UDP='$switch'): $json"
done
if echo nope | run login 127.0.0.1 "$port" demo >/dev/null; then fail "a wrong password logged in"; fi
[ "$(tr -d '\r' <"$out/err.txt")" = "Invalid username or password" ] || fail "refusal text: $(cat "$out/err.txt")"

kill "$service"; wait "$service" 2>/dev/null || true; service=""
if [ "$(run ping 127.0.0.1 "$port")" != offline ]; then fail "ping: not offline after the service stopped"; fi
echo "login service from Windows: all checks passed"
