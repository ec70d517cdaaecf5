#!/usr/bin/env bash
# Seeks and scrubbing on a 1-minute and a 20-minute session: the player's
# figures (player_responsiveness_bench --seconds=N) beside ffmpeg's on the
# same screen.mov in the same run, with the load average beside each.
#   bench/TimelinePlayer/scrub_compare.sh [build-dir] [seconds...]
#
# ffmpeg has no scrub of its own. Exact seeks: one process each that opens
# the stem, seeks exactly (-ss before -i) and decodes one frame, given with
# and without the process opening the stem and decoding its first frame (a
# difference only good to some tens of milliseconds); "exact pictures/s" is
# what a scrub limited to that cost could show. Key frames (where ffplay's
# seeks land): one ffprobe process seeking to each of the drag's places and
# decoding the frame it lands on, per place.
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
    # The first three seeks, at places like the benchmark's; each run three
    # times (a process's start varies by tens of milliseconds here).
    for t in $(python3 -c "print(' '.join(f'{$seconds*f:.3f}' for f in (0.37, 0.81, 0.14)))"); do
        runs=()
        for k in 1 2 3; do runs+=("$(run_ms ffmpeg -v error -ss "$t" -i "$movie" -frames:v 1 -f null -)"); done
        ms=$(median "${runs[@]}")
        echo "ffmpeg exact seek to ${t} s: ${ms} ms with opening, $((ms - open_ms)) ms beyond it (load $(load))"
    done
    # The drag's places (every 15th of its 300 steps): exact, one process
    # each; and the key frame before each, all in one ffprobe process
    # (-read_intervals seeks to each and decodes its first frame), less the
    # same process with one place.
    exact=() places=()
    for k in $(seq 0 15 299); do
        t=$(python3 -c "print(f'{0.05*$seconds + 0.4*$seconds*$k/300 + 0.0037:.4f}')")
        places+=("$t%+#1")
        exact+=("$(( $(run_ms ffmpeg -v error -ss "$t" -i "$movie" -frames:v 1 -f null -) - open_ms ))")
    done
    e=$(median "${exact[@]}")
    all=$(IFS=,; echo "${places[*]}")
    probe() { ffprobe -v error -select_streams v -read_intervals "$1" -show_entries frame=pts_time -of csv "$movie"; }
    one=() many=()
    for k in 1 2 3; do
        one+=("$(run_ms probe "${places[0]}")")
        many+=("$(run_ms probe "$all")")
    done
    kf=$(python3 -c "print(f'{($(median "${many[@]}") - $(median "${one[@]}")) / $((${#places[@]} - 1)):.0f}')")
    python3 -c "print(f'ffmpeg exact pictures/s {1000/max($e,1):.1f} ({$e} ms each beyond opening); ffprobe key frames/s {1000/max($kf,1):.1f} ({$kf} ms each) (load $(cut -d' ' -f1 /proc/loadavg))')"
done
