#!/usr/bin/env bash
# Cross-builds the portable core and its unit tests for Windows with mingw-w64 and runs them
# under Wine: every core unit test except those tests/windows/excluded-tests.txt lists with its
# reason, and the URL conformance data with the differences of the system's IDNA listed in
# tests/data/url/windows-differences.json. Installs what is missing from Debian first
# (mingw-w64, Wine and GoogleTest's sources: 1.1 GB or more), so it is not part of scripts/test.sh.
# Usage: scripts/test-windows.sh [GTEST FILTER]   e.g. scripts/test-windows.sh 'LibraryStore*'
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${MURMURO_WINDOWS_BUILD_DIR:-build-windows}

scripts/install-deps.sh --windows

if [[ ! -f "$BUILD_DIR/build.ninja" ]]; then
  echo "Configuring $BUILD_DIR (once)…"
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" >/dev/null
fi
cmake --build "$BUILD_DIR" --target murmuro_unit_tests url_conformance

# A Wine prefix of its own, thrown away afterwards, so no state of an earlier run or of the
# user's own Wine is involved.
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/murmuro-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
echo "Preparing a Wine prefix in $WINEPREFIX"
wineboot --init >/dev/null 2>&1 || true
wineserver -w

# The exclusions: one "Suite.Test" pattern a line, each under a comment that gives the reason.
excluded=$(grep -v '^[[:space:]]*\(#\|$\)' tests/windows/excluded-tests.txt | sed 's/[[:space:]]*$//' | paste -sd: -)
filter="${1:-*}-${excluded}"
status=0
echo "Unit tests under Wine"
wine "$BUILD_DIR/host/tests/murmuro_unit_tests.exe" --gtest_filter="$filter" --gtest_brief=1 || status=1

echo "URL conformance under Wine"
for name in urltestdata toascii; do
  wine "$BUILD_DIR/host/tools/url_conformance/url_conformance.exe" \
    --differences tests/data/url/windows-differences.json "tests/data/url/$name.json" || status=1
done
exit $status
