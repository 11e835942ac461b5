#!/bin/sh
# Makes the WMV decoder's test streams in this folder.
#
# The writer's streams (part "writer"):
#   NAME.rcv  the test-side WMV3 writer's stream (RCV test-bitstream layout),
#   NAME.asf  ffmpeg's ASF copy of it (-c copy),
#   NAME.yuv  ffmpeg's decode of the RCV stream (-threads 1 -flags +bitexact,
#             yuv420p frames; without the flag ffmpeg's x86 no-rounding
#             half-sample averages round up next to a 0 sample),
# checking that ffmpeg decodes each stream with exit status 0 and no
# message but its RCV reader's closing "Input/output error", and that the
# ASF copy decodes to the same bytes.
#
# ffmpeg's MS-MPEG4 and WMV1 streams (part "ffmpeg", names ff_*):
#   ff_NAME.avi     ffmpeg's encode (-c:v msmpeg4 or wmv1, -g 12),
#   ff_NAME.asf     its ASF copy (-c copy),
#   ff_NAME.yuv.gz  ffmpeg's decode of the AVI's key frames (-threads 1,
#                   yuv420p), gzip-compressed (the P pictures of these
#                   versions need code tables that no standard gives),
# from testsrc2 (24 frames) and from a smooth test picture (13 frames)
# whose blocks' mean values change slowly, so that their DC differences
# stay small.
#
# The writer's long streams (part "long"), which the tests make themselves:
#   NAME.rcv.md5    the MD5 of the writer's stream, which the test checks,
#   NAME.framemd5   ffmpeg's per-frame MD5 list of its decode (-threads 1
#                   -flags +bitexact -fps_mode passthrough -pix_fmt yuv420p
#                   -f framemd5), frames in display order.
#
# Usage: tests/data/wmv/make.sh [BUILD_FOLDER [writer|ffmpeg|long]]
#   (default: build, both parts)
# The writer is a program of the tests: ninja -C BUILD_FOLDER wmv3_write_fixtures
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
part=${2:-all}
ffmpeg=/usr/bin/ffmpeg
gzip=/usr/bin/gzip
writer=$build/tests/wmv/wmv3_write_fixtures

