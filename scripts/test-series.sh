#!/usr/bin/env bash
# Runs CI's whole test command on fresh clones of one commit, one clone after another, to show
# the suite passes run after run (or to catch the run where it does not):
#
#   scripts/test-series.sh [-n RUNS] [-r REPOSITORY] [-l LOG_DIR] [COMMIT]
#
# RUNS defaults to 10, REPOSITORY to this clone, COMMIT to its HEAD. Each run clones into the
# temporary directory and runs `bash .ci/run` there; it prints one line per run (exit status,
# wall time, load average at the end, the test counts and the names of failing tests) and stops
# at the first failing run, whose clone and log are kept. Passing runs' clones are removed.
set -euo pipefail

runs=10
repo=$(cd "$(dirname "$0")/.." && pwd)
logs=${TMPDIR:-/tmp}/murmuro-series-logs
while getopts "n:r:l:" option; do
  case $option in
    n) runs=$OPTARG ;;
    r) repo=$OPTARG ;;
    l) logs=$OPTARG ;;
    *)
      echo "usage: $0 [-n RUNS] [-r REPOSITORY] [-l LOG_DIR] [COMMIT]" >&2
      exit 2
      ;;
  esac
done
shift $((OPTIND - 1))
commit=$(git -C "$repo" rev-parse --short "${1:-HEAD}^{commit}")
mkdir -p "$logs"

echo "# $(date -u +%FT%TZ) fresh clones of $commit from $repo; bash .ci/run, $runs runs in a row"
for ((run = 1; run <= runs; run++)); do
  clone=$(mktemp -d "${TMPDIR:-/tmp}/murmuro-series-$commit-XXXXXX")
  log="$logs/$commit-run-$run.log"
  start=$SECONDS
  status=0
  {
    git clone -q "$repo" "$clone" && git -C "$clone" checkout -q --detach "$commit" && bash "$clone/.ci/run"
  } >"$log" 2>&1 || status=$?
  wall=$((SECONDS - start))
  read -r load1 load5 load15 _ </proc/loadavg
  counts=$(grep -E '^[0-9]+% tests passed' "$log" | tail -1 || true)
  # CTest lists the failing tests after "The following tests FAILED:" as "  N - name (Failed)".
  failed=$(sed -n '/The following tests FAILED:/,$p' "$log" | sed -nE 's/^[[:space:]]+[0-9]+ - ([^ ]+) .*/\1/p' |
    tr '\n' ' ')
  echo "run $run: rc=$status wall=${wall}s load=[$load1 $load5 $load15] ${counts:-no test counts}${failed:+ failed: $failed}"
  if ((status != 0)); then
    echo "# stopped: run $run failed (log $log, clone $clone)"
    exit 1
  fi
  rm -rf "$clone" || true
done
echo "# all $runs runs passed"
