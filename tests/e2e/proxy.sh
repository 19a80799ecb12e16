#!/usr/bin/env bash
# The user's proxy end to end, with tinyproxy. nginx (on 127.0.0.2, another
# host than the proxy's) serves a published game only to the proxy's
# outgoing address (127.0.0.3): a request that does not go through the proxy
# is refused (403), which the script first shows with curl. qvnctl patch
# through tinyproxy ends "Game Ready" and tinyproxy's log holds the requests;
# a proxy that refuses the connection and one that asks for a login
# (tinyproxy's BasicAuth) end the run with E:7 and a message naming the proxy.
# Natively the proxy comes from http_proxy (and a no_proxy that names the
# server sends the run past a refusing proxy, straight to nginx's 403), and
# an https update URL's tunnel refused by the proxy (403) is told too. Under
# Wine (with wine, LAUNCHER_EXE and CLIENT_EXE) it is the user's Internet
# settings in a Wine prefix of the script's own, so that no other test meets
# it: qvnctl.exe patches and fails as above, patches through the proxy an
# auto-configuration script names, and launcher.exe patches to the login
# screen (which follows "Game Ready") through the proxy. (Wine's
# WinHTTP takes a server on the proxy's own host name for a direct one, and
# sends the proxy the path alone: hence the server's other address.)
#   proxy.sh PUBLISHER_QVNCTL PATCHER_QVNCTL [wine LAUNCHER_EXE CLIENT_EXE]
set -euo pipefail
publisher=$1 patcher=$2 runner=${3:-} launcher=${4:-} client=${5:-}
QVN_E2E_FAILED_SHOT=${QVN_E2E_FAILED_SHOT:-/tmp/proxy-e2e-failed.png}
source "$(dirname "$0")/lib.sh"
nginx=$(command -v nginx || echo /usr/sbin/nginx)
# Debian installs tinyproxy under /usr/bin; a user's PATH may still leave it out.
tinyproxy=$(command -v tinyproxy || echo /usr/bin/tinyproxy)
proxies=() nginx_pid=""
finish() {
  for p in "${proxies[@]}" $nginx_pid; do kill "$p" 2>/dev/null || true; done
  [ -z "$runner" ] || WINEPREFIX=$work/prefix wineserver -k >/dev/null 2>&1 || true
  cleanup
}
trap finish EXIT

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# --- the update server, for the proxy's address only ---------------------------
mkdir -p "$work/game/data" "$work/nginx"
head -c 300000 /dev/urandom >"$work/game/data/world.map"
printf 'notes\n' >"$work/game/readme.txt"
"$publisher" publish "$work/game" "$work/site" --release 1 >/dev/null 2>&1 || fail "publish"
server_port=$(free_port)
cat >"$work/nginx/nginx.conf" <<EOF
user root;
daemon off;
pid $work/nginx/nginx.pid;
events {}
http {
  access_log $work/nginx/access.log;
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  server {
    listen 127.0.0.2:$server_port;
    root $work/site;
    allow 127.0.0.3;
    deny all;
    # The auto-configuration script of the Windows run, for anyone.
    location = /proxy.pac {
      allow all;
      default_type application/x-ns-proxy-autoconfig;
    }
  }
}
EOF
"$nginx" -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
url=http://127.0.0.2:$server_port
manifest=$url/downloads/client/manifest.txt
for _ in $(seq 100); do curl -s -o /dev/null --noproxy '*' "$manifest" && break; sleep 0.05; done
direct=$(curl -s -o /dev/null -w '%{http_code}' --noproxy '*' "$manifest")
[ "$direct" = 403 ] || fail "the update server answered a direct request with $direct, not 403"
fetched=$(curl -s -o /dev/null -w '%{http_code}' --noproxy '*' --interface 127.0.0.3 "$manifest")
[ "$fetched" = 200 ] || fail "the update server answered its proxy's address with $fetched, not 200"

