#!/usr/bin/env bash
# launcher.exe's login, server, character and creation screens under Wine as a
# player sees them, against the dev login service on loopback (updates off):
#   - a wrong password shows the refusal under the Login button;
#   - the right one with Remember Me, the second of two servers, the
#     characters, a refused name and then a creation, a deletion through the
#     confirmation, and Enter Game: the entry token holds what the service
#     handed out, the game client starts and the launcher ends;
#   - the next start logs in with the saved token by itself; with auto-login
#     set on the character screen, the start after that enters the game alone;
#   - a silent service reads "Offline" and a login is "not responding".
# What the service saw comes from its request log (qvn-devlogin --log).
# Needs a display, xdotool and ImageMagick; run with the Wine environment of
# scripts/wine-env.sh.
#   screens.sh LAUNCHER_EXE CLIENT_EXE QVN_DEVLOGIN
# QVN_E2E_SHOTS=DIR keeps the screenshots of the key points there.
set -euo pipefail
launcher=$1 client=$2 devlogin=$3
QVN_E2E_FAILED_SHOT=${QVN_E2E_FAILED_SHOT:-/tmp/screens-e2e-failed.png}
source "$(dirname "$0")/lib.sh"

# The screens' colours.
frame=100,80,60          # panel and button frames
red_text=200,100,100     # messages under the buttons
online=80,180,80 offline=200,80,80
chosen_slot=180,150,100 other_slot=60,50,40
name_text=200,190,180    # a character's name in its slot
panel=25,20,35

# Each screen by its panel's top row and separator line.
servers_shown() { is 300 125 $frame && is 300 163 $frame; }
chars_shown() { is 20 200 $frame && is 300 70 $frame && is 300 106 $frame; }
create_shown() { is 300 110 $frame && is 300 148 $frame; }
confirm_shown() { chars_shown && is 300 190 $frame && is 300 309 $frame; }
# Server row i highlighted or not, seen right of its texts.
row_chosen() { ! is 460 $((182 + 30 * $1)) $panel; }
# Slot n's box: framed as chosen, and whether a name is written in it.
slot_x() { echo $((60 + 165 * ($1 % 3))); }
slot_y() { echo $((116 + 85 * ($1 / 3))); }
slot_chosen() { is "$(slot_x "$1")" $(($(slot_y "$1") + 35)) $chosen_slot; }
slot_named() { has_ink $(($(slot_x "$1") + 5)) $(($(slot_y "$1") + 22)) 140 18 $name_text; }
slot_click() { click $(($(slot_x "$1") + 75)) $(($(slot_y "$1") + 35)); }
login_error() { has_ink 145 336 310 20 $red_text; }
create_error() { has_ink 145 316 310 20 $red_text; }

# Keys go to the window with the input focus.
focus() { xdotool windowfocus "$WID" 2>/dev/null || true; }
typed() { focus; xdotool type --delay 40 "$1"; sleep 0.2; }
press() { focus; xdotool key --delay 40 "$@"; sleep 0.2; }

