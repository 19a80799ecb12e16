#!/usr/bin/env bash
# Builds the benchmarks (optimised, native) and prints each figure as a ratio
# against its peer measured in the same run on the same data.
#   scripts/bench.sh [frame | window [start|idle]... | patch [check|signed|publish|share|verify|hash|download|resume|memory|limit]... | pack | delta [index|memory|speed|pack|change]...]
# The patch benchmarks generate about 5 GB of data under build/bench/patchdata
# once and keep it for later runs; the pack benchmark about 400 MB under
# build/bench/packdata; the delta benchmarks about 8 GB under
# build/bench/deltadata (the 4 GiB files are sparse and removed afterwards).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh bench
cmake --preset bench >/dev/null
cmake --build --preset bench

ratio() { # json name-a name-b
  python3 - "$1" "$2" "$3" <<'PY'
import json, sys
runs = {b["name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]}
a, b = runs[sys.argv[2]], runs[sys.argv[3]]
print(f"{sys.argv[2]}: {a/1000:.1f} us, {sys.argv[3]}: {b/1000:.1f} us, ratio {a/b:.2f}")
PY
}

what=${1:-frame}
case $what in
  frame)
    out=build/bench/frame.json
    # The repetitions of all the benchmarks interleaved: on a machine shared
    # with other work, a frame and its memcpy peer then see the same load.
    build/bench/bench/frame_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
      --benchmark_min_time=0.5 --benchmark_enable_random_interleaving=true --benchmark_format=json >"$out"
    ratio "$out" BM_ComposeFrame_median BM_MemcpyFrame_median
    ratio "$out" BM_ComposeFrame200_median BM_MemcpyFrame200_median
    ratio "$out" BM_ComposeFrameWithSettings_median BM_MemcpyFrame_median
    ratio "$out" BM_ComposeFrameCharScreen_median BM_MemcpyFrame_median ;;
  window)
    shift
    cmake --preset linux >/dev/null
    cmake --build --preset linux --target qvn-devupdate
    cmake --preset windows >/dev/null
    cmake --build --preset windows --target launcher layered_window_probe
    QVN_WINEPREFIX=$PWD/build/windows/wineprefix
    source scripts/wine-env.sh
    bash bench/window_bench.sh build/windows build/linux/tools/qvn-devupdate "$@" ;;
  patch)
    shift
    python3 bench/patchbench.py build/bench build/bench/patchdata "$@" ;;
  pack)
    python3 bench/packbench.py build/bench build/bench/packdata ;;
  delta)
    shift
    python3 bench/deltabench.py build/bench build/bench/deltadata "$@" ;;
  *) echo "usage: scripts/bench.sh [frame | window [start|idle]... | patch [check|signed|publish|share|verify|hash|download|resume|memory|limit]... | pack | delta [index|memory|speed|pack|change]...]" >&2; exit 2 ;;
esac
