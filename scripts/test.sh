#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs every test: native
# (with ASan and UBSan), the tests that start threads again under
# ThreadSanitizer, and the Windows build under Wine. The benchmark programs
# are built (not run) with the native tests, and every fuzz target is built
# and run on its seeds for a few seconds, so that neither rots unseen.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)

bash scripts/setup.sh

cmake --preset linux >/dev/null
cmake --build --preset linux
cmake --preset windows >/dev/null
cmake --build --preset windows
cmake --preset linux-tsan >/dev/null
cmake --build --preset linux-tsan

QVN_WINEPREFIX=$PWD/build/windows/wineprefix
source scripts/wine-env.sh

status=0
passed=0
failed=0
for preset in linux linux-tsan windows; do
  if [ $preset = windows ]; then
    # The Wine tests run one at a time and mostly wait on Wine: the fuzz
    # targets are built and run meanwhile, below them in the scheduler's
    # order, so that a launcher under Wine never waits on a compiler.
    nice -n 15 bash scripts/fuzz.sh all 3 >build/fuzz-output.txt 2>&1 &
    fuzz=$!
  fi
  log=build/$preset/ctest-output.txt
  ctest --preset $preset 2>&1 | tee "$log" || status=1
  # "100% tests passed, 0 tests failed out of 47"
  if summary=$(grep -Eo '[0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1); then
    read -r f _ _ _ _ total <<<"$summary"
    failed=$((failed + f))
    passed=$((passed + total - f))
  else
    status=1
  fi
done
wait $fuzz || status=1
cat build/fuzz-output.txt
# "fuzz: 14 passed, 0 failed"
if summary=$(grep -Eo '^fuzz: [0-9]+ passed, [0-9]+ failed' build/fuzz-output.txt); then
  read -r _ p _ f _ <<<"$summary"
  passed=$((passed + p))
  failed=$((failed + f))
else
  status=1
fi
echo "test.sh: done in $(( $(date +%s) - start )) s"
echo "tests: $passed passed, $failed failed"
exit $status
