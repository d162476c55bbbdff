#!/usr/bin/env bash
# Configures (once) and builds into build/: the targets named, or everything.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${MURMURO_BUILD_DIR:-build}
if [[ ! -f "$BUILD_DIR/build.ninja" ]]; then
  echo "Configuring $BUILD_DIR (once)…"
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# In CI a compiler warning fails the build.
if [[ "${CI:-}" == true ]]; then
  cmake -S . -B "$BUILD_DIR" -DMURMURO_WERROR=ON >/dev/null
fi
# Ninja's status line ([done/total] step) shows how far the build is; on a terminal it stays on
# one line.
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$BUILD_DIR" "${targets[@]}"
