#!/usr/bin/env bash
# Runs the whole test suite once under valgrind memcheck (debug build): every leak, invalid access
# or use of uninitialised memory fails the test it happens in, and the script exits non-zero.
# The two tests that only run CMake scripts (exported symbols, consumer package) are left out.
# Per-test logs: build/debug/Testing/Temporary/MemoryChecker.*.log
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh valgrind
cmake --preset debug >/dev/null
cmake --build --preset debug
start=$(date +%s)
ctest --test-dir build/debug -T memcheck -j "${JOBS:-$(nproc)}" \
  -E '^(consumer_package|exported_symbols)$' \
  --overwrite MemoryCheckCommand="$(command -v valgrind)" \
  --overwrite MemoryCheckCommandOptions="--tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes --error-exitcode=97 --num-callers=30" \
  --output-on-failure
echo "memcheck of the suite took $(( $(date +%s) - start ))s"
