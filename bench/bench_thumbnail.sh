#!/bin/sh
# Whole-process thumbnails through the public road: vtlqro-probe --thumb of
# a 24-megapixel JPEG and of a 4000x3000 PNG (both made here, not kept) to
# 160x120, against ImageMagick's
#   convert -define jpeg:size=320x240 F -thumbnail 160x120 OUT
# and "ffmpegthumbnailer -s 160" on the same files, with
# "djpeg -scale 1/8" (the JPEG library's own reduced decode, nothing else)
# as the floor for the JPEG. Wall time and peak resident memory
# (/usr/bin/time -v) of the best of RUNS runs each, the ratios, and the
# PSNR of each thumbnail against ImageMagick's filtered
# "convert F -resize 160x120". Then 720x576 DivX and XviD AVIs (made here
# too) at T = 10 % of their duration: vtlqro-probe --thumb --time T against
# ffmpegthumbnailer -s 160 and ffmpeg -ss T -i F -frames:v 1 -s 160x120,
# the three taking turns.
# Then a 720x576 MP4 and a 176x144 3GP (made here too): vtlqro-probe
# --thumb, which takes the second I picture, against the same two with T
# that picture's time. Last 60 s of 640x480 WMV: WMV1 and WMV2 from
# ffmpeg's encoders (wmav2 audio) with a key frame every 12 pictures
# (ffmpeg's default) and every 250, and a WMV3 stream of the tests' writer
# (wmv3_write_gop of the build folder) with P and B pictures between key
# frames every 12 pictures, in ffmpeg's ASF copy; each at time 0 (no
# --time; ffmpegthumbnailer -t 0, ffmpeg -ss 0) and at T = 10 % of the
# duration (--time T; ffmpegthumbnailer's default seek, ffmpeg -ss T).
#   bench/bench_thumbnail.sh [BUILD_DIR] [RUNS]
set -eu
BUILD=${1:-build}
RUNS=${2:-3}
FT_TIME=
PROBE="$BUILD/tools/vtlqro-probe"
REGSVR="$BUILD/tools/vtlqro-regsvr"
MODULE="$BUILD/src/libvtlqro.so"
for f in "$PROBE" "$REGSVR" "$MODULE"; do
    [ -e "$f" ] || { echo "missing $f (build vtlqro, vtlqro-probe and vtlqro-regsvr)" >&2; exit 1; }
done
GOP_WRITER="$BUILD/tests/wmv/wmv3_write_gop"
[ -x "$GOP_WRITER" ] || { echo "missing $GOP_WRITER (ninja -C $BUILD wmv3_write_gop)" >&2; exit 1; }
if [ ! -x /usr/bin/ffmpegthumbnailer ]; then
    echo "installing ffmpegthumbnailer" >&2
    if [ "$(id -u)" = 0 ]; then apt-get install -y ffmpegthumbnailer >&2; else sudo apt-get install -y ffmpegthumbnailer >&2; fi
fi
for tool in /usr/bin/convert /usr/bin/compare /usr/bin/cjpeg /usr/bin/djpeg /usr/bin/time \
    /usr/bin/ffmpegthumbnailer /usr/bin/ffmpeg /usr/bin/ffprobe; do
    [ -x "$tool" ] || { echo "missing $tool" >&2; exit 1; }
done
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

# The module registered in a private store, so the user's is left alone.
export VTLQRO_REGISTRY="$TMP/registry.reg"
"$REGSVR" "$(realpath "$MODULE")" > /dev/null

# Smooth pictures with fine detail: plasma enlarged, with a little noise.
/usr/bin/convert -size 1500x1000 -seed 21 plasma: -resize 6000x4000! -attenuate 0.3 +noise Gaussian \
    -depth 8 "$TMP/24mp.ppm"
/usr/bin/cjpeg -quality 90 "$TMP/24mp.ppm" > "$TMP/24mp.jpg"
rm -f "$TMP/24mp.ppm"
/usr/bin/convert -size 1000x750 -seed 22 plasma: -resize 4000x3000! -attenuate 0.3 +noise Gaussian \
    -depth 8 -strip "$TMP/12mp.png"
# 60 s of 720x576 DivX (ffmpeg's mpeg4 encoder) and XviD (libxvid) with a
# key frame every 10 s.
FF="/usr/bin/ffmpeg -nostdin -hide_banner -loglevel error -y"
SRC="-f lavfi -i testsrc2=size=720x576:rate=25 -t 60 -g 250 -b:v 2M"
$FF $SRC -c:v mpeg4 -vtag DIVX "$TMP/divx.avi"
$FF $SRC -c:v libxvid -vtag XVID "$TMP/xvid.avi"
# 60 s of 720x576 MPEG-4 visual and of 176x144 H.263, with AAC, an I
# picture every 10 s.
$FF -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 60 \
    -g 250 -b:v 2M -c:v mpeg4 -c:a aac -b:a 64k -f mp4 "$TMP/mpeg4.mp4"
