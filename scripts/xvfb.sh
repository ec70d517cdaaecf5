# Sourced by scripts/with-test-services.sh, scripts/with-own-display.sh and
# the tests that start a display of their own (tests/Support/OwnXServer):
# starts Xvfb on a free display the way all of them want it.
#
# start_xvfb <folder> [screen] [resets]: Xvfb (Composite, RANDR, MIT-SHM,
# XFIXES, XInput, XTEST) with one screen of `screen` (default 1920x1080x24)
# on a display number no other server holds, logging to <folder>/xvfb.log.
# Sets `display` (the number) and `xvfb_pid` once it accepts connections; on
# failure returns 1 with the reason in `xvfb_error`.
#
# The server does not reset when its last client leaves (-noreset): a reset
# refuses the connections made while it runs, and a test's program is often
# the only client, one connection leaving just as the next one comes. With
# `resets` as the third argument it does, as a bare display server would.
#
# Where the socket lives: only in the abstract namespace (`-nolisten unix`),
# which belongs to the network the run is in. with-test-services.sh gives
# each run a network of its own where it may, while /tmp is the machine's:
# a socket file there would be taken over by another run's server of the
# same number (the X transport unlinks the file it binds), and removed from
# under it when that one stops. Xvfb picks the number itself (-displayfd),
# the first whose abstract name it can bind: the bind reserves it at once,
# so servers started together never take the same one. A number that a
# server of the machine's /tmp claims (its lock or socket file: one that
# listens there only, such as a desktop's started with "-nolisten local")
# is not used, since its clients would reach this server in its place: the
# server that took it keeps it until another is up, and then stops. Clients
# (Xlib, XCB, Qt) try the abstract socket first.
start_xvfb() {
  local folder=$1 screen=${2:-1920x1080x24} reset=(-noreset)
  if [ "${3:-}" = resets ]; then reset=(); fi
  display=
  xvfb_pid=
  xvfb_error=
  command -v Xvfb >/dev/null 2>&1 || { xvfb_error="Xvfb is not installed (or not on PATH)"; return 1; }
  mkfifo "$folder/display" || { xvfb_error="cannot make a pipe in $folder"; return 1; }
  local display_fd
  exec {display_fd}<>"$folder/display"
  # Like a desktop's display server, and like the PulseAudio daemon, it runs
  # ahead of other work where that is allowed: the real-time tests capture it.
  local ahead=()
  if nice -n -10 true 2>/dev/null; then ahead=(nice -n -10); fi
  # Each wait is for the server to answer, with a deadline long enough for a
  # machine busy with other work. Xvfb writes the number once it accepts
  # connections.
  local deadline_seconds=30 failed=0 claimed=() _
  while [ "$failed" -lt 3 ] && [ "${#claimed[@]}" -lt 20 ]; do
    "${ahead[@]}" Xvfb -displayfd "$display_fd" -screen 0 "$screen" +extension Composite +extension RANDR \
      -nolisten tcp -nolisten unix "${reset[@]}" >"$folder/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 $((deadline_seconds * 5))); do
      # The number is read only once it is all there: a read that times out
      # part-way through a line leaves nothing of it for the next one.
      if read -r -t 0 <&"$display_fd"; then
        read -r display <&"$display_fd"
        break
      fi
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.2
    done
    if [ -z "$display" ]; then
      failed=$((failed + 1))
      kill "$xvfb_pid" >/dev/null 2>&1
      wait "$xvfb_pid" >/dev/null 2>&1
    elif [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; then
      claimed+=("$xvfb_pid")
      display=
    else
      break
    fi
    xvfb_pid=
  done
  local pid
  for pid in "${claimed[@]}"; do
    kill "$pid" >/dev/null 2>&1
    wait "$pid" >/dev/null 2>&1
  done
  exec {display_fd}<&-
  rm -f "$folder/display"
  if [ -z "$display" ]; then
    xvfb_error="Xvfb did not start ($(grep -v '^_XSERVTrans' "$folder/xvfb.log" | tail -n 1))"
    return 1
  fi
}
