#!/usr/bin/env bash
# Runs a command with the services the tests need, and stops them afterwards:
#  - Xvfb on a free display (Composite, RANDR, MIT-SHM, XFIXES, XInput, XTEST);
#  - a PulseAudio daemon with a null sink "nsink" and a 1 kHz sine source "sine";
#  - a D-Bus session bus with gnome-keyring's Secret Service, unlocked.
# When one of them does not come up, it says which in one line on stderr and
# exits 1 without running the command: tests run without their services would
# skip, and a run that skips has not tested.
# Usage: scripts/with-test-services.sh <command> [args...]
set -uo pipefail

fail() {
  echo "with-test-services: $*" >&2
  exit 1
}

if [ -z "${NORVELLA_SERVICES_INNER:-}" ]; then
  command -v dbus-run-session >/dev/null 2>&1 || fail "no D-Bus session: dbus-run-session is not installed"
  # Re-run ourselves inside a private D-Bus session.
  export NORVELLA_SERVICES_INNER=1
  exec dbus-run-session -- bash "$0" "$@"
fi
unset NORVELLA_SERVICES_INNER
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no D-Bus session: dbus-run-session gave no bus address"

runtime=$(mktemp -d /tmp/norvella-test-runtime.XXXXXX) || fail "cannot make a runtime folder in /tmp"
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"

xvfb_pid=
keyring_pid=
cleanup() {
  pulseaudio --kill >/dev/null 2>&1 || true
  for pid in $xvfb_pid $keyring_pid; do kill "$pid" >/dev/null 2>&1 || true; done
  wait >/dev/null 2>&1
  rm -rf "$runtime"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Each wait below is for the service to answer, with a deadline long enough
# for a machine busy with other work.
deadline_seconds=30

source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"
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

# Secret Service on this session bus, unlocked with a throwaway password.
command -v gnome-keyring-daemon >/dev/null 2>&1 || fail "no keyring: gnome-keyring-daemon is not installed"
keyring_env=$(echo -n "norvella-test" | gnome-keyring-daemon --unlock --components=secrets --daemonize 2>/dev/null) \
  || fail "no keyring: gnome-keyring-daemon did not start"
keyring_pid=$(sed -n 's/^GNOME_KEYRING_PID=//p' <<<"$keyring_env")
secrets_up() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"
}
for _ in $(seq 1 $((deadline_seconds * 10))); do
  secrets_up && break
  sleep 0.1
done
secrets_up || fail "no keyring: the Secret Service did not appear on the session bus"

"$@"
