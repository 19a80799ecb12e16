#!/usr/bin/env bash
# The launcher window's figures under Wine (run by scripts/bench.sh window):
#   start: from starting launcher.exe to its window being visible on the
#          display, against tests/probe/layered_window_probe.exe (one layered
#          window, one frame), alternately, in the same prefix; median of N.
#   idle:  CPU of the launcher's process over 10 s after its patch run (a
#          small game from the dev update server) has ended, the progress bar
#          and its status still drawn, from /proc (user + system time).
#   window_bench.sh WINDOWS_BUILD_DIR QVN_DEVUPDATE [start|idle]... [--runs N]
set -euo pipefail
build=$1 devupdate=$2
shift 2
launcher=$build/cmd/launcher.exe peer=$build/tests/layered_window_probe.exe
runs=10 what=()
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    *) what+=("$1"); shift ;;
  esac
done
[ ${#what[@]} -gt 0 ] || what=(start idle)

work=$(mktemp -d)
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/install/data"
cp "$launcher" "$work/install/launcher.exe"
cp "$peer" "$work/install/probe.exe"
printf 'launcher_updates\t0\n' >"$work/install/data/general.cfg"

now_ms() { echo $(($(date +%s%N) / 1000000)); }
visible() { xdotool search --onlyvisible --name '^Quorvane$' 2>/dev/null | head -n 1 || true; }
# The Windows process of a program started under Wine.
windows_pid() { pgrep -n -f "^[A-Z]:.*\\\\$1\$" || pgrep -n -f "$1\$"; }
stop_program() {
  local id
  id=$(visible) && [ -n "$id" ] && xdotool windowkill "$id" 2>/dev/null || true
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  for _ in $(seq 100); do [ -z "$(visible)" ] && break; sleep 0.05; done
}

# time_to_window EXE: milliseconds from start until its window is visible.
time_to_window() {
  local start pid id
  start=$(now_ms)
  (cd "$work/install" && exec wine "$1") >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 3000); do
    id=$(visible)
    [ -n "$id" ] && break
    sleep 0.005
  done
  echo $(($(now_ms) - start))
  stop_program "$pid"
}

median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

for w in "${what[@]}"; do
  case $w in
    start)
      time_to_window launcher.exe >/dev/null  # a first start warms the prefix and the page cache
      : >"$work/ours" && : >"$work/peer"
      for _ in $(seq "$runs"); do
        time_to_window launcher.exe >>"$work/ours"
        time_to_window probe.exe >>"$work/peer"
      done
      ours=$(median <"$work/ours") theirs=$(median <"$work/peer")
      echo "start to visible window, median of $runs: launcher.exe $ours ms, layered_window_probe.exe $theirs ms," \
        "ratio $(awk -v a="$ours" -v b="$theirs" 'BEGIN {printf "%.2f", a / b}') (target under 1.25)"
      ;;
    idle)
      mkdir -p "$work/published/data"
      head -c 1000000 /dev/urandom >"$work/published/data/world.pack"
      "$devupdate" --root "$work/published" --port 0 --make-manifest >"$work/server.txt" 2>&1 &
      server=$!
      for _ in $(seq 100); do grep -q listening "$work/server.txt" 2>/dev/null && break; sleep 0.05; done
      printf 'update_url\thttp://127.0.0.1:%s\n' "$(sed -n 's/^listening 127\.0\.0\.1://p' "$work/server.txt")" \
        >"$work/install/data/general.cfg"
      (cd "$work/install" && exec wine launcher.exe) >/dev/null 2>&1 &
      pid=$!
      for _ in $(seq 600); do [ -n "$(visible)" ] && break; sleep 0.05; done
      for _ in $(seq 600); do cmp -s "$work/published/data/world.pack" "$work/install/data/world.pack" && break; sleep 0.05; done
      sleep 2  # past the fade-in and the end of the run
      wpid=$(windows_pid launcher.exe)
      ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
      server=$(pgrep -n wineserver)
      a=$(ticks "$wpid") sa=$(ticks "$server")
      sleep 10
      b=$(ticks "$wpid") sb=$(ticks "$server")
      hz=$(getconf CLK_TCK)
      echo "idle CPU over 10 s: launcher.exe $(awk -v d=$((b - a)) -v hz="$hz" 'BEGIN {printf "%.1f", 100 * d / hz / 10}') %" \
        "of one core (target under 1 %); wineserver $(awk -v d=$((sb - sa)) -v hz="$hz" 'BEGIN {printf "%.1f", 100 * d / hz / 10}') %"
      stop_program "$pid"
      ;;
    *) echo "unknown figure: $w" >&2; exit 2 ;;
  esac
done
