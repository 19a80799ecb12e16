#!/usr/bin/env bash
# launcher.exe under Wine as a player sees it, against the dev update server
# running natively on loopback, in temporary install folders:
#   - the window appears centred at the skin's size, the progress bar moves,
#     the patch ends with Setup and Run enabled and the game files in place;
#   - Setup opens the settings panel, a click on a row changes it, Setup again
#     writes general.cfg; a drag on the body moves the window by the drag;
#     the mute control is saved; Run fades out, starts the install folder's
#     client.exe there and ends the launcher;
#   - Exit fades out and ends it;
#   - the login screen's caret blinks where it belongs, shown by a small patch
#     window while the launcher is in front, which follows a move of the
#     window and goes when another window comes in front (the main window
#     then shows the blink);
#   - a manifest naming a missing file shows the fatal dialog, which closes on OK;
#   - a published new launcher shows the restart notice.
# Needs a display, xdotool and ImageMagick; run with the Wine environment of
# scripts/wine-env.sh.
#   window.sh LAUNCHER_EXE CLIENT_EXE QVN_DEVUPDATE
set -euo pipefail
launcher=$1 client=$2 devupdate=$3
QVN_E2E_FAILED_SHOT=${QVN_E2E_FAILED_SHOT:-/tmp/window-e2e-failed.png}
source "$(dirname "$0")/lib.sh"

# serve ROOT ARGS...: starts qvn-devupdate on a free port; sets $port.
serve() {
  local root=$1
  shift
  serve_program "$devupdate" --root "$root" --port 0 "$@"
}

# install DIR PORT [general.cfg lines...]: a fresh install folder with the launcher and the test client.
install() {
  local dir=$1 p=$2
  shift 2
  install_game "$dir"
  { printf 'update_url\thttp://127.0.0.1:%s\n' "$p"; for line in "$@"; do printf '%s\n' "$line"; done; } \
    >"$dir/data/general.cfg"
}

# --- Exit -------------------------------------------------------------------
quiet=$work/quiet
install "$quiet" 1 $'launcher_updates\t0'
start "$quiet"
find_window login_shown  # without updates the login screen shows at once
click 20 480  # Exit
wait_exit "$pid" || fail "the launcher did not end after Exit"
[ ! -e "$quiet/client_report.txt" ] || fail "Exit started the game client"
echo "Exit: passed"

