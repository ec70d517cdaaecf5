#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what .clang-format makes of it.
# Runs before the build in CI; `clang-format -i <file>` mends a file it names.
set -uo pipefail
cd "$(dirname "$0")/.."
report=$(git ls-files -z '*.cpp' '*.h' '*.hpp' '*.cc' \
  | xargs -0 -P "$(nproc)" -n 32 clang-format --dry-run --Werror 2>&1 >/dev/null)
if [ -n "$report" ]; then
  echo "check-format: these files differ from .clang-format (run clang-format -i on them):" >&2
  printf '%s\n' "$report" | grep -oE '^[^:]+\.(cpp|h|hpp|cc):' | tr -d ':' | sort -u | sed 's/^/  /' >&2
  exit 1
fi
echo "check-format: every C++ file follows .clang-format"
