# Sourced by the scripts that run Windows programs: a display (Xvfb when there
# is none), a private Wine prefix in the build folder and one wineserver kept
# alive for the whole run. Needs QVN_WINEPREFIX set by the caller.
qvn_started_xvfb=""
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 120); do
    if [ ! -e /tmp/.X11-unix/X$n ] && [ ! -e /tmp/.X$n-lock ]; then
      Xvfb :$n -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
      qvn_started_xvfb=$!
      export DISPLAY=:$n
      for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
      break
    fi
  done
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
