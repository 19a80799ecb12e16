#!/usr/bin/env bash
# launcher.exe under Wine started with qvn:// links, and its registration as
# their handler in Wine's registry of the current user:
#   - a usable link, from another working folder, writes the entry token,
#     starts the install folder's client.exe there, shows no window and ends;
#   - every start makes the launcher the scheme's handler: a missing or
#     other command is written with the scheme's two values, one that differs
#     only in letter case is left alone;
#   - a refused link (port=0) gives the ordinary start with its window;
#   - a client that cannot be started is told in the error window, and the
#     launcher ends when it is closed.
# Needs a display and xdotool; run with the Wine environment of scripts/wine-env.sh.
#   links.sh LAUNCHER_EXE CLIENT_EXE
set -euo pipefail
launcher=$1 client=$2
source "$(dirname "$0")/lib.sh"

scheme='HKCU\Software\Classes\qvn'
command_key="$scheme\\shell\\open\\command"
# value KEY NAME: the data of a string value ("" for the default value), or nothing.
value() {
  local out
  if [ -z "$2" ]; then out=$(wine reg query "$1" /ve 2>/dev/null) || return 0
  else out=$(wine reg query "$1" /v "$2" 2>/dev/null) || return 0; fi
  printf '%s\n' "$out" | tr -d '\r' | sed -n 's/^ \+[^ ].*REG_SZ \{4\}//p; s/^ \+[^ ].*REG_SZ$//p' | head -n 1
}
set_value() {
  if [ -z "$2" ]; then wine reg add "$1" /ve /d "$3" /f >/dev/null 2>&1
  else wine reg add "$1" /v "$2" /d "$3" /f >/dev/null 2>&1; fi
}

game=$work/game
install_game "$game"
mkdir -p "$work/elsewhere"
printf 'launcher_updates\t0\n' >"$game/data/general.cfg"
exe_win=$(winepath -w "$game/launcher.exe" | tr -d '\r')
expected_command="\"$exe_win\" \"%1\""

# run_link LINK: starts the launcher from another folder with LINK; sets $pid.
run_link() {
  (cd "$work/elsewhere" && exec wine "$game/launcher.exe" "$1") >/dev/null 2>&1 &
  pid=$!
  launchers+=("$pid")
}
window_shown() { [ -n "$(xdotool search --name '^Quorvane$' 2>/dev/null)" ]; }
# Waits for the launcher to end by itself, failing when a window shows first.
ends_without_window() {
  for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || return 0
    window_shown && fail "link mode showed a window"
    sleep 0.1
  done
  fail "the launcher did not end in link mode"
}

# --- A link, and the registration over another program's command -------------------
wine reg delete "$scheme" /f >/dev/null 2>&1 || true
set_value "$scheme" "" mark
set_value "$scheme" "URL Protocol" mark
set_value "$command_key" "" '"C:\Old\launcher.exe" "%1"'
printf 'earlier\n' >"$game/data/entry_token.dat"
run_link 'qvn://play?user=a%20b&host=10.0.0.1&port=7000&slot=5&token=t'
ends_without_window
for _ in $(seq 100); do [ -s "$game/client_report.txt" ] && break; sleep 0.1; done
[ -s "$game/client_report.txt" ] || fail "the game client was not started"
started_in=$(head -n 1 "$game/client_report.txt" | tr -d '\r')
expected_dir=$(winepath -w "$game" | tr -d '\r')
[ "${started_in,,}" = "${expected_dir,,}" ] || fail "client started in '$started_in', expected '$expected_dir'"
[ "$(tail -n +2 "$game/client_report.txt" | od -An -c | tr -s ' ')" = \
  "$(printf 'a b\n5\n10.0.0.1\n7000\nt\n' | od -An -c | tr -s ' ')" ] ||
  fail "the client saw the entry token: $(tail -n +2 "$game/client_report.txt" | od -c)"
