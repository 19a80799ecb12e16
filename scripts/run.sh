#!/usr/bin/env bash
# The launcher's main job on the project's own demo servers: publishes a demo
# game folder as a signed release (qvnctl publish, the demo key of
# tools/demo/), serves it with nginx and deploy/nginx's site, starts the dev
# login service, checks the demo account with qvnctl, then starts the launcher
# that trusts the demo key from a demo install under Wine, as a player would:
# its window patches the install and Run starts the demo game client. Without
# a display (or with QVN_DEMO_WALK=1 on the current one) it walks through the
# window by itself and writes screenshots of it to build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux --target qvnctl qvn-devlogin
cmake --preset windows >/dev/null
cmake --build --preset windows --target launcher_demo qvnctl test_client

demo=$PWD/build/demo
game=$demo/game release=$demo/release install=$demo/install
launcher=build/windows/tools/launcher_demo.exe
rm -rf "$demo"
mkdir -p "$game/data/maps" "$install/data"
# The demo game: a few files the update server publishes, with the launcher itself.
cp "$launcher" "$game/launcher.exe"
head -c 2000000 /dev/urandom >"$game/data/maps/north.map"
printf 'Welcome to Quorvane.\n' >"$game/readme.txt"
# The demo game client reports where it ran and the entry token it found.
cp build/windows/tests/client.exe "$game/client.exe"
cp "$launcher" "$install/launcher.exe"
echo "== publishing the demo game, signed with the demo key"
# Publish refuses a key that other users may read; git keeps no such mode.
install -m 600 tools/demo/demo-publisher.pem "$demo/demo-publisher.pem"
build/linux/cmd/qvnctl publish "$game" "$release" --release 1 --sign "$demo/demo-publisher.pem"
openssl dgst -sha256 -verify tools/demo/demo-publisher.pub.pem -signature "$release/downloads/client/manifest.txt.sig" \
  "$release/downloads/client/manifest.txt"

servers=()
stop_servers() { for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap stop_servers EXIT
wait_port() { # file
  for _ in $(seq 100); do grep -q listening "$1" 2>/dev/null && break; sleep 0.05; done
  sed -n 's/^listening 127\.0\.0\.1://p' "$1"
}
# nginx with the committed site, its listen and root lines filled in, every
# file it writes under build/demo/nginx (Debian puts nginx in /usr/sbin).
start_nginx() {
  local srv=$demo/nginx nginx
  nginx=$(command -v nginx || echo /usr/sbin/nginx)
  mkdir -p "$srv"
  for _ in 1 2 3 4 5; do
    update_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    cp deploy/nginx/standalone.conf "$srv/"
    # As root the workers would otherwise drop to a user who cannot read build/.
    [ "$(id -u)" -ne 0 ] || sed -i '1i user root;' "$srv/standalone.conf"
    sed -e "s|^\( *\)listen 80;|\1listen 127.0.0.1:$update_port;|" -e '/^ *listen \[::\]:80;/d' -e "s|^\( *\)root .*;|\1root $release;|" \
      deploy/nginx/update-server.conf >"$srv/update-server.conf"
    : >"$srv/error.log"
    "$nginx" -p "$srv" -e "$srv/error.log" -c "$srv/standalone.conf" &
    servers+=($!)
    for _ in $(seq 100); do
      curl -s -o /dev/null "http://127.0.0.1:$update_port/" && return 0
      sleep 0.05
    done
    grep -q "Address already in use" "$srv/error.log" || break
  done
  echo "nginx did not start: $(cat "$srv/error.log")" >&2
  exit 1
}
start_nginx
build/linux/tools/devlogin/qvn-devlogin --port 0 --data tools/devlogin/demo.json >"$demo/login.txt" 2>&1 &
servers+=($!)
login_port=$(wait_port "$demo/login.txt")
echo "== demo update server (nginx) on 127.0.0.1:$update_port, demo login service on 127.0.0.1:$login_port"

# The install points at the demo servers, as an operator would set it up.
printf 'update_url\thttp://127.0.0.1:%s\n' "$update_port" >"$install/data/general.cfg"
printf 'MASTER_SERVER_IP 127.0.0.1\nMASTER_SERVER_PORT %s\n' "$login_port" >"$install/data/server.cfg"

echo "== configuration the launcher will use"
build/linux/cmd/qvnctl config "$install/data"
echo "== the demo account signs in (account demo, password demo1234)"
echo demo1234 | build/linux/cmd/qvnctl login 127.0.0.1 "$login_port" demo

headless=${QVN_DEMO_WALK:-}
[ -z "${DISPLAY:-}" ] && headless=1
QVN_WINEPREFIX=$PWD/build/windows/wineprefix
source scripts/wine-env.sh
trap 'stop_servers; qvn_wine_cleanup' EXIT
echo "== starting $install/launcher.exe"
status=0
if [ -z "$headless" ]; then
  (cd "$install" && wine launcher.exe) || status=$?
else
  (cd "$install" && exec wine launcher.exe) >/dev/null 2>&1 &
  launcher=$!
  shot() { import -window root -crop 720x500+$X+$Y +repage PNG24:"$demo/$1" && echo "   wrote $demo/$1"; }
  echo "== the window runs on $DISPLAY and is walked through; screenshots follow"
  # Wine may replace the X window as the window takes its first frame: a
  # window that is gone by the time its geometry is asked is looked for again.
  geometry=""
  for _ in $(seq 300); do
    id=$(xdotool search --name '^Quorvane$' 2>/dev/null | head -n 1) || true
    [ -n "$id" ] && geometry=$(xdotool getwindowgeometry --shell "$id" 2>/dev/null) && break
    sleep 0.1
  done
  [ -n "$geometry" ] || { echo "the launcher's window did not appear" >&2; exit 1; }
  eval "$geometry"
  # The patch run is over once every published file is in the install.
  for _ in $(seq 600); do
    done_files=1
    for f in client.exe readme.txt data/maps/north.map; do cmp -s "$game/$f" "$install/$f" || done_files=""; done
    [ -n "$done_files" ] && break
    sleep 0.1
  done
  sleep 1
  shot launcher.png
  xdotool mousemove $((X + 480)) $((Y + 480)) click 1   # Setup
  sleep 0.5
  shot launcher-settings.png
  xdotool mousemove $((X + 480)) $((Y + 480)) click 1   # Setup again: saves general.cfg
  sleep 0.3
  # The login screen: the account, the password, Remember Me, Login.
  xdotool mousemove $((X + 200)) $((Y + 195)) click 1 type --delay 20 demo
  xdotool mousemove $((X + 200)) $((Y + 245)) click 1 type --delay 20 demo1234
  xdotool mousemove $((X + 150)) $((Y + 272)) click 1
  shot launcher-login.png
  xdotool key Return
  sleep 1.5
  shot launcher-servers.png                            # two demo servers: the first is chosen
  xdotool key Down Return
  sleep 1.5
  shot launcher-characters.png
  xdotool mousemove $((X + 435)) $((Y + 364)) click 1  # Enter Game: the game client starts, the launcher ends
  wait "$launcher" || status=$?
  for _ in $(seq 50); do [ -s "$install/client_report.txt" ] && break; sleep 0.1; done
  echo "== the demo game client reported:"
  cat "$install/client_report.txt" 2>/dev/null || echo "   (nothing: it was not started)"
fi
echo "== launcher ended (exit status $status)"
if [ -f "$install/logs/launcher_crash.log" ]; then
  echo "== crash log:"
  cat "$install/logs/launcher_crash.log"
fi
