#!/usr/bin/env bash
# Runs the whole test suite once under valgrind memcheck (debug build): every leak, invalid access
# or use of uninitialised memory fails the test it happens in, and the script exits non-zero.
# The tests that only run CMake scripts (exported symbols, consumer package, the Python package
# installed) are left out, and so are the Python module's tests: the interpreter keeps memory
# valgrind reports as leaks (those tests run under the sanitizers in scripts/test.sh asan).
# Per-test logs: build/debug/Testing/Temporary/MemoryChecker.*.log
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh valgrind
cmake --preset debug >/dev/null
cmake --build --preset debug
start=$(date +%s)
ctest --test-dir build/debug -T memcheck -j "${JOBS:-$(nproc)}" \
  -E '^(consumer_package|exported_symbols|python_module|python_installed)$' \
  --overwrite MemoryCheckCommand="$(command -v valgrind)" \
  --overwrite MemoryCheckCommandOptions="--tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes --error-exitcode=97 --num-callers=30" \
  --output-on-failure
echo "memcheck of the suite took $(( $(date +%s) - start ))s"