cmp -s "$game/data/entry_token.dat" <(printf 'a b\n5\n10.0.0.1\n7000\nt\n') || fail "entry_token.dat: $(od -c "$game/data/entry_token.dat")"
[ "$(value "$command_key" "")" = "$expected_command" ] || fail "command: '$(value "$command_key" "")', expected '$expected_command'"
[ "$(value "$scheme" "")" = "URL:QVN Protocol" ] || fail "scheme description: '$(value "$scheme" "")'"
[ "$(value "$scheme" "URL Protocol")" = "" ] || fail "URL Protocol: '$(value "$scheme" "URL Protocol")'"
wine reg query "$scheme" /v "URL Protocol" >/dev/null 2>&1 || fail "no URL Protocol value"
echo "link mode and a rewritten registration: passed"

# --- The same command in other letter case is left alone ----------------------------
rm -f "$game/client_report.txt"
set_value "$scheme" "" mark
set_value "$command_key" "" "${expected_command^^}"
run_link 'QVN://play?user=b&host=h&port=1'
ends_without_window
[ "$(value "$command_key" "")" = "${expected_command^^}" ] || fail "a command in other letter case was rewritten"
[ "$(value "$scheme" "")" = mark ] || fail "the scheme key was written though the command matched"
cmp -s "$game/data/entry_token.dat" <(printf 'b\n0\nh\n1\n\n') || fail "entry_token.dat: $(od -c "$game/data/entry_token.dat")"
echo "registration in other letter case: passed"

# --- A missing registration is written; a refused link starts normally ------------------
rm -f "$game/client_report.txt"
wine reg delete "$scheme" /f >/dev/null 2>&1 || true
run_link 'qvn://play?user=a&host=10.0.0.1&port=0'
# Remembered, not asked again: xdotool's search can come back empty while Wine
# destroys one of its own windows under it, so a second look may miss the window.
shown=
for _ in $(seq 300); do
  if window_shown; then shown=1; break; fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$shown" ]; then
  # What the launcher left says why, should this ever fail again.
  why="it still runs"
  if ! kill -0 "$pid" 2>/dev/null; then
    status=0
    wait "$pid" || status=$?
    why="it ended with status $status"
  fi
  fail "no window after a refused link ($why; data/ holds: $(ls "$game/data" | tr '\n' ' '))"
fi
[ "$(value "$command_key" "")" = "$expected_command" ] || fail "no registration written: '$(value "$command_key" "")'"
cmp -s "$game/data/entry_token.dat" <(printf 'b\n0\nh\n1\n\n') || fail "a refused link changed the entry token"
[ ! -e "$game/client_report.txt" ] || fail "a refused link started the client"
# Exit closes it, once the window takes clicks.
for _ in $(seq 30); do
  id=$(xdotool search --name '^Quorvane$' 2>/dev/null | head -n 1) || true
  if [ -n "$id" ] && eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)"; then
    xdotool mousemove $((X + 20)) $((Y + 480)) click 1
  fi
  for _ in $(seq 10); do kill -0 "$pid" 2>/dev/null || break 2; sleep 0.1; done
done
kill -0 "$pid" 2>/dev/null && fail "the launcher did not end after Exit"
echo "refused link: passed"

# --- A client that cannot be started is told in the error window, and the launcher ends ---
mv "$game/client.exe" "$work/client.exe.away"
run_link 'qvn://play?user=c&host=h&port=2'
told=
for _ in $(seq 300); do
  for id in $(xdotool search --name '^Quorvane$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
    { [ "$WIDTH" = 400 ] && [ "$HEIGHT" = 220 ]; } || fail "a ${WIDTH}x$HEIGHT window opened, not the error window"
    told=$id
  done
  [ -n "$told" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$told" ] || fail "no error window for a client that cannot be started"
# OK closes it, once the window takes clicks: pressed beside the button, released on it.
for _ in $(seq 30); do
  xdotool mousemove $((X + 200)) $((Y + 100)) mousedown 1 mousemove $((X + 350)) $((Y + 195)) mouseup 1
  for _ in $(seq 10); do kill -0 "$pid" 2>/dev/null || break 2; sleep 0.1; done
done
kill -0 "$pid" 2>/dev/null && fail "the launcher did not end after the error window"
window_shown && fail "a window stayed after the error window"
cmp -s "$game/data/entry_token.dat" <(printf 'c\n0\nh\n2\n\n') || fail "entry_token.dat: $(od -c "$game/data/entry_token.dat")"
mv "$work/client.exe.away" "$game/client.exe"
echo "a client that cannot be started: passed"

echo "links under Wine: all checks passed"
