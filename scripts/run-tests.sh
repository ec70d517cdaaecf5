#!/usr/bin/env bash
# The test run of `make test` and CI, inside scripts/with-test-services.sh:
#  1. every test but the real-time ones, in parallel;
#  2. the real-time ones (label "realtime": they measure against the sound
#     server or the clock), one at a time, ahead of other work.
# A run that matches no test fails. With CI=true a skipped test fails the run,
# naming it: CI starts every service, so a skip there means that something was
# not tested.
# Usage: scripts/run-tests.sh <build dir> [parallel jobs [ctest arguments...]]
set -uo pipefail
build=${1:?usage: run-tests.sh <build dir> [jobs [ctest arguments...]]}
jobs=${2:-$(nproc)}
shift $(($# < 2 ? $# : 2))

# How many tests a pass would run: "Total Tests: N" of a listing.
count_tests() {
  ctest --test-dir "$build" -N "$@" 2>/dev/null | sed -nE 's/^Total Tests: ([0-9]+)$/\1/p'
}
parallel_count=$(count_tests -LE realtime "$@")
realtime_count=$(count_tests -L realtime "$@")
# A run that tests nothing (a filter that matches no test, a build without
# tests) is a failure, not a pass: CTest says so itself under --no-tests=error.
# Each pass runs only when it has tests, so that a filter naming only
# real-time tests, or none, is not failed by the other pass being empty.
if [ "${parallel_count:-0}" -eq 0 ] && [ "${realtime_count:-0}" -eq 0 ]; then
  ctest --test-dir "$build" --no-tests=error "$@"
  echo "run-tests: no test in $build matches, so nothing was tested" >&2
  exit 1
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
if [ "${parallel_count:-0}" -gt 0 ]; then
  ctest --test-dir "$build" --no-tests=error --output-on-failure --timeout 600 -j "$jobs" -LE realtime "$@" 2>&1 \
    | tee "$log" || status=1
fi
# The real-time pass goes ahead of other work on the machine where that is
# allowed (root, or a raised RLIMIT_NICE): its tests keep time, and what they
# measure must be the code, not how busy the machine is.
if [ "${realtime_count:-0}" -gt 0 ]; then
  realtime=(ctest --test-dir "$build" --no-tests=error --output-on-failure --timeout 600 -L realtime "$@")
  if nice -n -10 true 2>/dev/null; then
    realtime=(nice -n -10 "${realtime[@]}")
  fi
  "${realtime[@]}" 2>&1 | tee -a "$log" || status=1
fi

# A failing program's own output can be long (a real-time take prints what
# it measured); the failed checks are said again last, in brief, so that a
# log read from its end shows them.
if [ "$status" -ne 0 ]; then
  failures=$(grep -E -A 6 '^[^ ]+:[0-9]+: Failure$' "$log" | head -n 36)
  if [ -n "$failures" ]; then
    echo "The failed checks, in brief:"
    grep -E '^\[  FAILED  \] [^ ]+\.[^ ]+ \([0-9]+ ms\)$' "$log" | sort -u
    printf '%s\n' "$failures"
  fi
fi

# CTest lists what did not run as "<number> - <name> (Skipped)".
skipped=$(sed -nE 's/^[[:space:]]*[0-9]+ - (.*) \(Skipped\)$/\1/p' "$log" | sort -u)
if [ -n "$skipped" ] && [ "${CI:-}" = "true" ]; then
  echo "Skipped under CI, where every service runs, so these did not test:" >&2
  sed 's/^/  /' <<<"$skipped" >&2
  status=1
fi
exit $status
