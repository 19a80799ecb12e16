# Shared by the end-to-end scripts that drive launcher.exe's window under Wine
# with xdotool and read it back with ImageMagick. Sourced after `set -euo
# pipefail`; gives a scratch folder $work, removed at the end with every
# program started through serve_program and start.
#   QVN_E2E_FAILED_SHOT: where fail copies the last screenshot (each script
#   sets its own default before sourcing).
work=$(mktemp -d)
servers=() launchers=()
cleanup() {
  for p in "${launchers[@]}" "${servers[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/shot.png" ] && cp "$work/shot.png" "${QVN_E2E_FAILED_SHOT:-/tmp/e2e-failed.png}"
  exit 1
}

# serve_program PROGRAM ARGS...: starts one of the project's dev servers, which
# prints "listening 127.0.0.1:PORT" first; sets $port.
serve_program() {
  local log
  log=$(mktemp -p "$work")
  "$@" >"$log" &
  servers+=($!)
  for _ in $(seq 100); do grep -q listening "$log" 2>/dev/null && break; sleep 0.05; done
  port=$(sed -n 's/^listening 127\.0\.0\.1://p' "$log")
  [ -n "$port" ] || fail "$(basename "$1") did not start"
}

# install_game DIR: a fresh install folder with the launcher, the test client
# as client.exe and an empty data folder.
install_game() {
  mkdir -p "$1/data"
  cp "$launcher" "$1/launcher.exe"
  cp "$client" "$1/client.exe"
}

# start DIR: runs the launcher from its folder; sets $pid.
start() {
  (cd "$1" && exec wine launcher.exe) >/dev/null 2>&1 &
  pid=$!
  launchers+=("$pid")
}

# The display's DPI the launcher runs at (scale.sh sets it). The checks name
# points of the layout (96 DPI); dev gives the window's pixel for one.
scale_dpi=96
dev() { echo $((($1 * scale_dpi + 48) / 96)); }

shot() { import -window root PNG24:"$work/shot.png" 2>/dev/null; }
# keep_shot NAME: keeps the last shot as NAME.png in $QVN_E2E_SHOTS, when set.
keep_shot() {
  if [ -n "${QVN_E2E_SHOTS:-}" ]; then
    mkdir -p "$QVN_E2E_SHOTS"
    cp "$work/shot.png" "$QVN_E2E_SHOTS/$1.png"
  fi
}
# pixel X Y: "r,g,b" of the last shot at a layout point of the window.
pixel() {
  local x=$((WX + $(dev "$1"))) y=$((WY + $(dev "$2")))
  convert "$work/shot.png" -format "%[fx:int(255*p{$x,$y}.r)],%[fx:int(255*p{$x,$y}.g)],%[fx:int(255*p{$x,$y}.b)]" info:
}
# crop X Y W H: the ImageMagick geometry of that layout rectangle of the window.
crop() {
  local x y
  x=$(dev "$1") y=$(dev "$2")
  echo "$(($(dev $(($1 + $3))) - x))x$(($(dev $(($2 + $4))) - y))+$((WX + x))+$((WY + y))"
}
brightness() { local IFS=,; set -- $(pixel "$1" "$2"); echo $(($1 + $2 + $3)); }
# ink X Y W H R,G,B: how many pixels of that rectangle of the last shot have
# the colour (within a few steps, for the edges of text).
ink() {
  convert "$work/shot.png" -crop "$(crop "$1" "$2" "$3" "$4")" +repage -fuzz 3% \
    -fill black +opaque "rgb($5)" -fill white -opaque "rgb($5)" -format '%[fx:int(mean*w*h+0.5)]' info:
}
# has_ink X Y W H R,G,B: text or a mark of that colour in the rectangle.
has_ink() { [ "$(ink "$@")" -ge 5 ]; }

is() { [ "$(pixel "$1" "$2")" = "$3" ]; }
# The built-in skin's body at (360, 250), or a dialog's panel over it.
skin_shown() { case $(pixel 360 250) in 35,27,43 | 25,20,35) return 0 ;; esac; return 1; }
# The login screen's panel: its top row and separator line in the frame colour.
login_shown() { is 300 115 100,80,60 && is 300 153 100,80,60; }

# find_window [CHECK...]: waits for the launcher's window at full opacity, that
# is until CHECK (default skin_shown) holds on a shot; sets WX, WY, WID.
find_window() {
  local check=("$@")
  [ $# -gt 0 ] || check=(skin_shown)
  for _ in $(seq 300); do
    for id in $(xdotool search --name '^Quorvane$' 2>/dev/null); do
      # A window may go between the search and this question: no geometry then.
      WIDTH= HEIGHT=
      eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
      [ "$WIDTH" = "$(dev 720)" ] && [ "$HEIGHT" = "$(dev 500)" ] || continue
      WX=$X WY=$Y WID=$id
      shot
      "${check[@]}" && return 0
    done
    sleep 0.1
  done
  fail "no launcher window"
}

# until_shot SECONDS COMMAND...: retries the command on fresh shots.
until_shot() {
  local limit=$1
  shift
  for _ in $(seq $((limit * 10))); do
    shot
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

click() { xdotool mousemove $((WX + $(dev "$1"))) $((WY + $(dev "$2"))) click 1; sleep 0.2; }

# wait_exit PID [SECONDS]: whether the process ends within the limit (15 s).
wait_exit() {
  for _ in $(seq $((${2:-15} * 10))); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

has_line() { grep -qP "^$2\$" "$1"; }
brighter() { [ "$(brightness "$1" "$2")" -gt "$3" ]; }
