#!/usr/bin/env bash
# The editor in the browser in headless Chromium (tools/serve/browser/editor-test.mjs): a fresh
# import of the demonstration's log opened with `tavproc serve`, the ghost box-selected,
# deleted, undone and redone, the file read with the tool after each step. Uses the tool of the
# given preset's build (default debug; built by scripts/test.sh) and saves a screenshot of each
# step under build/browser-test/.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-debug}"
tool="build/$preset/tools/tavproc/tavproc"
if [ ! -x "$tool" ]; then
  echo "browser-test: no $tool (build the $preset preset first)" >&2
  exit 1
fi
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "browser-test: needs node and npm" >&2
  exit 1
fi
if [ ! -d tools/serve/browser/node_modules/puppeteer-core ]; then
  (cd tools/serve/browser && npm ci --no-audit --no-fund)
fi
node tools/serve/browser/editor-test.mjs "$tool" build/browser-test