$FF -f lavfi -i testsrc2=size=176x144:rate=25 -f lavfi -i sine=frequency=440:sample_rate=8000 -t 60 \
    -g 250 -b:v 256k -c:v h263 -c:a aac -b:a 16k -ac 1 -f 3gp "$TMP/h263.3gp"
# 60 s of 640x480 WMV1 and WMV2 at -g 12 and -g 250, and the writer's WMV3.
for v in wmv1 wmv2; do
    for g in 12 250; do
        $FF -f lavfi -i testsrc2=size=640x480:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 60 \
            -g "$g" -b:v 1M -c:v "$v" -c:a wmav2 -b:a 64k -ac 2 -f asf "$TMP/$v-g$g.wmv"
    done
done
"$GOP_WRITER" "$TMP/wmv3.rcv" 640 480 60
$FF -i "$TMP/wmv3.rcv" -c copy -f asf "$TMP/wmv3-g12.wmv" 2> /dev/null
rm -f "$TMP/wmv3.rcv"

# RUNS runs: "microseconds peak-KiB" of the fastest, or "failed".
measure() {
    best=
    i=0
    while [ "$i" -lt "$RUNS" ]; do
        start=$(date +%s%N)
        if ! /usr/bin/time -v -o "$TMP/time.txt" "$@" > /dev/null 2> "$TMP/err.txt"; then
            echo "failed"
            return
        fi
        end=$(date +%s%N)
        one=$(awk -F': ' -v us=$(( (end - start) / 1000 )) '/Maximum resident set size/ { kb = $2 }
                    END { printf "%d %d\n", us, kb }' "$TMP/time.txt")
        if [ -z "$best" ] || [ "${one%% *}" -lt "${best%% *}" ]; then best=$one; fi
        i=$((i + 1))
    done
    echo "$best"
}

# One run, in the subshell of a command substitution.
once() {
    RUNS=1
    measure "$@"
}

# The better of two results of measure: the faster time, the larger peak.
better() {
    if [ -z "$1" ] || [ "$1" = failed ]; then echo "$2"; return; fi
    if [ "$2" = failed ]; then echo failed; return; fi
    echo "$1 $2" | awk '{ printf "%d %d\n", ($3 < $1 ? $3 : $1), ($4 > $2 ? $4 : $2) }'
}

# PSNR of a thumbnail ($1), or of the picture area of a framed one (crop
# geometry $2), against ImageMagick's -resize of the input ($F) to its size.
psnr() {
    if [ -n "${2:-}" ]; then
        /usr/bin/convert "$1" -crop "$2" +repage "$TMP/area.png"
        set -- "$TMP/area.png"
    fi
    /usr/bin/convert "$F" -resize "$(/usr/bin/identify -format '%wx%h' "$1")!" "$TMP/resized.png"
    /usr/bin/compare -metric PSNR "$1" "$TMP/resized.png" null: 2>&1 | awk '{ printf "%s dB", $1 }'
}

# The picture area of the probe's 160x120 frame: the aspect fit, centred.
area() {
    /usr/bin/identify -format '%w %h' "$1" | awk '{ if (120 * $1 > 160 * $2) { w = 160; h = int($2 * 160 / $1) }
        else { h = 120; w = int($1 * 120 / $2) }; printf "%dx%d+%d+%d", w, h, int((160 - w) / 2), int((120 - h) / 2) }'
}

row() {
    # $1 label, $2 ours, $3 theirs
    set -- "$1" $2 $3
    if [ "$#" -eq 5 ]; then
        awk -v l="$1" -v a="$2" -v am="$3" -v b="$4" -v bm="$5" 'BEGIN {
            printf "  %-38s %7.1f ms %8d KiB   time ratio %5.2f   memory ratio %5.2f\n", l, b / 1000, bm,
                   (a > 0 ? b / a : 0), (am > 0 ? bm / am : 0) }'
    else
        echo "  $1: failed"
    fi
}