# start_proxy NAME [CONFIG LINE...]: tinyproxy on a free loopback port, its
# outgoing connections from 127.0.0.3, logging each request; sets $proxy_port.
start_proxy() {
  local name=$1
  shift
  proxy_port=$(free_port)
  {
    printf 'Port %s\nListen 127.0.0.1\nBind 127.0.0.3\nAllow 127.0.0.1\nTimeout 30\nMaxClients 20\n' "$proxy_port"
    printf 'LogFile "%s"\nLogLevel Info\nPidFile "%s"\n' "$work/$name.log" "$work/$name.pid"
    printf '%s\n' "$@"
  } >"$work/$name.conf"
  "$tinyproxy" -d -c "$work/$name.conf" >/dev/null 2>&1 &
  proxies+=($!)
  for _ in $(seq 100); do
    curl -s -o /dev/null --proxy "http://127.0.0.1:$proxy_port" "$manifest" && return 0
    sleep 0.05
  done
  fail "tinyproxy ($name) did not start: $(cat "$work/$name.log" 2>/dev/null)"
}

start_proxy open
open_port=$proxy_port
start_proxy login 'BasicAuth player secret'
login_port=$proxy_port
start_proxy tunnel 'ConnectPort 443'  # refuses every other tunnel with a 403
tunnel_port=$proxy_port
refusing_port=$(free_port)  # nothing listens there

# --- the user's proxy set as the platform keeps it ---------------------------------
if [ -n "$runner" ]; then
  export WINEPREFIX=$work/prefix
  wineboot -i >/dev/null 2>&1 </dev/null || true
  wine cmd.exe /c exit >/dev/null 2>&1 </dev/null || true