requests=$work/requests.log
# logged PATTERN [SECONDS]: waits for a line of the request log.
logged() {
  for _ in $(seq $((${2:-15} * 10))); do
    has_line "$requests" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
# log_since N: the request log from line N + 1 on.
log_since() { tail -n +$(($1 + 1)) "$requests"; }
log_length() { wc -l <"$requests"; }

# install_for DIR PORT: an install folder talking to the login service at PORT.
install_for() {
  install_game "$1"
  printf 'launcher_updates\t0\n' >"$1/data/general.cfg"
  printf 'MASTER_SERVER_IP 127.0.0.1\nMASTER_SERVER_PORT %s\n' "$2" >"$1/data/server.cfg"
}

# entered DIR SLOT PORT FROM: the game client started in DIR with the entry
# token of the address request logged after line FROM of the request log, and
# the launcher ended.
entered() {
  local dir=$1 slot=$2 gport=$3 from=$4 line token
  wait_exit "$pid" 30 || fail "the launcher did not end after entering the game"
  for _ in $(seq 50); do [ -s "$dir/client_report.txt" ] && break; sleep 0.1; done
  [ -s "$dir/client_report.txt" ] || fail "the game client was not started"
  line=$(log_since "$from" | grep -P "^address demo slot $slot 10\.1\.2\.3 $gport [0-9a-f]{32}\$") ||
    fail "no address handed out for slot $slot: $(log_since "$from")"
  [ "$(wc -l <<<"$line")" = 1 ] || fail "more than one address request: $line"
  token=${line##* }
  printf 'demo\n%s\n10.1.2.3\n%s\n%s\n' "$slot" "$gport" "$token" >"$work/expected_entry"
  cmp -s "$work/expected_entry" "$dir/data/entry_token.dat" ||
    fail "entry token: '$(cat "$dir/data/entry_token.dat")', expected '$(cat "$work/expected_entry")'"
  expected_dir=$(winepath -w "$dir" 2>/dev/null | tr -d '\r')
  started_in=$(head -n 1 "$dir/client_report.txt" | tr -d '\r')
  [ "${started_in,,}" = "${expected_dir,,}" ] || fail "client started in '$started_in', expected '$expected_dir'"
  tail -n +2 "$dir/client_report.txt" | cmp -s - "$work/expected_entry" || fail "the client read another entry token"
}

# Two servers, "demo" with Aldric and Lyra on the second (10.1.2.3, port 8014),
# as the screens' tests in tests/window have them too.
lobby=$(cd "$(dirname "$0")/../support" && pwd)/lobby.json
serve_program "$devlogin" --data "$lobby" --port 0 --log "$requests"
game=$work/game
install_for "$game" "$port"

# --- A wrong password, then the right one through to the game ------------------
start "$game"
find_window login_shown
until_shot 20 is 390 136 $online || fail "the login service's status is not Online"
keep_shot login-online
click 200 195  # the name field
typed demo
click 200 245  # the password field
typed wrong
press Return
logged 'login demo refused' || fail "the service saw no refused login: $(cat "$requests")"
until_shot 15 login_error || fail "no refusal shown under the Login button"
login_shown || fail "a refused login left the login screen"
# "Invalid username or password" ends left of where the longer messages go on.
has_ink 330 336 125 20 $red_text && fail "the refusal is longer than 'Invalid username or password'"
keep_shot login-refused

click 200 245
press ctrl+a BackSpace
typed secret
click 150 272  # Remember Me
click 300 314  # Login
logged 'login demo accepted' || fail "the service saw no accepted login: $(cat "$requests")"
until_shot 15 servers_shown || fail "no server selection after the login"
row_chosen 0 && ! row_chosen 1 || fail "the first server is not the one chosen at first"
click 300 220  # the second row
until_shot 5 row_chosen 1 || fail "the second server was not chosen"
row_chosen 0 && fail "both servers look chosen"
keep_shot servers
click 347 339  # Connect
until_shot 15 chars_shown || fail "no character selection after Connect"
slot_chosen 0 && slot_named 0 && slot_named 1 || fail "the characters are not shown in slots 0 and 1"
slot_chosen 1 || slot_named 2 || slot_chosen 2 && fail "slot 1 or 2 looks chosen, or slot 2 holds a name"
keep_shot characters

slot_click 2  # empty: the creation screen for it
until_shot 5 create_shown || fail "no creation screen for the empty slot"
typed Sigma  # holds a reserved word
press Return
until_shot 5 create_error || fail "no message for a refused name"
keep_shot create-refused
press BackSpace BackSpace BackSpace BackSpace BackSpace
typed Rowan
click 347 294  # Create
logged 'create demo slot 2 Rowan accepted' || fail "the service made no character: $(cat "$requests")"
until_shot 15 chars_shown || fail "no character selection after the creation"
until_shot 5 slot_named 2 || fail "the new character is not shown in slot 2"
slot_chosen 2 || fail "the new character's slot is not the one chosen"
grep -q Sigma "$requests" && fail "a refused name reached the service"
keep_shot created

slot_click 1
until_shot 5 slot_chosen 1 || fail "slot 1 was not chosen"
click 335 364  # Delete
until_shot 5 confirm_shown || fail "no confirmation before the deletion"
keep_shot confirm-delete
grep -q '^delete' "$requests" && fail "deleted before the confirmation"
click 252 278  # the confirmation's Delete
logged 'delete demo slot 1 accepted' || fail "the service deleted nothing: $(cat "$requests")"
until_shot 15 eval '! slot_named 1' || fail "the deleted character is still shown"
confirm_shown && fail "the confirmation stayed open"
slot_named 0 && slot_named 2 || fail "the other characters went too"
keep_shot deleted

slot_click 0
until_shot 5 slot_chosen 0 || fail "slot 0 was not chosen"
before=$(log_length)
click 435 364  # Enter Game
entered "$game" 0 8014 "$before"
# Every request of the run once, in the player's order (handshakes aside).
grep -v '^connect$' "$requests" | sed 's/ [0-9a-f]\{32\}$/ TOKEN/' >"$work/seen"
printf '%s\n' 'login demo refused' 'login demo accepted' 'servers demo' 'characters demo' \
  'create demo slot 2 Rowan accepted' 'characters demo' 'delete demo slot 1 accepted' 'characters demo' \
  'address demo slot 0 10.1.2.3 8014 TOKEN' >"$work/expected_requests"
cmp -s "$work/seen" "$work/expected_requests" || fail "the service saw: $(cat "$work/seen")"
[ -s "$game/data/remember_token.dat" ] || fail "Remember Me saved no token"
grep -q '"rememberMe": true' "$game/data/launcher_auth.json" || fail "Remember Me not saved: $(cat "$game/data/launcher_auth.json")"
echo "password login, servers, creation, deletion and entry: passed"

# --- The saved token logs in by itself -------------------------------------------
rm -f "$game/client_report.txt"
before=$(log_length)
start "$game"
find_window eval 'login_shown || servers_shown'
logged 'token-login demo accepted' || fail "no token login: $(log_since "$before")"
until_shot 15 servers_shown || fail "no server selection after the token login"
log_since "$before" | grep -q '^login ' && fail "a password was sent"
keep_shot token-login
click 347 339  # Connect
until_shot 15 chars_shown || fail "no character selection after the token login"
slot_chosen 0 && slot_named 0 && slot_named 2 && ! slot_named 1 || fail "the characters after the token login differ"
keep_shot token-characters
# Auto-login for the next start: checked, delay 3 -> 1.
click 47 398
click 489 399
click 489 399
for _ in $(seq 50); do
  grep -q '"autoLoginDelay": 1' "$game/data/launcher_auth.json" && break
  sleep 0.1
done
grep -q '"autoLoginEnabled": true' "$game/data/launcher_auth.json" &&
  grep -q '"autoLoginDelay": 1' "$game/data/launcher_auth.json" || fail "auto-login not saved: $(cat "$game/data/launcher_auth.json")"
press Escape  # back to the login screen
until_shot 5 login_shown || fail "Escape did not return to the login screen"
press Escape  # closes the launcher
wait_exit "$pid" || fail "the launcher did not end on Escape"
[ ! -e "$game/client_report.txt" ] || fail "the game started without auto-login"
echo "token login: passed"

# --- Auto-login enters the game by itself -----------------------------------------
before=$(log_length)
start "$game"
find_window eval 'login_shown || servers_shown || chars_shown'
until_shot 30 servers_shown || fail "no server selection after the token login"
click 347 339  # Connect: the countdown runs, nothing else is touched
shot
keep_shot auto-login  # the countdown, when the shot comes before its end
entered "$game" 0 8014 "$before"
echo "auto-login: passed"

# --- A silent login service ---------------------------------------------------------
serve_program "$devlogin" --data "$lobby" --port 0 --silent
quiet=$work/quiet
install_for "$quiet" "$port"
start "$quiet"
find_window login_shown
until_shot 20 is 390 136 $offline || fail "a silent service's status is not Offline"
keep_shot offline
click 200 195
typed demo
click 200 245
typed secret
press Return
until_shot 20 login_error || fail "no message for a silent service"
keep_shot not-responding
# Longer than the refusal: "Server not responding (127.0.0.1)" reaches further right.
has_ink 330 336 125 20 $red_text || fail "the message is too short for 'Server not responding (127.0.0.1)'"
press Escape
wait_exit "$pid" || fail "the launcher did not end on Escape"
echo "silent service: passed"
echo "launcher screens under Wine: all checks passed"
