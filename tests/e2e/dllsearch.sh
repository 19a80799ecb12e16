#!/usr/bin/env bash
# System DLLs that launcher.exe and qvnctl.exe load late, by name, come from
# the system folder, never from the install folder the patch run writes into:
# a DLL planted there under a system DLL's name (it leaves a marker file beside
# itself when loaded) stays unloaded
#   - in link mode (shcore.dll, loaded at start), once the client has started;
#   - in an ordinary start that patches (winhttp.dll, winmm.dll), once the game
#     files are in place and the login screen shows;
#   - in qvnctl.exe's patch run (winhttp.dll), once it has reported that it
#     could not reach the update server.
# Needs a display and xdotool; run with the Wine environment of scripts/wine-env.sh.
#   dllsearch.sh LAUNCHER_EXE CLIENT_EXE QVNCTL_EXE PLANTED_DLL QVN_DEVUPDATE
set -euo pipefail
launcher=$1 client=$2 qvnctl=$3 planted=$4 devupdate=$5
source "$(dirname "$0")/lib.sh"

# plant DIR NAME...: the planted DLL under each system DLL's name in DIR.
plant() {
  local dir=$1
  shift
  for name in "$@"; do cp "$planted" "$dir/$name"; done
}
# not_loaded DIR NAME...: fails for every planted DLL that left its marker.
not_loaded() {
  local dir=$1
  shift
  for name in "$@"; do [ ! -e "$dir/planted-$name.txt" ] || fail "$dir/$name was loaded"; done
}
# The planted DLL itself leaves its marker when something loads it.
check_planted_works() {
  mkdir -p "$work/probe"
  cp "$planted" "$work/probe/probe.dll"
  wine rundll32.exe "$(winepath -w "$work/probe/probe.dll" | tr -d '\r')",none >/dev/null 2>&1 || true
  [ -e "$work/probe/planted-probe.dll.txt" ] || fail "the planted DLL leaves no marker when loaded"
}
check_planted_works

# --- Link mode, started from the install folder ------------------------------
game="$work/game folder"
install_game "$game"
printf 'launcher_updates\t0\n' >"$game/data/general.cfg"
plant "$game" shcore.dll winhttp.dll winmm.dll
(cd "$game" && exec wine launcher.exe 'qvn://play?user=a&host=10.0.0.1&port=7000') >/dev/null 2>&1 &
pid=$!
launchers+=("$pid")
wait_exit "$pid" 30 || fail "the launcher did not end in link mode"
for _ in $(seq 100); do [ -s "$game/client_report.txt" ] && break; sleep 0.1; done
[ -s "$game/client_report.txt" ] || fail "the game client was not started"
not_loaded "$game" shcore.dll winhttp.dll winmm.dll
echo "link mode: passed"

# --- An ordinary start that patches ----------------------------------------------
published=$work/published
mkdir -p "$published"
printf 'notes\n' >"$published/readme.txt"
serve_program "$devupdate" --root "$published" --port 0 --make-manifest
patched=$work/patched
install_game "$patched"
printf 'update_url\thttp://127.0.0.1:%s\n' "$port" >"$patched/data/general.cfg"
plant "$patched" shcore.dll winhttp.dll winmm.dll
start "$patched"
find_window login_shown  # the patch run ended "Game Ready"
cmp -s "$patched/readme.txt" "$published/readme.txt" || fail "the patch run did not fetch readme.txt"
not_loaded "$patched" shcore.dll winhttp.dll winmm.dll
click 20 480  # Exit
wait_exit "$pid" || fail "the launcher did not end after Exit"
not_loaded "$patched" shcore.dll winhttp.dll winmm.dll
echo "ordinary start: passed"

# --- qvnctl.exe ----------------------------------------------------------------------
tools=$work/tools
mkdir -p "$tools" "$work/target/data"
cp "$qvnctl" "$tools/qvnctl.exe"
plant "$tools" winhttp.dll
# Port 1 on loopback: nothing answers there.
if (cd "$tools" && wine qvnctl.exe patch "$(winepath -w "$work/target" | tr -d '\r')" --url http://127.0.0.1:1) \
  >"$work/out.txt" 2>"$work/err.txt"; then
  fail "qvnctl patch succeeded without a server"
fi
grep -q 'Could not connect to the update server' "$work/err.txt" || fail "qvnctl patch: $(cat "$work/err.txt")"
not_loaded "$tools" winhttp.dll
echo "qvnctl: passed"
echo "DLL search under Wine: all checks passed"
