#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for a while: `scripts/fuzz.sh [seconds]` (default 60
# per target). Each run starts from the target's seeds and kept crash inputs; the inputs it finds
# go to build/fuzz/work/<target>/. A crash leaves its input under build/fuzz/artifacts/<target>/;
# once fixed, copy that file into tests/fuzz/regressions/<target>/ so that the normal test suite
# replays it. Exits non-zero when any target crashed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
# FUZZ_RUNS=N runs a fixed number of inputs from a fixed seed instead of a time: the same inputs on
# every machine, as CI wants (a crash found there is reproducible, not luck of timing).
if [ -n "${FUZZ_RUNS:-}" ]; then
  budget=(-runs="$FUZZ_RUNS" -seed=1)
else
  budget=(-max_total_time="$seconds")
fi
scripts/deps.sh clang libclang-rt-14-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
bin=build/fuzz/tests/fuzz
failed=()
for program in "$bin"/fuzz_*; do
  name="$(basename "$program")"
  name="${name#fuzz_}"
  work="build/fuzz/work/$name"
  artifacts="build/fuzz/artifacts/$name"
  mkdir -p "$work" "$artifacts" "tests/fuzz/corpus/$name" "tests/fuzz/regressions/$name"
  if [ -n "${FUZZ_RUNS:-}" ]; then echo "== $name: $FUZZ_RUNS runs from seed 1"; else echo "== $name: ${seconds}s"; fi
  start=$(date +%s)
  # Flags of a target's own (such as a shorter -max_len) stand in tests/fuzz/options/<target>.flags.
  flags=()
  [ -f "tests/fuzz/options/$name.flags" ] && read -r -a flags < "tests/fuzz/options/$name.flags"
  if "$program" "${budget[@]}" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
      "${flags[@]}" -artifact_prefix="$artifacts/" "$work" "tests/fuzz/corpus/$name" \
      "tests/fuzz/regressions/$name" >"build/fuzz/$name.log" 2>&1; then
    status="no crash"
  else
    status="CRASH (see build/fuzz/$name.log and $artifacts/)"
    failed+=("$name")
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "build/fuzz/$name.log" | grep -o '[0-9]*$' || echo '?')
  cov=$(grep -o 'cov: [0-9]*' "build/fuzz/$name.log" | tail -1 | grep -o '[0-9]*' || echo '?')
  echo "   $status; $runs runs in $(( $(date +%s) - start ))s, coverage $cov edges, corpus $(ls "$work" | wc -l) new inputs"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "crashed: ${failed[*]}"
  exit 1
fi
