#!/usr/bin/env bash
# Seeks and scrubbing on a 1-minute and a 20-minute session: the player's
# figures (player_responsiveness_bench --seconds=N) beside ffmpeg's on the
# same screen.mov in the same run, with the load average beside each.
#   bench/TimelinePlayer/scrub_compare.sh [build-dir] [seconds...]
#
# ffmpeg has no scrub of its own: each of its figures is one process that
# opens the stem, seeks exactly (-ss before -i) and decodes one frame, less
# the same process without the seek (open and the first frame), so what is
# left is the seek and decode. "ffmpeg exact pictures/s" is what a scrub
# limited to that cost could show; "ffmpeg key frames/s" the same with
# -noaccurate_seek (the key frame before each time, where ffplay's seeks land).
set -euo pipefail
build=${1:-build}
shift || true
lengths=${*:-60 1200}
bench="$build/bench/player_responsiveness_bench"
[ -x "$bench" ] || { echo "build $bench first" >&2; exit 1; }

load() { cut -d' ' -f1-3 /proc/loadavg; }
run_ms() { # command... -> wall milliseconds
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    echo $(( (end - start) / 1000000 ))
}
median() { python3 -c "import statistics,sys; print(f'{statistics.median(map(float, sys.argv[1:])):.0f}')" "$@"; }

for seconds in $lengths; do
    folder=/tmp/norvella-player-bench-session-1s-${seconds}s
    [ "$seconds" = 40 ] && folder=/tmp/norvella-player-bench-session-1s
    echo "=== ${seconds} s session (load $(load))"
    "$bench" --seconds="$seconds" --benchmark_filter='BM_(FirstSeekAfterOpening|SeekToRandomExactFrame|ScrubDrag)/' \
        --benchmark_counters_tabular=true 2>&1 | grep -v '^\*\*\*'
    movie="$folder/screen.mov"
    cat "$movie" > /dev/null # warm, as the player's stems are
    base=()
    for k in 1 2 3; do base+=("$(run_ms ffmpeg -v error -i "$movie" -frames:v 1 -f null -)"); done
    open_ms=$(median "${base[@]}")
    echo "--- ffmpeg on the same screen.mov (load $(load)); open and first frame ${open_ms} ms"
    # The first three seeks, at the places the benchmark's first player uses
    # (any three random places behave alike).
    for t in $(python3 -c "print(' '.join(f'{$seconds*f:.3f}' for f in (0.37, 0.81, 0.14)))"); do
        ms=$(run_ms ffmpeg -v error -ss "$t" -i "$movie" -frames:v 1 -f null -)
        echo "ffmpeg seek to ${t} s: $((ms - open_ms)) ms beyond opening (load $(load))"
    done
    # The drag's places (every 15th of its 300 steps).
    exact=() key=()
    for k in $(seq 0 15 299); do
        t=$(python3 -c "print(f'{0.05*$seconds + 0.4*$seconds*$k/300 + 0.0037:.4f}')")
        exact+=("$(( $(run_ms ffmpeg -v error -ss "$t" -i "$movie" -frames:v 1 -f null -) - open_ms ))")
        key+=("$(( $(run_ms ffmpeg -v error -noaccurate_seek -ss "$t" -i "$movie" -frames:v 1 -f null -) - open_ms ))")
    done
    e=$(median "${exact[@]}") ; kf=$(median "${key[@]}")
    python3 -c "print(f'ffmpeg exact pictures/s {1000/max($e,1):.1f} ({$e} ms each), key frames/s {1000/max($kf,1):.1f} ({$kf} ms each) (load $(cut -d' ' -f1 /proc/loadavg))')"
done