for input in 24mp.jpg 12mp.png; do
    F="$TMP/$input"
    echo "$input ($(stat -c %s "$F") bytes, $(/usr/bin/identify -format '%wx%h' "$F"))"
    ours=$(measure "$PROBE" --thumb "$TMP/ours.png" --size 160x120 "$F")
    im=$(measure /usr/bin/convert -define jpeg:size=320x240 "$F" -thumbnail 160x120 "$TMP/im.png")
    ft=$(measure /usr/bin/ffmpegthumbnailer -i "$F" -o "$TMP/ft.png" -s 160)
    if [ "$ours" = failed ]; then
        echo "  vtlqro-probe --thumb: failed ($(head -c 200 "$TMP/err.txt"))"
        continue
    fi
    echo "$ours" | awk -v p="$(psnr "$TMP/ours.png" "$(area "$F")")" '{ printf "  %-38s %7.1f ms %8d KiB   PSNR %s\n", "vtlqro-probe --thumb", $1 / 1000, $2, p }'
    row "convert -thumbnail (vs ours)" "$ours" "$im"
    echo "    PSNR $(psnr "$TMP/im.png")"
    row "ffmpegthumbnailer -s 160 (vs ours)" "$ours" "$ft"
    case "$input" in
        *.jpg)
            dj=$(measure /usr/bin/djpeg -scale 1/8 -outfile "$TMP/dj.ppm" "$F")
            row "djpeg -scale 1/8, the floor (vs ours)" "$ours" "$dj" ;;
    esac
done
# One video file: "vtlqro-probe --thumb" with ARGS against ffmpegthumbnailer
# and ffmpeg -ss T (ffmpeg decodes from the key frame before T up to T).
#   video FILE T LABEL [ARGS...]
video() {
    F=$1 T=$2 label=$3
    shift 3
    # The three take turns, RUNS rounds, so that a change of the machine's
    # load reaches them alike.
    ours= ft= ff=
    round=0
    while [ "$round" -lt "$RUNS" ]; do
        ours=$(better "$ours" "$(once "$PROBE" --thumb "$TMP/ours.png" --size 160x120 "$@" "$F")")
        if [ "$ours" = failed ]; then
            echo "  vtlqro-probe --thumb: failed ($(head -c 200 "$TMP/err.txt"))"
            return
        fi
        # FT_TIME: ffmpegthumbnailer's -t, when not its default seek.
        ft=$(better "$ft" "$(once /usr/bin/ffmpegthumbnailer -i "$F" -o "$TMP/ft.png" -s 160 ${FT_TIME:+-t "$FT_TIME"})")
        ff=$(better "$ff" "$(once /usr/bin/ffmpeg -nostdin -loglevel error -y -ss "$T" -i "$F" \
            -frames:v 1 -s 160x120 "$TMP/ff.png")")
        round=$((round + 1))
    done
    echo "$ours" | awk -v l="$label" '{ printf "  %-38s %7.1f ms %8d KiB\n", l, $1 / 1000, $2 }'
    row "ffmpegthumbnailer -s 160 (vs ours)" "$ours" "$ft"
    row "ffmpeg -ss T -frames:v 1 (vs ours)" "$ours" "$ff"
}
# AVI key frames at T = 10 % of the duration (where ffmpegthumbnailer
# looks).
for input in divx.avi xvid.avi; do
    F="$TMP/$input"
    T=$(/usr/bin/ffprobe -v error -show_entries format=duration -of csv=p=0 "$F" | awk '{ printf "%.3f", $1 / 10 }')
    echo "$input ($(stat -c %s "$F") bytes, 720x576, T = $T s)"
    video "$F" "$T" "vtlqro-probe --thumb --time T" --time "$T"
done
# MP4 and 3GP: the probe's picture is the second I picture, T its time.
for input in mpeg4.mp4 h263.3gp; do
    F="$TMP/$input"
    T=$(/usr/bin/ffprobe -v error -select_streams v:0 -show_entries frame=pict_type,pts_time -of csv=p=0 "$F" |
        awk -F, '$2 == "I" && ++n == 2 { print $1; exit }')
    echo "$input ($(stat -c %s "$F") bytes, $(/usr/bin/ffprobe -v error -select_streams v:0 \
        -show_entries stream=width,height -of csv=s=x:p=0 "$F"), second I picture at $T s)"
    video "$F" "$T" "vtlqro-probe --thumb"
done
# WMV: key frames at time 0 and at the first key frame at or after T.
for input in wmv1-g12.wmv wmv1-g250.wmv wmv2-g12.wmv wmv2-g250.wmv wmv3-g12.wmv; do
    F="$TMP/$input"
    T=$(/usr/bin/ffprobe -v error -show_entries format=duration -of csv=p=0 "$F" | awk '{ printf "%.3f", $1 / 10 }')
    echo "$input ($(stat -c %s "$F") bytes, 640x480, T = $T s)"
    FT_TIME=0
    video "$F" 0 "vtlqro-probe --thumb (time 0)"
    FT_TIME=
    video "$F" "$T" "vtlqro-probe --thumb --time T" --time "$T"
done
echo "Ratios are theirs / ours: above 1 means vtlqro-probe is faster or smaller."
