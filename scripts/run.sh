#!/usr/bin/env bash
# The launcher's main job on the project's own demo servers: starts the dev
# update server (serving a demo game folder) and the dev login service, checks
# the demo account with qvnctl, then starts launcher.exe from a demo install
# under Wine, as a player would: its window patches the install and Run starts
# the demo game client. Without a display it runs on Xvfb and writes
# screenshots of the window to build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux --target qvnctl qvn-devupdate qvn-devlogin
cmake --preset windows >/dev/null
cmake --build --preset windows --target launcher qvnctl test_client

demo=$PWD/build/demo
published=$demo/published install=$demo/install
rm -rf "$demo"
mkdir -p "$published/data/maps" "$install/data"
# The demo game: a few files the update server publishes, with the launcher itself.
cp build/windows/cmd/launcher.exe "$published/launcher.exe"
head -c 2000000 /dev/urandom >"$published/data/maps/north.map"
printf 'Welcome to Quorvane.\n' >"$published/readme.txt"
# The demo game client reports where it ran and the entry token it found.
cp build/windows/tests/client.exe "$published/client.exe"
cp build/windows/cmd/launcher.exe "$install/launcher.exe"

servers=()
stop_servers() { for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap stop_servers EXIT
wait_port() { # file
  for _ in $(seq 100); do grep -q listening "$1" 2>/dev/null && break; sleep 0.05; done
  sed -n 's/^listening 127\.0\.0\.1://p' "$1"
}
build/linux/tools/qvn-devupdate --root "$published" --port 0 --make-manifest >"$demo/update.txt" 2>&1 &
servers+=($!)
build/linux/tools/devlogin/qvn-devlogin --port 0 --data tools/devlogin/demo.json >"$demo/login.txt" 2>&1 &
servers+=($!)
update_port=$(wait_port "$demo/update.txt")
login_port=$(wait_port "$demo/login.txt")
echo "== demo update server on 127.0.0.1:$update_port, demo login service on 127.0.0.1:$login_port"

# The install points at the demo servers, as an operator would set it up.
printf 'update_url\thttp://127.0.0.1:%s\n' "$update_port" >"$install/data/general.cfg"
printf 'MASTER_SERVER_IP 127.0.0.1\nMASTER_SERVER_PORT %s\n' "$login_port" >"$install/data/server.cfg"

echo "== configuration the launcher will use"
build/linux/cmd/qvnctl config "$install/data"
echo "== the demo account signs in (account demo, password demo1234)"
echo demo1234 | build/linux/cmd/qvnctl login 127.0.0.1 "$login_port" demo

headless=""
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
  echo "== no display: the window runs on Xvfb ($DISPLAY); screenshots follow"
  for _ in $(seq 300); do
    id=$(xdotool search --name '^Quorvane$' 2>/dev/null | head -n 1) && [ -n "$id" ] && break
    sleep 0.1
  done
  eval "$(xdotool getwindowgeometry --shell "$id")"
  # The patch run is over once every published file is in the install.
  for _ in $(seq 600); do
    done_files=1
    for f in client.exe readme.txt data/maps/north.map; do cmp -s "$published/$f" "$install/$f" || done_files=""; done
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
