#!/bin/sh
# Whole-process AVI thumbnails through the public road: 720x576 DivX (ffmpeg's
# mpeg4 encoder, DIVX tag) and XviD (libxvid) AVIs of 60 s with a key frame
# every 10 s (made here, not kept), to 160x120 at T = 10 % of the duration
# (where ffmpegthumbnailer looks):
#   vtlqro-probe --thumb OUT --size 160x120 --time T F
#   ffmpegthumbnailer -i F -o OUT -s 160
#   ffmpeg -ss T -i F -frames:v 1 -s 160x120 OUT
# Median wall time of RUNS runs of each, peak resident memory of one run,
# and the ratios theirs / ours.
#   bench/bench_avi_thumbnail.sh [BUILD_DIR] [RUNS]
set -eu
BUILD=${1:-build}
RUNS=${2:-9}
PROBE="$BUILD/tools/vtlqro-probe"
REGSVR="$BUILD/tools/vtlqro-regsvr"
MODULE="$BUILD/src/libvtlqro.so"
for f in "$PROBE" "$REGSVR" "$MODULE"; do
    [ -e "$f" ] || { echo "missing $f (build vtlqro, vtlqro-probe and vtlqro-regsvr)" >&2; exit 1; }
done
if [ ! -x /usr/bin/ffmpegthumbnailer ]; then
    echo "installing ffmpegthumbnailer" >&2
    if [ "$(id -u)" = 0 ]; then apt-get install -y ffmpegthumbnailer >&2; else sudo apt-get install -y ffmpegthumbnailer >&2; fi
fi
for tool in /usr/bin/ffmpeg /usr/bin/ffprobe /usr/bin/time /usr/bin/ffmpegthumbnailer; do
    [ -x "$tool" ] || { echo "missing $tool" >&2; exit 1; }
done
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

# The module registered in a private store, so the user's is left alone.
export VTLQRO_REGISTRY="$TMP/registry.reg"
"$REGSVR" "$(realpath "$MODULE")" > /dev/null

FF="/usr/bin/ffmpeg -nostdin -hide_banner -loglevel error -y"
SRC="-f lavfi -i testsrc2=size=720x576:rate=25 -t 60 -g 250 -b:v 2M"
$FF $SRC -c:v mpeg4 -vtag DIVX "$TMP/divx.avi"
$FF $SRC -c:v libxvid -vtag XVID "$TMP/xvid.avi"

# Median wall time in milliseconds of RUNS runs; "failed" when one fails.
median_ms() {
    i=0
    : > "$TMP/times"
    while [ "$i" -lt "$RUNS" ]; do
        start=$(date +%s%N)
        "$@" > /dev/null 2> "$TMP/err.txt" || { echo failed; return; }
        end=$(date +%s%N)
        echo $(( (end - start) / 1000 )) >> "$TMP/times"
        i=$((i + 1))
    done
    sort -n "$TMP/times" | awk '{a[NR]=$1} END {printf "%.1f\n", a[int((NR + 1) / 2)] / 1000}'
}

# Peak resident memory in KiB of one run.
peak_kib() {
    /usr/bin/time -v -o "$TMP/time.txt" "$@" > /dev/null 2>&1 || { echo 0; return; }
    awk -F': ' '/Maximum resident set size/ { print $2 }' "$TMP/time.txt"
}

for input in divx.avi xvid.avi; do
    F="$TMP/$input"
    duration=$(/usr/bin/ffprobe -v error -show_entries format=duration -of csv=p=0 "$F")
    T=$(awk -v d="$duration" 'BEGIN { printf "%.3f", d / 10 }')
    echo "$input ($(stat -c %s "$F") bytes, 720x576, ${duration} s, T = $T s)"
    ours=$(median_ms "$PROBE" --thumb "$TMP/ours.png" --size 160x120 --time "$T" "$F")
    if [ "$ours" = failed ]; then
        echo "  vtlqro-probe --thumb: failed ($(head -c 200 "$TMP/err.txt"))"
        continue
    fi
    ft=$(median_ms /usr/bin/ffmpegthumbnailer -i "$F" -o "$TMP/ft.png" -s 160)
    ff=$(median_ms /usr/bin/ffmpeg -nostdin -loglevel error -y -ss "$T" -i "$F" -frames:v 1 -s 160x120 \
        "$TMP/ff.png")
    om=$(peak_kib "$PROBE" --thumb "$TMP/ours.png" --size 160x120 --time "$T" "$F")
    ftm=$(peak_kib /usr/bin/ffmpegthumbnailer -i "$F" -o "$TMP/ft.png" -s 160)
    ffm=$(peak_kib /usr/bin/ffmpeg -nostdin -loglevel error -y -ss "$T" -i "$F" -frames:v 1 -s 160x120 \
        "$TMP/ff.png")
    printf "  %-38s %8s ms %8s KiB\n" "vtlqro-probe --thumb" "$ours" "$om"
    for r in "ffmpegthumbnailer -s 160|$ft|$ftm" "ffmpeg -ss T -frames:v 1 -s 160x120|$ff|$ffm"; do
        echo "$r" | awk -F'|' -v a="$ours" -v am="$om" '{
            if ($2 == "failed") { printf "  %-38s failed\n", $1; next }
            printf "  %-38s %8s ms %8s KiB   time ratio %5.2f   memory ratio %5.2f\n", $1, $2, $3,
                   (a > 0 ? $2 / a : 0), (am > 0 ? $3 / am : 0) }'
    done
done
echo "Ratios are theirs / ours: above 1 means vtlqro-probe is faster or smaller."
