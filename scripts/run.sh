#!/usr/bin/env bash
# Installs what is missing, builds, and starts Murmuro.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "Murmuro needs a graphical desktop: no display found (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
  exit 1
fi
scripts/install-deps.sh
# Only the program and what it loads: the tests and tools are not needed to run it.
scripts/build.sh murmuro
exec "${MURMURO_BUILD_DIR:-build}/host/app/murmuro"
