# Sourced by the scripts that run Windows programs: a display (Xvfb when there
# is none), a private Wine prefix in the build folder and one wineserver kept
# alive for the whole run. Needs QVN_WINEPREFIX set by the caller.
qvn_started_xvfb=""
if [ -z "${DISPLAY:-}" ]; then
  # Xvfb takes a free display itself, so that two runs started together never
  # pick the same one, and writes its number once it accepts clients.
  qvn_display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$qvn_display_file" >/dev/null 2>&1 &
  qvn_started_xvfb=$!
  for _ in $(seq 100); do grep -q '^[0-9][0-9]*$' "$qvn_display_file" && break; sleep 0.1; done
  qvn_display=$(head -n 1 "$qvn_display_file")
  rm -f "$qvn_display_file"
  if [ -z "$qvn_display" ]; then
    kill "$qvn_started_xvfb" 2>/dev/null || true
    echo "wine-env: Xvfb did not start" >&2
    exit 1
  fi
  export DISPLAY=:$qvn_display
fi
export WINEPREFIX=$QVN_WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
# One server for the whole run (it fails harmlessly when one already runs).
wineserver -p 600 2>/dev/null || true
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1 </dev/null || true
fi
# Start Wine's own services now, detached from our output: started later by a
# test, they would hold the test's output pipe open and CTest would wait on it.
wine cmd.exe /c exit >/dev/null 2>&1 </dev/null || true
qvn_wine_cleanup() {
  WINEPREFIX=$QVN_WINEPREFIX wineserver -k >/dev/null 2>&1 || true
  [ -n "$qvn_started_xvfb" ] && kill "$qvn_started_xvfb" 2>/dev/null || true
}
trap qvn_wine_cleanup EXIT