fi
# use_proxy PORT: the user's proxy is 127.0.0.1:PORT. On Windows, as the
# Internet settings write it: the Connections key's DefaultConnectionSettings
# (which WinHTTP reads: a header of version, counter and flags, "manual
# proxy" here, then the proxy, the bypass list and the script URL, each
# after its length), and ProxyEnable/ProxyServer beside it for older readers.
use_proxy() {
  if [ -n "$runner" ]; then
    local key='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings' settings
    settings=$(python3 -c '
import struct, sys
proxy = sys.argv[1].encode()
print((struct.pack("<IIII", 0x46, 1, 3, len(proxy)) + proxy + struct.pack("<II", 0, 0) + bytes(32)).hex())' \
      "127.0.0.1:$1")
    wine reg add "$key\Connections" /v DefaultConnectionSettings /t REG_BINARY /d "$settings" /f >/dev/null 2>&1 ||
      fail "reg add DefaultConnectionSettings"
    wine reg add "$key" /v ProxyEnable /t REG_DWORD /d 1 /f >/dev/null 2>&1 || fail "reg add ProxyEnable"
    wine reg add "$key" /v ProxyServer /t REG_SZ /d "127.0.0.1:$1" /f >/dev/null 2>&1 || fail "reg add ProxyServer"
  else
    export http_proxy=http://127.0.0.1:$1
  fi
}
unset http_proxy https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

# run NAME: a patch run of a fresh install; its status in $status, its
# outputs in $work/NAME.out and $work/NAME.err (carriage returns dropped).
run() {
  status=0
  mkdir -p "$work/$1/data"
  $runner "$patcher" patch "$work/$1" --url "$url" >"$work/$1.out.raw" 2>"$work/$1.err.raw" || status=$?
  tr -d '\r' <"$work/$1.out.raw" >"$work/$1.out"
  tr -d '\r' <"$work/$1.err.raw" >"$work/$1.err"
}

use_proxy "$open_port"
run through
[ "$status" = 0 ] && [ "$(cat "$work/through.out")" = "Game Ready" ] || fail "through the proxy: $(cat "$work/through.err")"
cmp -s "$work/game/data/world.map" "$work/through/data/world.map" || fail "world.map differs after the run"
for f in manifest.txt data/world.map readme.txt; do
  grep -q "GET $url/downloads/client/$f " "$work/open.log" || fail "tinyproxy's log has no request for $f"
done
if grep -v '^127\.0\.0\.3 ' "$work/nginx/access.log" | grep -v 'curl/\| /proxy.pac ' | grep -q .; then
  fail "the update server was reached other than through the proxy: $(grep -v '^127\.0\.0\.3 ' "$work/nginx/access.log")"
fi
echo "through the proxy: passed"

# expect_failure NAME TEXT: the run failed with E:7 and TEXT in its message.
expect_failure() {
  [ "$status" = 1 ] || fail "$1: the run ended with status $status: $(cat "$work/$1.err")"
  grep -qF "$2" "$work/$1.err" || fail "$1: the message does not say \"$2\": $(cat "$work/$1.err")"
  grep -qF '[E:7]' "$work/$1.err" || fail "$1: the message has no [E:7]: $(cat "$work/$1.err")"
  if grep -q 'check your internet connection' "$work/$1.err"; then fail "$1: the message blames the connection"; fi
}

use_proxy "$refusing_port"
run refused
expect_failure refused "The proxy 127.0.0.1:$refusing_port refused the connection"
echo "a refusing proxy: passed"

use_proxy "$login_port"
run login
expect_failure login "The proxy 127.0.0.1:$login_port asks for a login, which the launcher does not support"
grep -q "GET $url/downloads/client/manifest.txt " "$work/login.log" || fail "the login run did not reach its proxy"
echo "a proxy that asks for a login: passed"

if [ -z "$runner" ]; then
  # no_proxy names the server: past the refusing proxy, straight to the 403.
  use_proxy "$refusing_port"
  no_proxy=127.0.0.2 run bypassed
  [ "$status" = 1 ] || fail "a run past the proxy ended with status $status"
  if grep -q 'The proxy' "$work/bypassed.err"; then fail "no_proxy was not honoured: $(cat "$work/bypassed.err")"; fi
  grep -qF '[E:7]' "$work/bypassed.err" || fail "a run past the proxy: $(cat "$work/bypassed.err")"
  echo "no_proxy: passed"
  # An https update URL through a proxy that refuses its tunnel (CONNECT)
  # with a 403: refused before any TLS, so nginx's plain port does.
  unset http_proxy
  url=https://127.0.0.2:$server_port https_proxy=http://127.0.0.1:$tunnel_port run tunnel
  expect_failure tunnel "The proxy 127.0.0.1:$tunnel_port refused to forward the request (403 Forbidden)"
  echo "a proxy that refuses the tunnel: passed"
  exit 0
fi

# --- an auto-configuration script that names the proxy -------------------------
# The settings' flags say "direct, unless the script at this URL says
# otherwise" (an empty proxy and bypass list, then the script's URL).
printf 'function FindProxyForURL(url, host) { return "PROXY 127.0.0.1:%s"; }\n' "$open_port" >"$work/site/proxy.pac"
settings=$(python3 -c '
import struct, sys
pac = sys.argv[1].encode()
print((struct.pack("<IIIII", 0x46, 2, 5, 0, 0) + struct.pack("<I", len(pac)) + pac + bytes(32)).hex())' \
  "$url/proxy.pac")
wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections' \
  /v DefaultConnectionSettings /t REG_BINARY /d "$settings" /f >/dev/null 2>&1 || fail "reg add DefaultConnectionSettings"
wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings' /v ProxyEnable /t REG_DWORD /d 0 /f \
  >/dev/null 2>&1 || fail "reg add ProxyEnable"
before=$(grep -c "GET $url/downloads/client/manifest.txt " "$work/open.log")
run scripted
[ "$status" = 0 ] && [ "$(cat "$work/scripted.out")" = "Game Ready" ] || fail "a proxy script: $(cat "$work/scripted.err")"
after=$(grep -c "GET $url/downloads/client/manifest.txt " "$work/open.log")
[ "$after" -gt "$before" ] || fail "the run the script sent to the proxy is not in tinyproxy's log"
echo "an auto-configuration script: passed"

# --- launcher.exe through the proxy ----------------------------------------------
use_proxy "$open_port"
game="$work/launcher game"
install_game "$game"
printf 'update_url\t%s\n' "$url" >"$game/data/general.cfg"
before=$(grep -c "GET $url/downloads/client/manifest.txt " "$work/open.log")
start "$game"
find_window login_shown  # the login screen follows "Game Ready"
click 20 480  # Exit
wait_exit "$pid" || fail "the launcher did not end after Exit"
cmp -s "$work/game/data/world.map" "$game/data/world.map" || fail "the launcher did not fetch world.map: $(ls -R "$game")"
after=$(grep -c "GET $url/downloads/client/manifest.txt " "$work/open.log")
[ "$after" -gt "$before" ] || fail "the launcher's requests are not in tinyproxy's log"
if grep -v '^127\.0\.0\.3 ' "$work/nginx/access.log" | grep -v 'curl/\| /proxy.pac ' | grep -q .; then
  fail "the launcher reached the update server other than through the proxy"
fi
echo "launcher.exe through the proxy: passed"
