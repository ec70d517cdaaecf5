#!/usr/bin/env bash
# Recording benchmark: 10 s of the 1920x1080 test display at 60 fps, with the
# fake 1080p30 camera, the microphone and the system audio, recorded by
# "norvella-dev record" on two cores (taskset -c 0,1), beside ffmpeg's x11grab
# recording the same display with the same encoder settings (libx264
# superfast, High profile, 10 Mbit/s) on the same two cores, and beside ffmpeg
# recording every source of the full load (display, a 1080p30 test pattern as
# the camera, microphone, system audio) with the stems' settings. A test pattern
# plays full screen on the other cores so that every frame changes.
#
# Prints the frames each recorder lost (the camera's too), their CPU time and
# the ratios, for each of NORVELLA_BENCH_ROUNDS rounds (default 3) and as the
# median of the rounds.
# Usage: [NORVELLA_BENCH_SECONDS=10] [NORVELLA_BENCH_ROUNDS=3] bench/Recording/record_bench.sh [build-folder]
# (starts its own display and sound server through scripts/with-test-services.sh)
# To compare two builds under the same load, NORVELLA_BENCH_COMPARE names a
# second norvella-dev: the full load is then recorded NORVELLA_BENCH_ROUNDS
# times by each and by ffmpeg, in turn, before the rounds above, and each
# build's CPU ratio against ffmpeg (and against the other build) is printed
# per round and as the median; NORVELLA_BENCH_COMPARE_ONLY=1 stops there.
# ffmpeg keeps x264's default key-frame interval (250 frames) where the
# stems have a key frame every second, so that its figures, and the ratios,
# stay comparable with those of builds before that.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)

if [ -z "${NORVELLA_BENCH_INNER:-}" ]; then
  export NORVELLA_BENCH_INNER=1
  exec bash "$root/scripts/with-test-services.sh" bash "$0" "$build"
fi

seconds=${NORVELLA_BENCH_SECONDS:-10}
work=$(mktemp -d /tmp/norvella-record-bench.XXXXXX)
export HOME="$work/home" XDG_VIDEOS_DIR="$work/videos"
mkdir -p "$HOME" "$XDG_VIDEOS_DIR"
trap 'kill "${player:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) (1/5/15 min) at start"

# Something that changes every frame, away from the measured cores.
taskset -c 2-$(( $(nproc) - 1 )) ffplay -loglevel quiet -fs -an -noborder \
  -f lavfi -i "testsrc2=size=1920x1080:rate=60" >/dev/null 2>&1 &
player=$!
sleep 2

