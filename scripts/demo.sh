#!/usr/bin/env bash
# The main job: installs what is missing, builds the release configuration and runs the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
if [ -x build/release/tools/tavproc/tavproc ]; then
  build/release/tools/tavproc/tavproc demo "$@"
else
  build/release/examples/quickstart
fi
