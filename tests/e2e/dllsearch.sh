#!/usr/bin/env bash
# System DLLs that launcher.exe loads late, by name, come from the system
# folder, never from the install folder the patch run writes into: a DLL
# planted there under a system DLL's name (it leaves a marker file beside
# itself when loaded) stays unloaded
#   - in link mode (shcore.dll, loaded at start), once the client has started;
#   - in an ordinary start that patches, once the game files are in place and
#     the login screen shows, and after Exit.
# qvnctl.exe likewise, in a patch run of its own folder: its command line is
# split by shell32, which Wine's shcore.dll serves.
# winhttp.dll and winmm.dll are planted too, but Wine takes its own of those
# even from a launcher that searches its folder first: here shcore.dll is the
# one that shows the rule.
# Needs a display and xdotool; run with the Wine environment of scripts/wine-env.sh.
#   dllsearch.sh LAUNCHER_EXE CLIENT_EXE PLANTED_DLL QVN_DEVUPDATE QVNCTL_EXE
set -euo pipefail
launcher=$1 client=$2 planted=$3 devupdate=$4 qvnctl=$5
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
status=0
wait "$pid" || status=$?
# The client is a process of its own: under a busy Wine its start can take
# seconds after the launcher has ended.
for _ in $(seq 300); do [ -s "$game/client_report.txt" ] && break; sleep 0.1; done
[ -s "$game/client_report.txt" ] ||
  fail "the game client was not started (the launcher ended with status $status; the folder holds: $(ls "$game" "$game/data" | tr '\n' ' '))"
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

# --- qvnctl.exe patching its own folder ---------------------------------------
tool=$work/tool
mkdir -p "$tool/data"
cp "$qvnctl" "$tool/qvnctl.exe"
plant "$tool" shcore.dll winhttp.dll dbghelp.dll
(cd "$tool" && wine qvnctl.exe patch . --url "http://127.0.0.1:$port") >"$work/qvnctl.out" 2>"$work/qvnctl.err" ||
  fail "qvnctl.exe patch failed: $(cat "$work/qvnctl.err")"
grep -q '^Game Ready' "$work/qvnctl.out" || fail "qvnctl.exe patch did not end Game Ready"
cmp -s "$tool/readme.txt" "$published/readme.txt" || fail "qvnctl.exe did not fetch readme.txt"
not_loaded "$tool" shcore.dll winhttp.dll dbghelp.dll
echo "qvnctl.exe: passed"

echo "DLL search under Wine: all checks passed"
