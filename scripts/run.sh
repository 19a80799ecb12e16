#!/usr/bin/env bash
# Builds the launcher and runs it the way a player does: from its own folder,
# under Wine. Also prints what the launcher will read from that folder.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target launcher qvnctl
cmake --preset linux >/dev/null
cmake --build --preset linux --target qvnctl

demo=$PWD/build/demo
mkdir -p "$demo/data"
cp build/windows/cmd/launcher.exe "$demo/"
[ -f "$demo/data/server.cfg" ] || printf 'MASTER_SERVER_IP 127.0.0.1\nMASTER_SERVER_PORT 26000\n' > "$demo/data/server.cfg"

echo "== configuration the launcher will use ($demo/data)"
build/linux/cmd/qvnctl config "$demo/data"

QVN_WINEPREFIX=$PWD/build/windows/wineprefix
source scripts/wine-env.sh
echo "== starting $demo/launcher.exe"
wine "$demo/launcher.exe"
echo "== launcher ended (exit status $?)"
if [ -f "$demo/logs/launcher_crash.log" ]; then
  echo "== crash log:"
  cat "$demo/logs/launcher_crash.log"
fi
