#!/usr/bin/env bash
# What a killed recording loses: "norvella-dev record" with the fake camera
# and the system audio, killed (SIGKILL) 5.1 s after it says it is live; for
# each stem, its length as ffprobe reads it and the time from its end to the
# kill. NORVELLA_BENCH_LOAD busy loops (default 0) run beside it.
# Usage: [NORVELLA_BENCH_ROUNDS=3] [NORVELLA_BENCH_LOAD=8] bench/Recording/kill_loss.sh [norvella-dev]
# (starts its own display and sound server through scripts/with-test-services.sh)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ -z "${NORVELLA_SERVICES_UP:-}" ]; then
  export NORVELLA_SERVICES_UP=1
  exec bash "$root/scripts/with-test-services.sh" bash "$0" "$@"
fi
dev=$(realpath "${1:-$root/build/tools/norvella-dev}")
work=$(mktemp -d)
load=()
cleanup() {
  for pid in "${load[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 1 "${NORVELLA_BENCH_LOAD:-0}"); do
  yes >/dev/null &
  load+=($!)
done
echo "load $(cut -d' ' -f1-3 /proc/loadavg), ${NORVELLA_BENCH_LOAD:-0} busy loops"
for round in $(seq 1 "${NORVELLA_BENCH_ROUNDS:-3}"); do
  home=$work/$round
  mkdir -p "$home"
  export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache
  mkfifo "$home/err"
  "$dev" record --seconds 60 --camera fake --system-audio 2>"$home/err" >/dev/null &
  pid=$!
  folder=
  while read -r line; do
    case "$line" in *"live, recording into "*) folder=${line#*live, recording into }; break ;; esac
  done <"$home/err"
  live=$(date +%s.%N)
  cat "$home/err" >/dev/null &
  sleep 5.1
  kill -9 "$pid"
  killed=$(date +%s.%N)
  wait "$pid" 2>/dev/null || true
  at=$(echo "$killed - $live" | bc)
  line=$(printf 'round %d, killed %.2f s after going live:' "$round" "$at")
  for stem in screen.mov camera.mov mic.m4a system_audio.m4a; do
    seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$folder/$stem" 2>/dev/null || true)
    line+=$(printf ' %s %.2f s (lost %.2f)' "$stem" "${seconds:-0}" "$(echo "$at - ${seconds:-0}" | bc)")
  done
  echo "$line"
done
