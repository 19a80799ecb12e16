#!/usr/bin/env bash
# Kills the headless patch run at random moments while it replaces files and
# checks that no file is ever left half old, half new.
#   scripts/stress-patch.sh [KILLS] [SEED]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset bench >/dev/null
cmake --build --preset bench
python3 bench/stress_patch.py build/bench build/bench/patchdata "$@"
