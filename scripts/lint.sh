#!/usr/bin/env bash
# Lints the tree: ESLint over every JavaScript file, and clang-format over the host's C++ (any
# difference from the checked-in .clang-format style is an error), and the subjects of commits made
# since SUBJECTS_SINCE (at most 72 characters; the why goes in the body). Exits non-zero on any
# finding.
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

# Commits before this one are merged history and stay as they are. A clone without that commit
# (a tarball, a shallow clone) has nothing to check.
SUBJECTS_SINCE=b432b3f
if git rev-parse -q --verify "$SUBJECTS_SINCE^{commit}" >/dev/null 2>&1; then
  long=$(git log --no-merges --format='%h %s' "$SUBJECTS_SINCE..HEAD" | awk '{ s = $0; sub(/^[^ ]+ /, "", s); if (length(s) > 72) print }')
  if [[ -n "$long" ]]; then
    echo "lint: commit subjects over 72 characters (put the why in the body):" >&2
    echo "$long" >&2
    status=1
  fi
fi
exit $status
