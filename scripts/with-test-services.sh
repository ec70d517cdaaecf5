#!/usr/bin/env bash
# Runs a command with the services the tests need, and stops them afterwards:
#  - Xvfb on a free display (Composite, RANDR, MIT-SHM, XFIXES, XInput, XTEST);
#  - a PulseAudio daemon with a null sink "nsink" and a 1 kHz sine source "sine";
#  - a D-Bus session bus with gnome-keyring's Secret Service, unlocked.
# Usage: scripts/with-test-services.sh <command> [args...]
set -uo pipefail

if [ -z "${NORVELLA_SERVICES_INNER:-}" ]; then
  # Re-run ourselves inside a private D-Bus session.
  export NORVELLA_SERVICES_INNER=1
  exec dbus-run-session -- bash "$0" "$@"
fi

runtime=$(mktemp -d /tmp/norvella-test-runtime.XXXXXX)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"

pids=()
cleanup() {
  pulseaudio --kill >/dev/null 2>&1 || true
  for pid in "${pids[@]}"; do kill "$pid" >/dev/null 2>&1 || true; done
  wait >/dev/null 2>&1
  rm -rf "$runtime"
}
trap cleanup EXIT INT TERM

# Xvfb on the first free display number from 90.
display=90
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do display=$((display + 1)); done
Xvfb ":${display}" -screen 0 1920x1080x24 +extension Composite +extension RANDR -nolisten tcp >"$runtime/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":${display}"
for _ in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X${display}" ] && break
  sleep 0.05
done

# PulseAudio: a null sink for system audio and a sine source standing in for a microphone.
pulseaudio --daemonize=yes --exit-idle-time=-1 --disallow-exit -n \
  --load=module-native-protocol-unix \
  --load="module-null-sink sink_name=nsink" \
  --load="module-sine-source source_name=sine frequency=1000" \
  --log-target=file:"$runtime/pulse.log" >/dev/null 2>&1 || echo "with-test-services: PulseAudio did not start" >&2
pactl set-default-sink nsink >/dev/null 2>&1 || true
pactl set-default-source sine >/dev/null 2>&1 || true

# Secret Service on this session bus, unlocked with a throwaway password.
echo -n "norvella-test" | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null 2>&1 || true

"$@"
