#!/usr/bin/env bash
# launcher.exe under Wine and its music: with nothing configured, and with a
# configured file that is missing (which falls back without a message), the
# built-in piece is written to a new qvn-music-*.mp3 in the temporary folder,
# and the file is gone once the launcher has ended through Exit.
# Needs a display, xdotool and ImageMagick; run with the Wine environment of
# scripts/wine-env.sh.
#   music.sh LAUNCHER_EXE BUILT_IN_MP3
set -euo pipefail
launcher=$1 builtin=$2
work=$(mktemp -d)
launchers=()
cleanup() {
  for p in "${launchers[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

temp=$(winepath -u "$(wine cmd /c 'echo %TEMP%' 2>/dev/null | tr -d '\r')" 2>/dev/null | tr -d '\r')
[ -d "$temp" ] || fail "no Wine temporary folder ('$temp')"

shot() { import -window root PNG24:"$work/shot.png" 2>/dev/null; }
pixel() {
  convert "$work/shot.png" -format \
    "%[fx:int(255*p{$((WX + $1)),$((WY + $2))}.r)],%[fx:int(255*p{$((WX + $1)),$((WY + $2))}.g)],%[fx:int(255*p{$((WX + $1)),$((WY + $2))}.b)]" \
    info:
}
# Waits for the launcher's window, faded in, showing the skin's body (no dialog over it).
find_window() {
  for _ in $(seq 300); do
    for id in $(xdotool search --name '^Quorvane$' 2>/dev/null); do
      WIDTH= HEIGHT=
      eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
      [ "$WIDTH" = 720 ] && [ "$HEIGHT" = 500 ] || continue
      WX=$X WY=$Y
      shot
      [ "$(pixel 360 250)" = 35,27,43 ] && return 0
    done
    sleep 0.1
  done
  fail "no launcher window showing its skin"
}
wait_exit() {
  for _ in $(seq 150); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

# run NAME [general.cfg lines...]
run() {
  local name=$1 dir=$work/$1 before new=""
  shift
  mkdir -p "$dir/data"
  cp "$launcher" "$dir/launcher.exe"
  { printf 'launcher_updates\t0\n'; for line in "$@"; do printf '%s\n' "$line"; done; } >"$dir/data/general.cfg"
  before=$(ls "$temp" | grep -E '^qvn-music-[0-9]+\.mp3$' || true)
  (cd "$dir" && exec wine launcher.exe) >/dev/null 2>&1 &
  pid=$!
  launchers+=("$pid")
  find_window
  # The music's file, new since the start (others may be left from ended runs).
  for _ in $(seq 100); do
    new=$(ls "$temp" | grep -E '^qvn-music-[0-9]+\.mp3$' | grep -vxF -e "$before" -e '' | head -n 1 || true)
    [ -n "$new" ] && cmp -s "$temp/$new" "$builtin" && break
    sleep 0.1
  done
  [ -n "$new" ] || fail "$name: no qvn-music-*.mp3 in $temp"
  cmp -s "$temp/$new" "$builtin" || fail "$name: $new is not the built-in music"
  xdotool mousemove $((WX + 20)) $((WY + 480)) click 1  # Exit
  wait_exit "$pid" || fail "$name: the launcher did not end after Exit"
  [ ! -e "$temp/$new" ] || fail "$name: $new was left after the window closed"
  echo "$name: passed"
}

run built-in
run missing-file $'launcher_music\tmusic/missing.mp3'
echo "music under Wine: all checks passed"
