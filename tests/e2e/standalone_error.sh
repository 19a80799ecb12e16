#!/usr/bin/env bash
# The stand-alone error window under Wine, as a player sees it: it paints the
# message and the code, and closes on Enter, on Escape and on a click released
# on OK. Needs a display, xdotool and ImageMagick; run with the Wine
# environment of scripts/wine-env.sh.
#   standalone_error.sh PROBE_EXE
set -euo pipefail
probe=$1
shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Waits for the window and its first paint; prints its id and position.
find_window() {
  for _ in $(seq 200); do
    for id in $(xdotool search --name '^Quorvane$' 2>/dev/null); do
      eval "$(xdotool getwindowgeometry --shell "$id")"
      if [ "$WIDTH" = 400 ] && [ "$HEIGHT" = 220 ]; then
        import -window root -crop "400x220+$X+$Y" +repage "$shots/shot.png" 2>/dev/null || continue
        if [ "$(pixel 5 5)" = "25,20,35" ]; then
          echo "$id $X $Y"
          return 0
        fi
      fi
    done
    sleep 0.1
  done
  return 1
}

pixel() { convert "$shots/shot.png" -format "%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]" info:; }

# Share of a region's pixels that are not the panel colour: the ink of text.
ink() {
  convert "$shots/shot.png" -crop "$1" +repage -fill black -opaque 'rgb(25,20,35)' -fill white +opaque black \
    -format '%[fx:mean]' info:
}

wait_exit() {
  for _ in $(seq 100); do
    kill -0 "$1" 2>/dev/null || { wait "$1"; return $?; }
    sleep 0.1
  done
  kill "$1" 2>/dev/null || true
  return 1
}

# Until the window at (x, y) draws its OK button hovered: then the window has
# taken the pointer's arrival, and with it the keyboard (no window manager
# runs, so the keys go where the pointer is).
wait_hover() {
  local x=$1 y=$2
  for _ in $(seq 100); do
    import -window root -crop "400x220+$x+$y" +repage "$shots/shot.png" 2>/dev/null || continue
    [ "$(pixel 316 183)" != "60,50,40" ] && return 0
    sleep 0.05
  done
  return 1
}

# Until the window is gone from the display.
wait_gone() {
  for _ in $(seq 100); do
    xdotool getwindowname "$1" >/dev/null 2>&1 || return 0
    sleep 0.05
  done
  return 1
}

close_with() {
  local how=$1 id=$2 x=$3 y=$4
  case $how in
    Return|Escape)
      # From outside, so that the window sees the pointer arrive.
      xdotool mousemove 0 0 mousemove $((x + 350)) $((y + 195)) mousemove $((x + 351)) $((y + 195))
      wait_hover "$x" "$y" || fail "the OK button never showed the pointer over it"
      xdotool key "$how" ;;
    click)
      # Pressed outside the button, then released on it: that is a click on OK.
      xdotool mousemove $((x + 200)) $((y + 100)) mousedown 1
      sleep 0.2
      xdotool mousemove $((x + 350)) $((y + 195)) mouseup 1 ;;
  esac
}

for how in Return Escape click; do
  xdotool mousemove 0 0  # off the window, whose first paint shows no button hovered
  wine "$probe" "Failed to load the launcher skin." "E:2" &
  pid=$!
  read -r id x y < <(find_window) || fail "no painted error window ($how)"
  [ "$(pixel 0 0)" = "100,80,60" ] || fail "frame colour at (0,0): $(pixel 0 0)"
  [ "$(pixel 316 183)" = "60,50,40" ] || fail "OK button face: $(pixel 316 183)"
  awk "BEGIN{exit !($(ink 300x16+15+38) > 0.05)}" || fail "no message text"
  awk "BEGIN{exit !($(ink 60x16+15+192) > 0.05)}" || fail "no code text"
  close_with "$how" "$id" "$x" "$y"
  wait_exit $pid || fail "window did not close on $how"
  echo "closes on $how"
done

# Two errors in one run: each shows its own window, the second one after the first.
wine "$probe" "A launcher update could not be applied." "E:4" "The launcher folder contains unexpected files." "E:1" &
pid=$!
for n in 1 2; do
  read -r id x y < <(find_window) || fail "no window $n of 2"
  close_with Return "$id" "$x" "$y"
  wait_gone "$id" || fail "window $n of 2 did not close"
done
wait_exit $pid || fail "two windows in one run did not both close"
echo "two errors in one run: both shown"
echo "standalone error window: all checks passed"
