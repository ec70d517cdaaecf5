#!/usr/bin/env bash
# Runs one test program on an X server of its own, like the one
# scripts/with-test-services.sh starts, and with a D-Bus session and an
# unlocked keyring of its own. CTest runs the programs side by side: on one
# display those that click, type, move the pointer or hand a window the
# keyboard take them from each other (a click lands in another program's
# window, keys go to the window another test focused a moment before), and on
# one keyring a secret one program stores (a signed-in session) is read, used
# and deleted by an application another program starts.
# Without a display (the services are not running), the program runs as it
# is and skips what needs one.
# Usage: scripts/with-own-display.sh <program> [args...]
set -uo pipefail
[ -n "${DISPLAY:-}" ] || exec "$@"
source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"
source "$(dirname "${BASH_SOURCE[0]}")/session-bus.sh"

folder=$(mktemp -d /tmp/norvella-display.XXXXXX) || {
  echo "with-own-display: cannot make a folder in /tmp" >&2
  exit 1
}
xvfb_pid=
cleanup() {
  stop_session_bus
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" >/dev/null 2>&1
    wait "$xvfb_pid" >/dev/null 2>&1
  fi
  rm -rf "$folder"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_xvfb "$folder" || {
  echo "with-own-display: no X display: $xvfb_error" >&2
  exit 1
}
start_session_bus "$folder" || {
  echo "with-own-display: $session_bus_error" >&2
  exit 1
}
DISPLAY=":$display" "$@"
