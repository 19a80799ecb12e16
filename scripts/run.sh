#!/usr/bin/env bash
# The launcher's main job on the project's own demo servers: starts the dev
# update server (serving a demo game folder) and the dev login service, brings
# a demo install up to date and signs in to the demo account with qvnctl, then
# starts launcher.exe from that install under Wine, as a player would.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux --target qvnctl qvn-devupdate qvn-devlogin
cmake --preset windows >/dev/null
cmake --build --preset windows --target launcher qvnctl

demo=$PWD/build/demo
published=$demo/published install=$demo/install
rm -rf "$demo"
mkdir -p "$published/data/maps" "$install/data"
# The demo game: a few files the update server publishes, with the launcher itself.
cp build/windows/cmd/launcher.exe "$published/launcher.exe"
head -c 2000000 /dev/urandom >"$published/data/maps/north.map"
printf 'Welcome to Quorvane.\n' >"$published/readme.txt"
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
echo "== patch run"
build/linux/cmd/qvnctl patch "$install"
echo "== login to the demo account"
echo demo1234 | build/linux/cmd/qvnctl login 127.0.0.1 "$login_port" demo

QVN_WINEPREFIX=$PWD/build/windows/wineprefix
source scripts/wine-env.sh
trap 'stop_servers; qvn_wine_cleanup' EXIT
echo "== starting $install/launcher.exe"
status=0
wine "$install/launcher.exe" || status=$?
echo "== launcher ended (exit status $status)"
if [ -f "$install/logs/launcher_crash.log" ]; then
  echo "== crash log:"
  cat "$install/logs/launcher_crash.log"
fi
