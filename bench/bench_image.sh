#!/bin/sh
# Whole-process JPEG thumbnails: a 24-megapixel JPEG (made here, not kept)
# to a 160x120 picture by bench_image_thumb, against ImageMagick's
# "convert -define jpeg:size=320x240 F -thumbnail 160x120" on the same
# file. Prints the median of RUNS runs of each and their ratio, then the
# in-process kernel benchmarks.
#   bench/bench_image.sh [BUILD_DIR] [RUNS]
set -eu
BUILD=${1:-build}
RUNS=${2:-5}
THUMB="$BUILD/bench/bench_image_thumb"
KERNELS="$BUILD/bench/bench_image"
for tool in /usr/bin/convert /usr/bin/cjpeg "$THUMB"; do
    [ -x "$tool" ] || { echo "missing $tool" >&2; exit 1; }
done
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
JPEG="$TMP/24mp.jpg"
# A smooth picture with fine detail: plasma enlarged, with a little noise.
/usr/bin/convert -size 1500x1000 -seed 21 plasma: -resize 6000x4000! -attenuate 0.3 +noise Gaussian \
    -depth 8 "$TMP/24mp.ppm"
/usr/bin/cjpeg -quality 90 "$TMP/24mp.ppm" > "$JPEG"
rm -f "$TMP/24mp.ppm"
echo "input: $(stat -c %s "$JPEG") bytes, 6000x4000"

# Median wall time in milliseconds of a command run RUNS times.
median_ms() {
    i=0
    : > "$TMP/times"
    while [ "$i" -lt "$RUNS" ]; do
        start=$(date +%s%N)
        "$@" > /dev/null 2>&1
        end=$(date +%s%N)
        echo $(( (end - start) / 1000000 )) >> "$TMP/times"
        i=$((i + 1))
    done
    sort -n "$TMP/times" | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'
}

ours=$(median_ms "$THUMB" "$JPEG" 160x120 "$TMP/ours.ppm")
theirs=$(median_ms /usr/bin/convert -define jpeg:size=320x240 "$JPEG" -thumbnail 160x120 "$TMP/im.png")
echo "bench_image_thumb: ${ours} ms"
echo "convert -thumbnail: ${theirs} ms"
awk -v a="$ours" -v b="$theirs" 'BEGIN { if (a > 0) printf "ratio convert / ours: %.2f\n", b / a }'

if [ -x "$KERNELS" ]; then
    VTLQRO_BENCH_JPEG="$JPEG" "$KERNELS" --benchmark_min_time=0.2
fi