[ -x "$ffmpeg" ] || { echo "make.sh: $ffmpeg is missing (apt-get install ffmpeg)" >&2; exit 1; }
[ -x "$gzip" ] || { echo "make.sh: $gzip is missing" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# ffmpeg's messages on standard error, less the RCV reader's own closing
# line and, when muxing, the ASF writer's note that a stream with B pictures
# has no time stamps (the RCV reader gives none then).
quiet() {
    if grep -v -e 'Input/output error$' -e 'Last message repeated' -e '^\[asf @ .*Timestamps are unset' "$1" |
        grep -q .; then
        echo "make.sh: ffmpeg reported on $2:" >&2
        cat "$1" >&2
        exit 1
    fi
}

make_writer() {
    [ -x "$writer" ] || { echo "make.sh: $writer is missing: ninja -C $build wmv3_write_fixtures" >&2; exit 1; }
    find "$here" -maxdepth 1 \( -name '*.rcv' -o -name '*.asf' -o -name '*.yuv' \) ! -name 'ff_*' -delete
    "$writer" "$here" > "$tmp/list"
    while read -r name width height; do
        rcv=$here/$name.rcv
        "$ffmpeg" -nostdin -hide_banner -loglevel warning -threads 1 -flags +bitexact -i "$rcv" \
            -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -y "$here/$name.yuv" 2> "$tmp/log"
        quiet "$tmp/log" "$name.rcv"
        "$ffmpeg" -nostdin -hide_banner -loglevel warning -i "$rcv" -c copy \
            -fflags +bitexact -map_metadata -1 -f asf -y "$here/$name.asf" 2> "$tmp/log"
        quiet "$tmp/log" "$name.rcv (ASF copy)"
        "$ffmpeg" -nostdin -hide_banner -loglevel warning -threads 1 -flags +bitexact -i "$here/$name.asf" \
            -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -y "$tmp/asf.yuv" 2> "$tmp/log"
        quiet "$tmp/log" "$name.asf"
        cmp -s "$tmp/asf.yuv" "$here/$name.yuv" || { echo "make.sh: $name.asf decodes differently" >&2; exit 1; }
        echo "$name ${width}x$height $(($(wc -c < "$here/$name.yuv") * 2 / (width * height * 3))) frames"
    done < "$tmp/list"
}

# The smooth test picture: a slow ramp plus texture whose periods divide 8,
# so that every 8 x 8 block's mean follows the ramp; macroblocks that the
# picture covers only in part (which the encoder pads) get the ramp alone.
T="lt(X/SW\\,trunc(W/16)*16)*lt(Y/SH\\,trunc(H/16)*16)"
SMOOTH="format=yuv420p,geq=lum='128+0.15*X+0.1*Y+$T*(8*sin(1.5708*X+2*T)*cos(0.7854*Y)+8*sin(2.3562*X)*sin(1.5708*Y+T))'\
:cb='128+0.1*X+$T*6*sin(1.5708*X+T)*cos(0.7854*Y)':cr='128-0.1*Y+$T*6*cos(2.3562*X)*sin(1.5708*Y+T)'"

# ff_stream NAME SOURCE FRAMES ENCODER-OPTIONS...
ff_stream() {
    name=ff_$1 src=$2 frames=$3
    shift 3
    "$ffmpeg" -nostdin -hide_banner -loglevel warning -f lavfi -i "$src" -frames:v "$frames" -g 12 "$@" \
        -fflags +bitexact -map_metadata -1 -y "$here/$name.avi" 2> "$tmp/log"
    quiet "$tmp/log" "$name.avi"
    "$ffmpeg" -nostdin -hide_banner -loglevel warning -i "$here/$name.avi" -c copy \
        -fflags +bitexact -map_metadata -1 -f asf -y "$here/$name.asf" 2> "$tmp/log"
    quiet "$tmp/log" "$name.asf"
    "$ffmpeg" -nostdin -hide_banner -loglevel warning -threads 1 -i "$here/$name.avi" \
        -vf "select=eq(pict_type\\,I)" -fps_mode passthrough -f rawvideo -pix_fmt yuv420p - 2> "$tmp/log" |
        "$gzip" -9 -n > "$here/$name.yuv.gz"
    quiet "$tmp/log" "$name.avi (decode)"
    echo "$name $frames frames"
}

make_ffmpeg() {
    rm -f "$here"/ff_*
    for codec in msmpeg4 wmv1; do
        for q in 2 5 12 31; do
            ff_stream ${codec}_q${q}_176x144 testsrc2=size=176x144:rate=25 24 -c:v $codec -q:v $q
            ff_stream ${codec}_smooth_q${q}_176x144 "nullsrc=size=176x144:rate=25,$SMOOTH" 13 -c:v $codec -q:v $q
        done
        for size in 170x100 16x16 352x288; do
            ff_stream ${codec}_q5_$size testsrc2=size=$size:rate=25 24 -c:v $codec -q:v 5
            ff_stream ${codec}_smooth_q5_$size "nullsrc=size=$size:rate=25,$SMOOTH" 13 -c:v $codec -q:v 5
        done
    done
    for rate in 100k 40k; do
        ff_stream wmv1_b${rate}_176x144 testsrc2=size=176x144:rate=25 24 -c:v wmv1 -b:v $rate
        ff_stream wmv1_smooth_b${rate}_176x144 "nullsrc=size=176x144:rate=25,$SMOOTH" 13 -c:v wmv1 -b:v $rate
    done
}

make_long() {
    [ -x "$writer" ] || { echo "make.sh: $writer is missing: ninja -C $build wmv3_write_fixtures" >&2; exit 1; }
    "$writer" "$tmp" --long > "$tmp/list"
    while read -r name width height; do
        md5sum < "$tmp/$name.rcv" | cut -d' ' -f1 > "$here/$name.rcv.md5"
        "$ffmpeg" -nostdin -hide_banner -loglevel warning -threads 1 -flags +bitexact -i "$tmp/$name.rcv" \
            -fps_mode passthrough -pix_fmt yuv420p -f framemd5 -y "$tmp/$name.framemd5" 2> "$tmp/log"
        quiet "$tmp/log" "$name.rcv"
        grep -v '^#' "$tmp/$name.framemd5" | sed 's/.*, //' > "$here/$name.framemd5"
        echo "$name ${width}x$height $(wc -l < "$here/$name.framemd5") frames"
    done < "$tmp/list"
}

case $part in
all) make_writer; make_ffmpeg; make_long ;;
writer) make_writer ;;
ffmpeg) make_ffmpeg ;;
long) make_long ;;
*) echo "make.sh: part writer, ffmpeg or long" >&2; exit 2 ;;
esac
