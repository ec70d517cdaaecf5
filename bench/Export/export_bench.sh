#!/usr/bin/env bash
# Export benchmark: a 60 s 2560x1600 session (detailed moving screen content
# at 60 fps, a 720p30 camera, system audio and microphone, clicks every 4 s)
# with typical effects (padding, corner radius, shadow, gradient background,
# cursor, click zoom ranges, camera bubble), exported by "norvella-dev export"
# to 1080p30 at High quality with click sounds. Beside it, in the same run:
#   - the limit: decoding the screen stem alone, plus libx264 encoding the
#     exported frames alone with the exporter's settings (High profile,
#     width x height x 5 bit/s, the exporter's preset);
#   - an ffmpeg filter graph doing scale, pad, overlay and amix into the same
#     encoder settings;
#   - libx264 presets compared on the exported frames at the export's bit
#     rate (SSIM against the frames they encode, and time), which is how the
#     exporter's preset was chosen.
# How the exporter spends a frame (see src/Compositor/RENDERING.md): the
# reader decodes the next source frames on a second thread while the current
# one is drawn; on llvmpipe, four worker threads and the render thread draw
# the plain parts of the frame (the inside of the screen, the bare
# background, the screen's rim) straight into the output buffer while
# llvmpipe draws only the cursor, click, camera and overlays from the parts
# of the screen they need; the
# writer converts to 4:2:0 and encodes on its own thread.
#
# Usage: bench/Export/export_bench.sh [build-folder]
# The session is made once and kept in /tmp/norvella-export-bench-session.
# NORVELLA_EXPORT_COMPARE=<another norvella-dev> also exports with that binary,
# alternating with this build's, so that two versions meet the same load (this
# machine is shared: compare within a run, not across runs);
# NORVELLA_SKIP_PRESETS=1 leaves out the preset table.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
session=/tmp/norvella-export-bench-session
work=$(mktemp -d /tmp/norvella-export-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME"

seconds=60
preset=${NORVELLA_EXPORT_PRESET:-veryfast} # what MediaWriter uses for offline inputs

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) (1/5/15 min) at start"

timed() { # name command...: wall seconds into $work/<name>.time
  local name=$1; shift
  /usr/bin/time -f "%e %U %S" -o "$work/$name.time" "$@" >"$work/$name.out" 2>"$work/$name.err" || {
    cat "$work/$name.err" >&2; return 1; }
  cut -d' ' -f1 "$work/$name.time"
}
cpu() { awk '{print $2 + $3}' "$work/$1.time"; }

