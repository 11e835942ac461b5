#!/bin/sh
# The MPEG-2 picture decoder beside ffmpeg's, single-threaded, on the same
# 720x576 and 1920x1080 streams (I, P and B pictures, -g 12 -bf 2, made
# here and not kept), in pictures per second and as ratios. Also the
# reduced sizes and the I-picture-only rate. Both sides in CPU time, so
# that a loaded machine changes the ratios little. Not a test.
#
#   bench/mpeg_decoder_vs_ffmpeg.sh [BUILD_DIR]     (default: build)
set -eu
FFMPEG=/usr/bin/ffmpeg
[ -x "$FFMPEG" ] || { echo "mpeg_decoder_vs_ffmpeg.sh: $FFMPEG is missing (apt-get install ffmpeg)" >&2; exit 1; }
BUILD=${1:-build}
BENCH="$BUILD/bench/bench_mpeg_decoder"
[ -x "$BENCH" ] || { echo "mpeg_decoder_vs_ffmpeg.sh: $BENCH not built (ninja -C $BUILD bench_mpeg_decoder)" >&2; exit 1; }

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT INT TERM

# Ten seconds of moving detail at broadcast-like rates.
"$FFMPEG" -v error -y -f lavfi -i "testsrc2=size=720x576:rate=25" -t 10 -c:v mpeg2video -b:v 6M -maxrate 9M \
    -bufsize 1835k -g 12 -bf 2 -f mpeg2video "$TMP/720.m2v"
"$FFMPEG" -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=25" -t 10 -c:v mpeg2video -b:v 15M -maxrate 20M \
    -bufsize 9781k -g 12 -bf 2 -f mpeg2video "$TMP/1080.m2v"

# Three repetitions, as ffmpeg gets three runs below.
"$BENCH" --file720="$TMP/720.m2v" --file1080="$TMP/1080.m2v" --benchmark_min_time=1 --benchmark_repetitions=3 \
    --benchmark_format=csv 2>/dev/null >"$TMP/ours.csv"

# fps of one benchmark row (name first, fps last), the best repetition.
ours() {
    awk -F, -v name="\"BM_Decode/height:$1/level:$2/shift:$3/ionly:$4\"" \
        '$1 == name && $NF + 0 > best { best = $NF + 0 } END { printf "%.0f", best }' "$TMP/ours.csv"
}

# ffmpeg's user CPU time (the benchmark's counters are CPU time too), one
# decoder thread, the best of three runs: "frames utime".
ffmpeg_run() {
    best=""
    for run in 1 2 3; do
        out=$("$FFMPEG" -hide_banner -nostdin -benchmark -threads 1 -i "$1" $2 -f null - 2>&1 | tr '\r' '\n')
        frames=$(echo "$out" | sed -n 's/.*frame= *\([0-9]*\).*/\1/p' | tail -1)
        utime=$(echo "$out" | sed -n 's/.*utime=\([0-9.]*\)s.*/\1/p')
        best=$(awk -v n="$frames" -v t="$utime" -v b="$best" \
            'BEGIN { split(b, o, " "); if (b == "" || t < o[2]) print n, t; else print b }')
    done
    echo "$best"
}

# ffmpeg's pictures per second without its start: the time of a whole
# decode less that of its first picture alone, for the pictures after it.
theirs() {
    whole=$(ffmpeg_run "$1" "")
    first=$(ffmpeg_run "$1" "-frames:v 1")
    awk -v w="$whole" -v f="$first" 'BEGIN { split(w, a, " "); split(f, b, " "); t = a[2] - b[2];
        printf "%.0f", (t > 0 ? (a[1] - b[1]) / t : 0) }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

printf '%-10s %10s %10s %10s %8s %8s %10s %10s %10s %10s\n' "stream" "ffmpeg" "portable" "SSE2" "ratio" \
    "ratio" "1/2 SSE2" "1/4 SSE2" "1/8 SSE2" "I only"
for h in 576 1080; do
    f="$TMP/$( [ $h = 576 ] && echo 720 || echo 1080 ).m2v"
    ff=$(theirs "$f")
    p=$(ours $h 0 0 0)
    s=$(ours $h 1 0 0)
    printf '%-10s %10s %10s %10s %8s %8s %10s %10s %10s %10s\n' "${h}p" "$ff" "$p" "$s" "$(ratio "$p" "$ff")" \
        "$(ratio "$s" "$ff")" "$(ours $h 1 1 0)" "$(ours $h 1 2 0)" "$(ours $h 1 3 0)" "$(ours $h 1 0 1)"
done
echo "(pictures per CPU second; ratio = ours / ffmpeg, portable then SSE2; the I-only rate counts I pictures)"
