#!/usr/bin/env bash
# Every test: installs what is missing, configures, builds and runs the whole suite. The Python
# module's pytest suite is the suite's test python_module, run with Debian's /usr/bin/python3:
# any status of pytest but 0 (failures, an interrupted or wrong run, no test collected) fails
# it, and so fails ctest and this script.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
preset="${1:-debug}"
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset"
