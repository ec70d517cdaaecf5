#!/usr/bin/env bash
# Runs a command with the services the tests need, and stops them afterwards:
#  - Xvfb on a free display (Composite, RANDR, MIT-SHM, XFIXES, XInput, XTEST);
#  - a PulseAudio daemon with a null sink "nsink" and a 1 kHz sine source "sine";
#  - a D-Bus session bus with gnome-keyring's Secret Service, unlocked;
#  - where it may, a network of its own with nothing but loopback.
# When one of them does not come up, it says which in one line on stderr and
# exits 1 without running the command: tests run without their services would
# skip, and a run that skips has not tested.
# Usage: scripts/with-test-services.sh <command> [args...]
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"
source "$(dirname "${BASH_SOURCE[0]}")/session-bus.sh"

fail() {
  echo "with-test-services: $*" >&2
  exit 1
}

# Where this user may make one (root may), everything runs in a network of
# its own that holds only loopback: then nothing a test starts reaches past
# loopback, whatever it connects with. (Each test program's loopback guard
# makes a test that tries fail; this makes the try go nowhere.) The test
# displays' sockets live in that network too (scripts/xvfb.sh): no other
# run's display takes their numbers or removes them.
if [ -z "${NORVELLA_SERVICES_NETWORK:-}" ] && command -v ip >/dev/null 2>&1 && unshare --net true 2>/dev/null; then
  NORVELLA_SERVICES_NETWORK=own exec unshare --net -- bash "$0" "$@"
fi
if [ "${NORVELLA_SERVICES_NETWORK:-}" = own ]; then
  ip link set lo up || fail "no loopback: cannot bring it up in the test run's own network"
fi
unset NORVELLA_SERVICES_NETWORK

runtime=$(mktemp -d /tmp/norvella-test-runtime.XXXXXX) || fail "cannot make a runtime folder in /tmp"
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"

xvfb_pid=
cleanup() {
  pulseaudio --kill >/dev/null 2>&1 || true
  stop_session_bus
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" >/dev/null 2>&1 || true
  wait >/dev/null 2>&1
  rm -rf "$runtime"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_xvfb "$runtime" || fail "no X display: $xvfb_error"
export DISPLAY=":${display}"

# PulseAudio: a null sink for system audio and a sine source standing in for a microphone.
command -v pulseaudio >/dev/null 2>&1 || fail "no sound server: pulseaudio is not installed"
pulseaudio --daemonize=yes --exit-idle-time=-1 --disallow-exit -n \
  --load=module-native-protocol-unix \
  --load="module-null-sink sink_name=nsink" \
  --load="module-sine-source source_name=sine frequency=1000" \
  --log-target=file:"$runtime/pulse.log" >/dev/null 2>&1 \
  || fail "no sound server: PulseAudio did not start ($(tail -n 1 "$runtime/pulse.log" 2>/dev/null))"
pactl set-default-sink nsink >/dev/null 2>&1 || fail "no sound server: PulseAudio has no sink \"nsink\""
pactl set-default-source sine >/dev/null 2>&1 || fail "no sound server: PulseAudio has no source \"sine\""

# A D-Bus session with the Secret Service on it, unlocked.
start_session_bus "$runtime" || fail "$session_bus_error"

"$@"
