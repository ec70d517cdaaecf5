#!/usr/bin/env bash
# Runs the media benchmarks and the same work through the ffmpeg command line
# in the same run, and prints the ratio ffmpeg-time / our-time per task
# (above 1: we are faster; the target is at most 10 % slower, >= 0.91).
#   bench/Media/compare.sh [build-dir]
set -euo pipefail
build=${1:-build}
bench="$build/bench/media_bench"
[ -x "$bench" ] || { echo "build $bench first" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

now() { date +%s.%N; }
rate() { python3 -c "print(f'{$1/($3-$2):.1f}')"; }

"$bench" --benchmark_format=json --benchmark_out="$tmp/ours.json" --benchmark_out_format=json >/dev/null
ours() { python3 - "$tmp/ours.json" "$1" "$2" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
for b in data["benchmarks"]:
    if b["name"].startswith(sys.argv[2]):
        print(f'{b[sys.argv[3]]:.1f}' if sys.argv[3] != "ms" else f'{b["real_time"]:.2f}')
        break
PY
}

# H.264 encode, the screen stem's settings: High, automatic level, ABR 10 Mb/s,
# 60 fps, real-time tuning (x264 preset veryfast).
# ffmpeg reads the benchmark's 8 distinct frames from a raw file, looped, so
# that neither a pipe nor the disk limits it (the file stays in the page cache).
raw() { # size -> path of the raw frames
    [ -f "$tmp/$1.bgra" ] || "$bench" --emit "$1" 8 > "$tmp/$1.bgra"
    cat "$tmp/$1.bgra" > /dev/null
    echo "$tmp/$1.bgra"
}
encode_ffmpeg() { # size frames
    local start end input
    input=$(raw "$1")
    start=$(now)
    ffmpeg -v error -y -stream_loop -1 -f rawvideo -pix_fmt bgra -s "$1" -r 60 -i "$input" -frames:v "$2" \
        -c:v libx264 -preset veryfast -profile:v high -b:v 10M -pix_fmt yuv420p -f mov "$tmp/ff.mov"
    end=$(now)
    rate "$2" "$start" "$end"
}
convert_ffmpeg() { # size frames -> ms per frame
    local start end input
    input=$(raw "$1")
    start=$(now)
    ffmpeg -v error -stream_loop -1 -f rawvideo -pix_fmt bgra -s "$1" -i "$input" -frames:v "$2" \
        -vf "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p" -f null -
    end=$(now)
    python3 -c "print(f'{($end-$start)*1000/$2:.2f}')"
}

printf '%-34s %12s %12s %8s\n' task ours ffmpeg ratio
row() { printf '%-34s %12s %12s %8s\n' "$1" "$2" "$3" "$(python3 -c "print(f'{$4:.2f}')")"; }

o=$(ours BM_EncodeH264Screen1080p60 fps); f=$(encode_ffmpeg 1920x1080 360)
row "encode 1080p60 10M (fps)" "$o" "$f" "$o/$f"
o=$(ours BM_EncodeH264Screen2160p60 fps); f=$(encode_ffmpeg 3840x2160 120)
row "encode 2160p60 10M (fps)" "$o" "$f" "$o/$f"
o=$(ours "BM_ConvertBgraToYuv420/1920/1080" ms); f=$(convert_ffmpeg 1920x1080 240)
row "BGRA->YUV 1080p (ms/frame)" "$o" "$f" "$f/$o"
o=$(ours "BM_ConvertBgraToYuv420/3840/2160" ms); f=$(convert_ffmpeg 3840x2160 60)
row "BGRA->YUV 2160p (ms/frame)" "$o" "$f" "$f/$o"

# Decode of a 1080p60 H.264 movie (same content and settings) to BGRA.
ffmpeg -v error -y -stream_loop -1 -f rawvideo -pix_fmt bgra -s 1920x1080 -r 60 -i "$(raw 1920x1080)" -frames:v 240 \
    -c:v libx264 -preset veryfast -profile:v high -b:v 10M -pix_fmt yuv420p \
    -color_primaries bt709 -color_trc bt709 -colorspace bt709 "$tmp/decode.mov"
start=$(now); ffmpeg -v error -i "$tmp/decode.mov" -pix_fmt bgra -f null -; end=$(now)
o=$(ours BM_DecodeH264_1080p60ToBgra fps); f=$(rate 240 "$start" "$end")
row "decode 1080p60 -> BGRA (fps)" "$o" "$f" "$o/$f"
