#!/usr/bin/env bash
# launcher.exe under Wine and its music: with nothing configured, and with a
# configured name that is no music file (missing, a device such as COM1, a
# folder), which falls back without a message, the built-in piece is written
# to a new qvn-music-*.mp3 in the temporary folder, the window shows its login
# screen with no dialog, and the file is gone once the launcher has ended
# through Exit. A music file left by a launcher that no longer runs is gone
# once the new one is there.
# Needs a display, xdotool and ImageMagick; run with the Wine environment of
# scripts/wine-env.sh.
#   music.sh LAUNCHER_EXE BUILT_IN_MP3
set -euo pipefail
launcher=$1 builtin=$2
QVN_E2E_FAILED_SHOT=${QVN_E2E_FAILED_SHOT:-/tmp/music-e2e-failed.png}
source "$(dirname "$0")/lib.sh"

temp=$(winepath -u "$(wine cmd /c 'echo %TEMP%' 2>/dev/null | tr -d '\r')" 2>/dev/null | tr -d '\r')
[ -d "$temp" ] || fail "no Wine temporary folder ('$temp')"

# A name as a launcher with a process id no system gives would have written it.
stale=qvn-music-0999999996123456.mp3

# run NAME [general.cfg lines...]; a folder named by $make_folder is made under data/.
run() {
  local name=$1 dir=$work/$1 before new=""
  shift
  mkdir -p "$dir/data"
  [ -z "${make_folder:-}" ] || mkdir -p "$dir/data/$make_folder"
  echo "left behind" >"$temp/$stale"
  cp "$launcher" "$dir/launcher.exe"
  { printf 'launcher_updates\t0\n'; for line in "$@"; do printf '%s\n' "$line"; done; } >"$dir/data/general.cfg"
  before=$(ls "$temp" | grep -E '^qvn-music-[0-9]+\.mp3$' || true)
  start "$dir"
  # The login screen, faded in, with no dialog over it.
  find_window login_shown
  # The music's file, new since the start (others may be left from ended runs).
  for _ in $(seq 100); do
    new=$(ls "$temp" | grep -E '^qvn-music-[0-9]+\.mp3$' | grep -vxF -e "$before" -e '' | head -n 1 || true)
    [ -n "$new" ] && cmp -s "$temp/$new" "$builtin" && break
    sleep 0.1
  done
  [ -n "$new" ] || fail "$name: no qvn-music-*.mp3 in $temp"
  cmp -s "$temp/$new" "$builtin" || fail "$name: $new is not the built-in music"
  [ ! -e "$temp/$stale" ] || fail "$name: $stale, left by a launcher that no longer runs, is still there"
  click 20 480  # Exit
  wait_exit "$pid" || fail "$name: the launcher did not end after Exit"
  [ ! -e "$temp/$new" ] || fail "$name: $new was left after the window closed"
  echo "$name: passed"
}

run built-in
run missing-file $'launcher_music\tmusic/missing.mp3'
run device $'launcher_music\tCOM1'
make_folder=music run folder $'launcher_music\tmusic'
echo "music under Wine: all checks passed"
