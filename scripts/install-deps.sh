#!/usr/bin/env bash
# Installs whatever the build and the tests need and is missing: Debian packages through apt-get,
# JavaScript tools through npm ci. Quiet and quick when everything is there already.
# With --windows: what scripts/test-windows.sh needs instead (mingw-w64, Wine, GoogleTest's
# sources), and no npm packages.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  cmake ninja-build g++ pkg-config
  libwebkitgtk-6.0-dev libepoxy-dev libicu-dev nlohmann-json3-dev libsimdjson-dev libbrotli-dev libzip-dev
  libgtest-dev libgmock-dev
  clang-14 libclang-rt-14-dev clang-format-14
  xvfb xauth x11-utils xdotool imagemagick chromium openssl
  desktop-file-utils appstream dbus-daemon
  dpkg-dev file
)
if [[ "${1:-}" == --windows ]]; then
  PACKAGES=(cmake ninja-build g++-mingw-w64-x86-64-posix wine wine64 googletest nlohmann-json3-dev)
fi

missing=()
for package in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if ! command -v node >/dev/null 2>&1; then
  echo "Node.js 20 or later is needed and was not found on PATH" >&2
  exit 1
fi

[[ "${1:-}" == --windows ]] && exit 0

# npm ci only when node_modules is missing or older than the lock file.
if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
  echo "Installing npm packages"
  npm ci --no-audit --no-fund --loglevel=error >/dev/null
fi
