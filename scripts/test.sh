#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: C++ unit tests, URL conformance, the
# library fault test, the URL fuzzer, the JavaScript logic and page tests, and the end-to-end
# suite of the real program under its own X server.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
# Tests run side by side, one per core; a test that holds several cores says so (CTest's
# PROCESSORS), and the CPU-bound fuzzing and fault runs keep apart through a RESOURCE_LOCK.
jobs=$(nproc 2>/dev/null || echo 4)
progress=()
if [[ -t 1 ]]; then progress=(--progress); fi
ctest --test-dir "${MURMURO_BUILD_DIR:-build}" --output-on-failure "${progress[@]}" --timeout 900 -j "$jobs" "$@"
