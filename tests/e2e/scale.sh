#!/usr/bin/env bash
# launcher.exe under Wine at the display scales players use, 100, 125, 150 and
# 200 % (LogPixels 96, 120, 144 and 192 in the user's Control Panel\Desktop
# key), one start each:
#   - the window is the skin's 720 x 500 at the scale, centred on the screen;
#   - the login screen is drawn at the scale, and a click on its scaled Login
#     button is the button's (with empty fields, the refusal under it);
#   - at 200 % that refusal's text is twice as tall as at 100 %.
# Wine reads the DPI when the prefix's wineserver starts, so the script has a
# prefix of its own, and a screen of its own that holds the window at 200 %.
# Needs Xvfb, xdotool and ImageMagick.
#   scale.sh LAUNCHER_EXE CLIENT_EXE
#   QVN_E2E_SHOTS: where the shots are kept (scale-96.png ... scale-192.png).
set -euo pipefail
launcher=$1 client=$2
QVN_E2E_FAILED_SHOT=${QVN_E2E_FAILED_SHOT:-/tmp/scale-e2e-failed.png}
source "$(dirname "$0")/lib.sh"
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k >/dev/null 2>&1 || true; cleanup' EXIT

screen_w=2048 screen_h=1536
display_file=$work/display
Xvfb -displayfd 3 -screen 0 ${screen_w}x${screen_h}x24 -br -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
servers+=($!)
for _ in $(seq 100); do grep -q '^[0-9][0-9]*$' "$display_file" && break; sleep 0.1; done
[ -s "$display_file" ] || fail "Xvfb did not start"
export DISPLAY=:$(head -n 1 "$display_file")
wineboot -i >/dev/null 2>&1 </dev/null || true

# use_dpi DPI: the prefix's display DPI from the next start of its wineserver.
use_dpi() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  python3 - "$WINEPREFIX/user.reg" "$1" <<'PY'
import re, sys
path, dpi = sys.argv[1], int(sys.argv[2])
text = open(path, encoding="utf-8").read()
value = '"LogPixels"=dword:%08x\n' % dpi
head = re.search(r'^\[Control Panel\\\\Desktop\][^\n]*\n(#time=[^\n]*\n)?', text, re.M)
if head is None:
    text += '\n[Control Panel\\\\Desktop]\n' + value
else:
    end = text.find('\n[', head.end())
    end = len(text) if end < 0 else end + 1
    body = re.sub(r'^"LogPixels"=[^\n]*\n', '', text[head.end():end], flags=re.M)
    text = text[:head.end()] + value + body + text[end:]
open(path, "w", encoding="utf-8").write(text)
PY
  scale_dpi=$1
}

red_text=200,100,100  # the refusal under the Login button
refusal() { has_ink 145 336 310 20 $red_text; }
# ink_rows X Y W H R,G,B: how many rows of that rectangle hold the colour.
ink_rows() {
  convert "$work/shot.png" -crop "$(crop "$1" "$2" "$3" "$4")" +repage -fuzz 3% \
    -fill black +opaque "rgb($5)" -fill white -opaque "rgb($5)" -trim -format '%h' info:
}

declare -A rows
for dpi in 96 120 144 192; do
  use_dpi "$dpi"
  dir=$work/install-$dpi
  install_game "$dir"
  printf 'launcher_updates\t0\n' >"$dir/data/general.cfg"
  start "$dir"
  find_window login_shown
  w=$(dev 720) h=$(dev 500)
  [ "$WX,$WY" = "$(((screen_w - w) / 2)),$(((screen_h - h) / 2))" ] ||
    fail "the ${w}x$h window at $WX,$WY at $dpi DPI, not centred"
  click 300 314  # Login
  until_shot 10 refusal || fail "a click on the Login button at $dpi DPI was not the button's"
  keep_shot "scale-$dpi"
  rows[$dpi]=$(ink_rows 145 336 310 20 $red_text)
  click 20 480  # Exit
  wait_exit "$pid" || fail "the launcher did not end after Exit at $dpi DPI"
  echo "$dpi DPI: a ${w}x$h window, Login answered, refusal ${rows[$dpi]} rows tall: passed"
done
# Drawn at the scaled height, give or take a row of hinting.
[ $((rows[192] * 10)) -ge $((rows[96] * 18)) ] && [ $((rows[192] * 10)) -le $((rows[96] * 22)) ] ||
  fail "text ${rows[192]} rows tall at 200 % against ${rows[96]} at 100 %"
echo "launcher at every display scale under Wine: all checks passed"
