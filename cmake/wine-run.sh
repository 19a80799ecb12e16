#!/usr/bin/env bash
# Runs a Windows executable under Wine. CTest uses this as the cross-compiling
# emulator: wine-run.sh --prefix DIR program.exe [args...]
set -euo pipefail
if [ "${1:-}" = --prefix ]; then
  export WINEPREFIX=$2
  shift 2
fi
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko prompts in a fresh prefix.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec wine "$@"