# --- norvella-dev record ----------------------------------------------------
# One run with every source (the full load), one with the screen alone (like
# for like with ffmpeg below).
record() {
  local name=$1; shift
  local binary=${binary:-$build/tools/norvella-dev}
  /usr/bin/time -f "%U %S %e" -o "$work/$name.time" \
    taskset -c 0,1 "$binary" record --seconds "$seconds" "$@" >"$work/$name.out" 2>"$work/$name.err"
  local folder user sys wall stats written repeated dropped duration frames
  folder=$(tail -n1 "$work/$name.out")
  read -r user sys wall <"$work/$name.time"
  stats=$(grep -o "Screen stem: [0-9]* frames written ([0-9]* repeated), [0-9]* dropped" "$work/$name.err" | tail -n1)
  written=$(echo "$stats" | sed -E 's/Screen stem: ([0-9]+) .*/\1/')
  repeated=$(echo "$stats" | sed -E 's/.*\(([0-9]+) repeated\).*/\1/')
  dropped=$(echo "$stats" | sed -E 's/.* ([0-9]+) dropped/\1/')
  duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$folder/screen.mov")
  frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$folder/screen.mov")
  cpu=$(echo "$user + $sys" | bc)
  echo "norvella-dev record ($name): screen.mov ${duration}s, $frames frames; $written written, $repeated repeats of a frame the capture did not deliver in time, $dropped dropped by the encoder"
  if [ -f "$folder/camera.mov" ]; then
    local camera mask=0
    camera=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$folder/camera.mov")
    [ -f "$folder/camera_mask.mov" ] && mask=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$folder/camera_mask.mov")
    echo "  camera.mov $camera frames (30 a second: $(( seconds * 30 )) expected), camera_mask.mov $mask frames"
  fi
  echo "  CPU ${user}s user + ${sys}s system = ${cpu}s over ${wall}s wall (with the 3.35 s countdown)"
  eval "${name}_cpu=$cpu ${name}_dropped=${dropped:-0}"
}
echo
# --- ffmpeg x11grab --------------------------------------------------------------
ffmpeg_screen() {
  /usr/bin/time -f "%U %S %e" -o "$work/ffmpeg.time" \
    taskset -c 0,1 ffmpeg -hide_banner -nostdin -y -f x11grab -framerate 60 -video_size 1920x1080 -draw_mouse 0 \
    -i "$DISPLAY" -t "$seconds" -c:v libx264 -preset superfast -profile:v high -b:v 10M -pix_fmt yuv420p \
    -movflags +frag_keyframe+empty_moov "$work/ffmpeg.mov" >"$work/ffmpeg.out" 2>"$work/ffmpeg.err"
  local user sys wall frames dup drop
  read -r user sys wall <"$work/ffmpeg.time"
  frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$work/ffmpeg.mov")
  dup=$(grep -o "dup=[0-9]*" "$work/ffmpeg.err" | tail -n1 | cut -d= -f2)
  drop=$(grep -o "drop=[0-9]*" "$work/ffmpeg.err" | tail -n1 | cut -d= -f2)
  ffmpeg_cpu=$(echo "$user + $sys" | bc)
  echo "ffmpeg x11grab: ${frames} frames, dup=${dup:-0} (frames it repeated) drop=${drop:-0}"
  echo "  CPU ${user}s user + ${sys}s system = ${ffmpeg_cpu}s over ${wall}s wall (screen only)"
}

# The same sources as the full load, recorded by ffmpeg with the stems'
# encoder settings: the display, a 1080p30 test pattern standing in for the
# camera (5 Mbit/s), the microphone (mono AAC 64 kbit/s) and the system audio
# (the null sink's monitor, stereo AAC 128 kbit/s), each to its own file.
ffmpeg_full() {
  local fragments=(-movflags +frag_keyframe+empty_moov)
  /usr/bin/time -f "%U %S %e" -o "$work/ffmpeg-full.time" \
    taskset -c 0,1 ffmpeg -hide_banner -nostdin -y \
    -thread_queue_size 64 -f x11grab -framerate 60 -video_size 1920x1080 -draw_mouse 0 -i "$DISPLAY" \
    -re -thread_queue_size 64 -f lavfi -i "testsrc2=size=1920x1080:rate=30" \
    -thread_queue_size 64 -f pulse -i default \
    -thread_queue_size 64 -f pulse -i "$(pactl get-default-sink).monitor" \
    -map 0:v -t "$seconds" -c:v libx264 -preset superfast -profile:v high -b:v 10M -pix_fmt yuv420p "${fragments[@]}" "$work/ff-screen.mov" \
    -map 1:v -t "$seconds" -c:v libx264 -preset superfast -profile:v high -b:v 5M -pix_fmt yuv420p "${fragments[@]}" "$work/ff-camera.mov" \
    -map 2:a -t "$seconds" -c:a aac -ac 1 -ar 48000 -b:a 64k "$work/ff-mic.m4a" \
    -map 3:a -t "$seconds" -c:a aac -ac 2 -ar 48000 -b:a 128k "$work/ff-system.m4a" \
    >"$work/ffmpeg-full.out" 2>"$work/ffmpeg-full.err"
  local user sys wall frames camera
  read -r user sys wall <"$work/ffmpeg-full.time"
  frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$work/ff-screen.mov")
  camera=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$work/ff-camera.mov")
  ffmpeg_full_cpu=$(echo "$user + $sys" | bc)
  echo "ffmpeg, every source: screen ${frames} frames, camera ${camera} frames"
  echo "  CPU ${user}s user + ${sys}s system = ${ffmpeg_full_cpu}s over ${wall}s wall"
}

