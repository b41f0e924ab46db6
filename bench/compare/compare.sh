#!/usr/bin/env bash
# tavproc side by side with pandas and GMT on three cleaning jobs of 1e6 values (see
# compare.py): installs pandas, SciPy and GMT from Debian where missing, builds the release
# tavproc, and prints the table of whole-job times, the ratios and the agreement checks.
# Arguments go to compare.py, for example --size 100000 for a quick look or --repeat 3.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/deps.sh python3-pandas python3-scipy gmt gawk
cmake --preset release >/dev/null
cmake --build --preset release --target tavproc
exec /usr/bin/python3 bench/compare/compare.py --tavproc build/release/tools/tavproc/tavproc \
  --work build/compare "$@"
