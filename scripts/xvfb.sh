# Sourced by scripts/with-test-services.sh and scripts/with-own-display.sh:
# starts Xvfb on a free display the way both want it.
#
# start_xvfb <folder>: Xvfb (Composite, RANDR, MIT-SHM, XFIXES, XInput,
# XTEST) on a display it picks itself, logging to <folder>/xvfb.log. Sets
# `display` (the number) and `xvfb_pid`; on failure returns 1 with the reason
# in `xvfb_error`. Xvfb writes the number once it accepts connections, so two
# servers started at once never take the same display.
start_xvfb() {
  local folder=$1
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
  # machine busy with other work. A server that starts beside others may find
  # the display it picked taken as it begins (by one whose lock lives in
  # another /tmp) and exit: the next attempt picks another.
  local deadline_seconds=30 _attempt _
  for _attempt in 1 2 3; do
    "${ahead[@]}" Xvfb -displayfd "$display_fd" -screen 0 1920x1080x24 +extension Composite +extension RANDR \
      -nolisten tcp >"$folder/xvfb.log" 2>&1 &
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
    [ -n "$display" ] && break
    kill "$xvfb_pid" >/dev/null 2>&1
    wait "$xvfb_pid" >/dev/null 2>&1
    xvfb_pid=
  done
  exec {display_fd}<&-
  rm -f "$folder/display"
  if [ -z "$display" ]; then
    xvfb_error="Xvfb did not start ($(grep -v '^_XSERVTrans' "$folder/xvfb.log" | tail -n 1))"
    return 1
  fi
}