# --- The caret's blink ----------------------------------------------------------
# The caret at the end of the empty account name, 1 x 16 pixels at (151, 188).
caret_colour=200,190,180 field_colour=15,12,25
caret_on() { is 151 190 "$caret_colour"; }
caret_off() { is 151 190 "$field_colour"; }
# patch_at X Y: a visible window one pixel wide at those screen coordinates.
patch_at() {
  local id
  for id in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
    WIDTH= X= Y=
    eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
    [ "$WIDTH" = 1 ] && [ "$X,$Y" = "$1,$2" ] && return 0
  done
  return 1
}
no_patch() {
  local id
  for id in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
    WIDTH=
    eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
    [ "$WIDTH" = 1 ] && return 1
  done
  return 0
}
# blinks CHECK...: both phases seen, each on a shot on which CHECK holds too.
blinks() {
  until_shot 5 both caret_on "$@" || return 1
  until_shot 5 both caret_off "$@"
}
both() { "$1" && { [ $# -eq 1 ] || "${@:2}"; }; }
# not_at SX SY: the screen pixel there is not the caret's colour.
not_at() {
  local at="p{$1,$2}"
  [ "$(convert "$work/shot.png" -format "%[fx:int(255*$at.r)],%[fx:int(255*$at.g)],%[fx:int(255*$at.b)]" info:)" \
    != "$caret_colour" ]
}
caret=$work/caret
install "$caret" 1 $'launcher_updates\t0'
start "$caret"
find_window login_shown
blinks || fail "the caret did not blink at the end of the account name"
for _ in $(seq 50); do patch_at $((WX + 151)) $((WY + 188)) && break; sleep 0.1; done
patch_at $((WX + 151)) $((WY + 188)) || fail "no patch window over the caret"
# Moved: the blink and its patch follow, nothing of it stays behind.
oldX=$((WX + 151)) oldY=$((WY + 190))
xdotool windowmove "$WID" $((WX + 100)) $((WY + 50))
WX=$((WX + 100)) WY=$((WY + 50))
blinks not_at "$oldX" "$oldY" || fail "the caret did not blink at its place after a move"
for _ in $(seq 50); do patch_at $((WX + 151)) $((WY + 188)) && break; sleep 0.1; done
patch_at $((WX + 151)) $((WY + 188)) || fail "the patch window did not follow the move"
# Another window in front, over the caret: no patch shows over it.
(exec wine notepad) >/dev/null 2>&1 &
notepad=$!
launchers+=("$notepad")
for _ in $(seq 100); do xdotool search --onlyvisible --name 'Notepad' >/dev/null 2>&1 && break; sleep 0.1; done
for _ in $(seq 50); do no_patch && break; sleep 0.1; done
no_patch || fail "the patch window stayed with another window in front"
for _ in 1 2 3 4 5 6; do
  shot
  not_at $((WX + 151)) $((WY + 190)) || fail "the caret showed over the window in front"
  sleep 0.2
done
kill "$notepad"
wait_exit "$notepad" || fail "notepad did not end"
# Behind no window but not in front: the main window shows the blink.
blinks no_patch || fail "the caret did not blink without its patch"
click 20 480  # Exit
wait_exit "$pid" || fail "the launcher did not end after Exit"
echo "caret: passed"

# --- Patch, settings, drag, mute, Run ------------------------------------------
published=$work/published
mkdir -p "$published/data"
head -c 2000000 /dev/urandom >"$published/data/world.pack"
printf 'notes\n' >"$published/readme.txt"
# The map waits for the release below, so that the window, however slow to
# appear, sees its download from the start.
serve "$published" --make-manifest --slow data/world.pack=400000 --hold data/world.pack
release_url=http://127.0.0.1:$port/_release
game=$work/game
install "$game" "$port"
start "$game"
find_window
[ "$WX,$WY" = "280,262" ] || fail "window at $WX,$WY, expected centred at 280,262"

# The bar fills from the left while the download runs, then to its right end
# (looked at in its top row, above the status text).
partly_filled() { is 20 449 140,110,70 && ! is 588 449 140,110,70; }
shot
is 588 449 140,110,70 && fail "the progress bar was full before the map arrived"
curl -sf "$release_url" >/dev/null || fail "the dev update server did not release the map"
until_shot 20 partly_filled || fail "the progress bar was never seen part way"
mid_run=$(brightness 540 480)
until_shot 30 is 588 449 140,110,70 || fail "the progress bar never reached its end"
cmp -s "$published/data/world.pack" "$game/data/world.pack" || fail "world.pack not patched"
cmp -s "$published/readme.txt" "$game/readme.txt" || fail "readme.txt not patched"
until_shot 5 brighter 540 480 "$mid_run" || fail "Run still dimmed after the patch"

click 480 480  # Setup
until_shot 5 is 30 100 100,80,60 || fail "the settings panel did not open"
click 100 150  # the Display row: Windowed -> Fullscreen
click 480 480  # Setup again: closes the panel and writes general.cfg
until_shot 5 has_line "$game/data/general.cfg" 'qvn_fullscreen\t+1' || fail "general.cfg after Setup: $(cat "$game/data/general.cfg")"

# Drag the body by (40, 30), each step seen through before the next. The
# press takes the cursor's position when the launcher handles it, so the
# cursor is nudged until the window follows; from there on it must follow
# exactly.
window_at() {
  for _ in $(seq 250); do
    eval "$(xdotool getwindowgeometry --shell "$WID")"
    [ "$X,$Y" = "$1,$2" ] && return 0
    sleep 0.02
  done
  return 1
}
px=$((WX + 60)) py=$((WY + 250))  # the body, left of the login panel
xdotool mousemove "$px" "$py" mousedown 1
for _ in $(seq 100); do
  px=$((px + 1))
  xdotool mousemove "$px" "$py"
  sleep 0.05
  eval "$(xdotool getwindowgeometry --shell "$WID")"
  [ "$X" != "$WX" ] && break
done
[ "$X" != "$WX" ] || fail "the window did not follow the drag"
window_at "$X" "$Y"
BX=$X BY=$Y
for step in 10 20 30 40; do
  xdotool mousemove $((px + step)) $((py + step * 3 / 4))
  window_at $((BX + step)) $((BY + step * 3 / 4)) || fail "dragged window at $X,$Y after a move of $step"
done
xdotool mouseup 1
eval "$(xdotool getwindowgeometry --shell "$WID")"
[ "$X,$Y" = "$((BX + 40)),$((BY + 30))" ] || fail "dragged window at $X,$Y, expected $((BX + 40)),$((BY + 30))"
WX=$X WY=$Y

click 20 110  # the mute control
click 540 480  # Run: fade out, start the client, end
wait_exit "$pid" || fail "the launcher did not end after Run"
for _ in $(seq 50); do [ -s "$game/client_report.txt" ] && break; sleep 0.1; done
[ -s "$game/client_report.txt" ] || fail "the game client was not started"
expected=$(winepath -w "$game" 2>/dev/null | tr -d '\r')
started_in=$(head -n 1 "$game/client_report.txt" | tr -d '\r')
[ "${started_in,,}" = "${expected,,}" ] || fail "client started in '$started_in', expected '$expected'"
has_line "$game/data/general.cfg" 'launcher_muted\t+1' || fail "the mute state was not saved"
echo "patch, settings, drag, mute and Run: passed"

# --- A failing patch shows the fatal dialog ---------------------------------------
serve "$published" --make-manifest --status data/world.pack=404
broken=$work/broken
install "$broken" "$port"
start "$broken"
find_window
# The dialog's panel (#191423) over the skin's middle.
until_shot 20 is 175 190 25,20,35 || fail "no failure dialog"
click 500 325  # OK
wait_exit "$pid" || fail "the launcher did not end after the failure dialog"
echo "failed patch: passed"

# --- A new launcher shows the restart notice --------------------------------------
newer=$work/newer-published
mkdir -p "$newer"
printf 'a newer launcher' >"$newer/launcher.exe"
serve "$newer" --make-manifest
updated=$work/updated
install "$updated" "$port"
start "$updated"
find_window
until_shot 20 is 175 190 25,20,35 || fail "no restart notice"
# The notice's title is light blue, the error's gold: bluish ink in the title band.
convert "$work/shot.png" -crop "200x24+$((WX + 185))+$((WY + 156))" +repage -fx 'b-r>0.15' \
  -format '%[fx:mean>0]' info: | grep -q 1 || fail "the notice is not the restart notice"
[ -f "$updated/launcher.exe.update" ] || fail "the new launcher was not downloaded"
click 500 325
wait_exit "$pid" || fail "the launcher did not end after the restart notice"
echo "restart notice: passed"
echo "launcher window under Wine: all checks passed"
