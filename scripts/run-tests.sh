#!/usr/bin/env bash
# The test run of `make test` and CI, inside scripts/with-test-services.sh:
#  1. every test but the real-time ones, in parallel;
#  2. the real-time ones (label "realtime": they measure against the sound
#     server or the clock), one at a time, ahead of other work.
# With CI=true a skipped test fails the run, naming it: CI starts every
# service, so a skip there means that something was not tested.
# Usage: scripts/run-tests.sh <build dir> [parallel jobs [ctest arguments...]]
set -uo pipefail
build=${1:?usage: run-tests.sh <build dir> [jobs [ctest arguments...]]}
jobs=${2:-$(nproc)}
shift $(($# < 2 ? $# : 2))

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$jobs" -LE realtime "$@" 2>&1 | tee "$log" || status=1
# The real-time pass goes ahead of other work on the machine where that is
# allowed (root, or a raised RLIMIT_NICE): its tests keep time, and what they
# measure must be the code, not how busy the machine is.
realtime=(ctest --test-dir "$build" --output-on-failure --timeout 600 -L realtime "$@")
if nice -n -10 true 2>/dev/null; then
  realtime=(nice -n -10 "${realtime[@]}")
fi
"${realtime[@]}" 2>&1 | tee -a "$log" || status=1

# CTest lists what did not run as "<number> - <name> (Skipped)".
skipped=$(sed -nE 's/^[[:space:]]*[0-9]+ - (.*) \(Skipped\)$/\1/p' "$log" | sort -u)
if [ -n "$skipped" ] && [ "${CI:-}" = "true" ]; then
  echo "Skipped under CI, where every service runs, so these did not test:" >&2
  sed 's/^/  /' <<<"$skipped" >&2
  status=1
fi
exit $status