# --- the session -------------------------------------------------------------
if [ ! -f "$session/edits.json" ]; then
  echo "making the session (once) ..."
  rm -rf "$session" && mkdir -p "$session"
  cat "$root"/src/Export/*.cpp "$root"/src/Compositor/*.cpp >"$session/text.txt"
  font="$root/resources/fonts/DejaVuSansMono.ttf"
  ffmpeg -v error -f lavfi -i "testsrc2=s=2560x1600:r=60:d=$seconds" -vf \
    "drawbox=x=1280:y=0:w=1280:h=1600:color=white:t=fill,drawtext=fontfile=$font:textfile=$session/text.txt:x=1300:y=40-t*150:fontsize=22:fontcolor=black:line_spacing=4:expansion=none" \
    -c:v libx264 -preset veryfast -profile:v high -b:v 10M -pix_fmt yuv420p -y "$session/screen.mov"
  ffmpeg -v error -f lavfi -i "testsrc=s=1280x720:r=30:d=$seconds" \
    -c:v libx264 -preset veryfast -b:v 5M -pix_fmt yuv420p -y "$session/camera.mov"
  ffmpeg -v error -f lavfi -i "aevalsrc=0.3*sin(2*PI*220*t)*(0.6+0.4*sin(2*PI*0.5*t))+0.1*sin(2*PI*660*t):s=48000:d=$seconds" \
    -ac 2 -c:a aac -b:a 128k -y "$session/system_audio.m4a"
  ffmpeg -v error -f lavfi -i "anoisesrc=c=pink:a=0.08:r=48000:d=$seconds" -ac 1 -c:a aac -b:a 96k -y "$session/mic.m4a"
  python3 - "$session" "$seconds" <<'PY'
import json, math, sys, uuid
folder, seconds = sys.argv[1], int(sys.argv[2])
cursor = []
for i in range(seconds * 20):
    t = i / 20
    cursor.append({"type": "move", "t": t, "x": int(1280 + 900 * math.sin(t / 3)), "y": int(800 + 500 * math.cos(t / 4)),
                   "cursorType": "arrow"})
    if i % 80 == 40:
        cursor.append({"type": "click", "t": t, "x": cursor[-1]["x"], "y": cursor[-1]["y"], "button": "left",
                       "cursorType": "arrow"})
cursor.sort(key=lambda e: e["t"])
manifest = {"duration_seconds": seconds,
            "sources": {"screen": {"enabled": True, "width": 2560, "height": 1600},
                        "camera": {"enabled": True, "width": 1280, "height": 720, "pip_corner": "bottom_right"},
                        "system_audio": {"enabled": True}, "mic": {"enabled": True}},
            "cursor_events": cursor}
json.dump(manifest, open(f"{folder}/session.json", "w"))
def uid(): return str(uuid.uuid4()).upper()
zooms = [{"id": uid(), "sourceStart": s, "sourceEnd": s + 5, "scale": 1.8, "enabled": True} for s in (8, 24, 44)]
edits = {"regions": [{"id": uid(), "sourceStart": 0, "sourceEnd": seconds}],
         "zoomRanges": zooms,
         "screenStyling": {"paddingPercent": 8, "cornerRadius": 14, "fillType": "gradient",
                           "gradientStart": {"red": 0.2, "green": 0.3, "blue": 0.7},
                           "gradientEnd": {"red": 0.6, "green": 0.2, "blue": 0.5}, "gradientAngle": 45,
                           "shadowRadius": 24, "shadowOpacity": 0.5}}
json.dump(edits, open(f"{folder}/edits.json", "w"))
PY
fi
ls -la "$session" | grep -E "mov|m4a" | awk '{print "  " $5 " bytes  " $9}'

# --- the export ----------------------------------------------------------------
echo
t_export=$(timed export "$build/tools/norvella-dev" export "$session" "$work/out.mp4" \
  --resolution 1080p --fps 30 --quality high --click-sounds)
grep -h "Export complete" "$work/export.err" | sed 's/^/  /' || true
size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x "$work/out.mp4")
# The exporter's bit rate at High quality: 5 bit/s per pixel of its output size.
bitrate=$(( ${size%x*} * ${size#*x} * 5 ))
echo "norvella-dev export: ${t_export}s wall, $(cpu export)s CPU, $size, $(echo "scale=2; $seconds / $t_export" | bc)x realtime"

if [ -n "${NORVELLA_EXPORT_COMPARE:-}" ]; then
  t_other=$(timed other "$NORVELLA_EXPORT_COMPARE" export "$session" "$work/other.mp4" \
    --resolution 1080p --fps 30 --quality high --click-sounds)
  t_again=$(timed again "$build/tools/norvella-dev" export "$session" "$work/again.mp4" \
    --resolution 1080p --fps 30 --quality high --click-sounds)
  echo "compared: $NORVELLA_EXPORT_COMPARE ${t_other}s wall, $(cpu other)s CPU; this build again ${t_again}s wall, $(cpu again)s CPU (load $(cut -d' ' -f1 /proc/loadavg))"
fi

# --- the limit -----------------------------------------------------------------
t_decode=$(timed decode ffmpeg -v error -i "$session/screen.mov" -map 0:v -f null -)
t_outdecode=$(timed outdecode ffmpeg -v error -i "$work/out.mp4" -map 0:v -f null -)
t_transcode=$(timed transcode ffmpeg -v error -i "$work/out.mp4" -map 0:v -c:v libx264 -preset "$preset" \
  -profile:v high -b:v "$bitrate" -pix_fmt yuv420p -y "$work/encoded.mp4")
t_encode=$(echo "$t_transcode - $t_outdecode" | bc)
t_limit=$(echo "$t_decode + $t_encode" | bc)
echo "limit: decode screen stem ${t_decode}s + encode exported frames ${t_encode}s (libx264 $preset, $bitrate bit/s) = ${t_limit}s"

# --- ffmpeg filter graph -----------------------------------------------------
t_graph=$(timed graph ffmpeg -v error -i "$session/screen.mov" -i "$session/camera.mov" -i "$session/system_audio.m4a" \
  -i "$session/mic.m4a" -filter_complex \
  "[0:v]fps=30,scale=1512:945[s];color=c=0x334db3:s=1728x1080:r=30[bg];[bg][s]overlay=108:67:shortest=1[c];[1:v]scale=346:195[cam];[c][cam]overlay=W-w-40:H-h-40[v];[2:a][3:a]amix=inputs=2[a]" \
  -map "[v]" -map "[a]" -c:v libx264 -preset "$preset" -profile:v high -b:v "$bitrate" -pix_fmt yuv420p \
  -c:a aac -b:a 192k -ar 48000 -t "$seconds" -y "$work/graph.mp4")
echo "ffmpeg graph (scale, pad, overlay, amix): ${t_graph}s wall, $(cpu graph)s CPU"

echo
echo "export / limit = $(echo "scale=2; $t_export / $t_limit" | bc) (target at most 1.25)"
echo "export / ffmpeg graph = $(echo "scale=2; $t_export / $t_graph" | bc) (target below 1)"
echo "realtime factor = $(echo "scale=2; $seconds / $t_export" | bc) (target at least 4)"

# --- presets at the export's bit rate ----------------------------------------
if [ -z "${NORVELLA_SKIP_PRESETS:-}" ]; then
  echo
  echo "libx264 presets on 20 s of the exported frames at $bitrate bit/s:"
  ffmpeg -v error -i "$work/out.mp4" -t 20 -map 0:v -c:v ffv1 -y "$work/ref.mkv"
  for p in veryfast faster fast medium; do
    t=$(timed "p_$p" ffmpeg -v error -i "$work/ref.mkv" -c:v libx264 -preset "$p" -profile:v high -b:v "$bitrate" \
      -pix_fmt yuv420p -y "$work/p_$p.mp4")
    ssim=$(ffmpeg -i "$work/p_$p.mp4" -i "$work/ref.mkv" -lavfi "[0:v][1:v]ssim" -f null - 2>&1 | grep -o "All:[0-9.]* ([0-9.]*)" | tail -n1)
    psnr=$(ffmpeg -i "$work/p_$p.mp4" -i "$work/ref.mkv" -lavfi "[0:v][1:v]psnr" -f null - 2>&1 | grep -o "average:[0-9.inf]*" | tail -n1)
    echo "  $p: ${t}s wall, $(cpu "p_$p")s CPU, SSIM $ssim, PSNR $psnr"
  done
fi
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
