#!/bin/sh
# Thumbnail road, VTLQRO beside ffmpeg: a 720x576 and a 1920x1080 YV12
# frame to 160x120 RGB32, in frames per second. Not a test.
#
#   bench/pixconv_vs_ffmpeg.sh [BUILD_DIR]     (default: build)
#
# VTLQRO converts the whole frame and then scales it, as its image and video
# results do; the line "scale first" shows the same two steps the other way
# round. ffmpeg runs single-threaded over the same frame repeated.
set -eu
FFMPEG=/usr/bin/ffmpeg
[ -x "$FFMPEG" ] || { echo "pixconv_vs_ffmpeg.sh: $FFMPEG is missing (apt-get install ffmpeg)" >&2; exit 1; }
BUILD=${1:-build}
BENCH="$BUILD/bench/bench_pixconv"
[ -x "$BENCH" ] || { echo "pixconv_vs_ffmpeg.sh: $BENCH not built (ninja -C $BUILD bench_pixconv)" >&2; exit 1; }
FRAMES=1000

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT INT TERM

for size in 720x576 1920x1080; do
    "$FFMPEG" -v error -y -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v 1 -pix_fmt yuv420p \
        -f rawvideo "$TMP/$size.yuv"
done

"$BENCH" --frame720="$TMP/720x576.yuv" --frame1080="$TMP/1920x1080.yuv" \
    --benchmark_filter='BM_(ConvertThenScale|ScaleThenConvert)/' --benchmark_min_time=0.5 \
    --benchmark_format=csv 2>/dev/null >"$TMP/ours.csv"

# fps of one benchmark row of the csv (name, ..., fps last).
ours() {
    awk -F, -v name="\"$1\"" '$1 == name { printf "%.0f", $NF }' "$TMP/ours.csv"
}

theirs() {
    size=$1
    rtime=$("$FFMPEG" -hide_banner -nostdin -benchmark -threads 1 -filter_threads 1 \
        -stream_loop $((FRAMES - 1)) -f rawvideo -pix_fmt yuv420p -s "$size" -i "$TMP/$size.yuv" \
        -vf scale=160:120 -pix_fmt bgra -f null - 2>&1 | sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p')
    awk -v n="$FRAMES" -v t="$rtime" 'BEGIN { printf "%.0f", n / t }'
}

printf '%-10s %18s %18s %18s\n' "frame" "vtlqro fps" "vtlqro scale first" "ffmpeg fps"
for size in 720x576 1920x1080; do
    w=${size%x*}
    h=${size#*x}
    printf '%-10s %18s %18s %18s\n' "$size" "$(ours "BM_ConvertThenScale/$w/$h")" \
        "$(ours "BM_ScaleThenConvert/$w/$h")" "$(theirs "$size")"
done