ratio() { printf '%.2f' "$(echo "scale=4; $1 / $2" | bc)"; }
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { printf "%.2f\n", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
if [ -n "${NORVELLA_BENCH_COMPARE:-}" ]; then
  other_ratios=() this_ratios=() between=() dropped_other=0 dropped_this=0
  for round in $(seq 1 "${NORVELLA_BENCH_ROUNDS:-3}"); do
    echo "compare round $round, load $(cut -d' ' -f1-3 /proc/loadavg):"
    # Not in a pipe: record sets the figures in this shell.
    binary="$NORVELLA_BENCH_COMPARE" record other --camera fake --system-audio >"$work/other.log"
    sed 's/^/  other: /' "$work/other.log"
    record this --camera fake --system-audio >"$work/this.log"
    sed 's/^/  this: /' "$work/this.log"
    ffmpeg_full >"$work/ffmpeg-full.log"
    sed 's/^/  /' "$work/ffmpeg-full.log"
    other_ratios+=("$(ratio "$other_cpu" "$ffmpeg_full_cpu")")
    this_ratios+=("$(ratio "$this_cpu" "$ffmpeg_full_cpu")")
    between+=("$(ratio "$this_cpu" "$other_cpu")")
    dropped_other=$(( dropped_other + other_dropped )) dropped_this=$(( dropped_this + this_dropped ))
    echo "  CPU ratio against ffmpeg every source: other ${other_ratios[-1]}, this ${this_ratios[-1]}; this / other ${between[-1]}"
  done
  echo "compare, median of ${#between[@]} rounds: CPU ratio against ffmpeg every source: other $(median "${other_ratios[@]}"), this $(median "${this_ratios[@]}"); this / other $(median "${between[@]}")"
  echo "compare, screen frames dropped by the encoder, all rounds: other $dropped_other, this $dropped_this"
  echo
  [ -n "${NORVELLA_BENCH_COMPARE_ONLY:-}" ] && exit 0
fi

# The machine's speed drifts from minute to minute (other work on the host),
# so every comparison is made within one round, its four recordings back to
# back, and the rounds' ratios are summed up by their median.
rounds=${NORVELLA_BENCH_ROUNDS:-3}
like=() every=() against_screen=() dropped_total=0
for round in $(seq 1 "$rounds"); do
  echo "=== round $round of $rounds, load $(cut -d' ' -f1 /proc/loadavg)"
  record full --camera fake --system-audio
  dropped_total=$(( dropped_total + full_dropped ))
  record screen --no-mic
  ffmpeg_screen
  ffmpeg_full
  like+=("$(ratio "$screen_cpu" "$ffmpeg_cpu")")
  every+=("$(ratio "$full_cpu" "$ffmpeg_full_cpu")")
  against_screen+=("$(ratio "$full_cpu" "$ffmpeg_cpu")")
  echo "CPU ratio, screen only (norvella / ffmpeg): ${like[-1]}"
  echo "CPU ratio, every source (norvella / ffmpeg every source): ${every[-1]}"
  echo "CPU ratio, every source against ffmpeg's screen only: ${against_screen[-1]}"
  echo
done
echo "=== median of $rounds rounds (each round's ratios: ${like[*]} / ${every[*]} / ${against_screen[*]})"
echo "screen frames the full load dropped, all rounds: $dropped_total"
echo "CPU ratio, screen only (norvella / ffmpeg): $(median "${like[@]}")"
echo "CPU ratio, every source (norvella / ffmpeg every source): $(median "${every[@]}")"
echo "CPU ratio, every source against ffmpeg's screen only: $(median "${against_screen[@]}")"
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
