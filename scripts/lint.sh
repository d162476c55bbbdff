#!/usr/bin/env bash
# Lints the tree: ESLint over every JavaScript file, and clang-format over the host's C++ (any
# difference from the checked-in .clang-format style is an error). Exits non-zero on any finding.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
node_modules/.bin/eslint --max-warnings 0 . || status=1
clang_format=$(command -v clang-format-14 || command -v clang-format)
if [[ -z "$clang_format" ]]; then
  echo "lint: clang-format-14 is not installed" >&2
  exit 1
fi
find host -name '*.cpp' -o -name '*.hpp' | sort | xargs "$clang_format" --dry-run --Werror || status=1
exit $status
