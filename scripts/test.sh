#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: C++ unit tests, URL conformance, the
# library fault test, the URL fuzzer, the JavaScript logic and page tests, and the end-to-end
# suite of the real program under its own X server.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
ctest --test-dir "${MURMURO_BUILD_DIR:-build}" --output-on-failure --timeout 900 "$@"
