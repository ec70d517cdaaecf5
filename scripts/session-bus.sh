# Sourced by scripts/with-test-services.sh and scripts/with-own-display.sh:
# starts a D-Bus session bus with gnome-keyring's Secret Service on it,
# unlocked, the way both want it.
#
# start_session_bus <folder>: a bus and a keyring of their own, the keyring's
# files and sockets inside <folder>, so that no other run, and no other
# program of the same run, reads or deletes the secrets a test stores (a
# keyring started with the user's own folders would share its "login"
# keyring file with every other one). Exports DBUS_SESSION_BUS_ADDRESS and
# sets `bus_pid` and `keyring_pid`; on failure returns 1 with the reason in
# `session_bus_error`. stop_session_bus stops both.
bus_pid=
keyring_pid=
session_bus_error=

start_session_bus() {
  local folder=$1
  bus_pid=
  keyring_pid=
  session_bus_error=
  command -v dbus-daemon >/dev/null 2>&1 || { session_bus_error="no D-Bus session: dbus-daemon is not installed"; return 1; }
  command -v gnome-keyring-daemon >/dev/null 2>&1 \
    || { session_bus_error="no keyring: gnome-keyring-daemon is not installed"; return 1; }
  local bus
  bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null) \
    || { session_bus_error="no D-Bus session: dbus-daemon did not start"; return 1; }
  DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus")
  bus_pid=$(sed -n 2p <<<"$bus")
  export DBUS_SESSION_BUS_ADDRESS
  [ -n "$DBUS_SESSION_BUS_ADDRESS" ] && [ -n "$bus_pid" ] \
    || { session_bus_error="no D-Bus session: dbus-daemon gave no bus address"; return 1; }

  # Unlocked with a throwaway password; its keyring file lies in <folder>.
  mkdir -p "$folder/keyring-data" "$folder/keyring-control" && chmod 700 "$folder/keyring-data" "$folder/keyring-control" \
    || { session_bus_error="no keyring: cannot make its folders in $folder"; return 1; }
  local keyring
  keyring=$(echo -n "norvella-test" | XDG_DATA_HOME="$folder/keyring-data" gnome-keyring-daemon --unlock \
    --components=secrets --control-directory="$folder/keyring-control" --daemonize 2>/dev/null) \
    || { session_bus_error="no keyring: gnome-keyring-daemon did not start"; return 1; }
  keyring_pid=$(sed -n 's/^GNOME_KEYRING_PID=//p' <<<"$keyring")
  # The wait is for the Secret Service to answer, with a deadline long
  # enough for a machine busy with other work.
  local deadline_seconds=30 _
  for _ in $(seq 1 $((deadline_seconds * 10))); do
    secrets_answer && return 0
    sleep 0.1
  done
  secrets_answer && return 0
  session_bus_error="no keyring: the Secret Service did not appear on the session bus"
  return 1
}

secrets_answer() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"
}

stop_session_bus() {
  local pid
  for pid in $keyring_pid $bus_pid; do
    kill "$pid" >/dev/null 2>&1
  done
  keyring_pid=
  bus_pid=
}
