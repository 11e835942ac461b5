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
# The writer's sprite streams (NAME.spr, part "writer") are in a container
# of the tests' own: ffmpeg's RCV reader has no room for their sequence
# header, so they have no copy or decode. Nor have the writer's 4:1:1
# streams (interlace411_*.rcv): ffmpeg refuses that mode.
#
# ffmpeg's MS-MPEG4, WMV1 and WMV2 streams (part "ffmpeg", names ff_*):
#   ff_NAME.avi     ffmpeg's encode (-c:v msmpeg4, wmv1 or wmv2, -g 12; the
#                   ff_wmv2_loop_* ones with -flags +loop),
#   ff_NAME.asf     its ASF copy (-c copy),
#   ff_NAME.yuv.gz  ffmpeg's decode of the AVI's key frames (-threads 1,
#                   yuv420p), gzip-compressed,
#   ff_NAME.p.y.gz  the luma plane of ffmpeg's decode of its P pictures
#                   (extractplanes=y), gzip-compressed: the decoder's
#                   check of these waits for code tables that no
#                   standard gives,
# from testsrc2 (24 frames) and from a smooth test picture (13 frames)
# whose blocks' mean values change slowly, so that their DC differences
# stay small.
#
# ffmpeg's key frames at every quantiser (names ff_keys_*):
#   ff_keys_CODEC[_smooth]_WxH.avi      30 key frames, those of -q:v 2 to 31
#                                       in order (each -g 1 -frames:v 1,
#                                       joined by the concat demuxer, -c copy)
#                                       of the source's first frame,
#   ff_keys_CODEC[_smooth]_WxH.yuv.gz   ffmpeg's decode of them,
#   ff_keys_CODEC[_smooth]_WxH.src.yuv.gz  the source frame they code,
# CODEC msmpeg4, wmv1 or wmv2, at 176 x 144 and 170 x 100, from testsrc2 and
# from the smooth picture. They have no P pictures and no ASF copy.
#
# ff_wmv2_x8bit_q5_176x144.avi (and .asf) is ff_wmv2_q5_176x144.avi with
# the X8 bit set in its key frames' headers: ffmpeg's WMV2 encoder allows X8
# but codes none, and the decoder ends an X8 picture at its first table
# selection (its code-length families are missing), so it has no decode.
#
# The writer's long stream with P and B pictures (part "gop", names gop_*):
#   gop_NAME.rcv          4 s at 176 x 144, a key frame every 12 pictures
#                         (wmv3_write_gop, tests/wmv/support/gop_stream.h),
#   gop_NAME.asf          its ASF copy (-c copy), with ffmpeg's simple index,
#   gop_NAME.packets.csv  ffprobe's packet list of the ASF copy (file,
#                         stream index, dts in ms, size, flags),
#   gop_NAME.rgb.gz       ffmpeg's decode of the key frames at 0 and 1.92 s
#                         (pictures 0 and 48) as RGB24, BT.601 studio range
#                         with nearest chroma (the converter's rule).
#
# The writer's long streams (part "long"), which the tests make themselves:
#   NAME.rcv.md5    the MD5 of the writer's stream, which the test checks,
#   NAME.framemd5   ffmpeg's per-frame MD5 list of its decode (-threads 1
#                   -flags +bitexact -fps_mode passthrough -pix_fmt yuv420p
#                   -f framemd5), frames in display order.
#
# Usage: tests/data/wmv/make.sh [BUILD_FOLDER [writer|ffmpeg|long|gop]]
#   (default: build, every part)
# The writers are programs of the tests: ninja -C BUILD_FOLDER
# wmv3_write_fixtures wmv3_write_gop
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
part=${2:-all}
ffmpeg=/usr/bin/ffmpeg
gzip=/usr/bin/gzip
python=/usr/bin/python3
writer=$build/tests/wmv/wmv3_write_fixtures
gop_writer=$build/tests/wmv/wmv3_write_gop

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
    find "$here" -maxdepth 1 \( -name '*.rcv' -o -name '*.asf' -o -name '*.yuv' -o -name '*.spr' \) ! -name 'ff_*' ! -name 'gop_*' -delete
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
    "$ffmpeg" -nostdin -hide_banner -loglevel warning -threads 1 -i "$here/$name.avi" \
        -vf "select=not(eq(pict_type\\,I)),extractplanes=y" -fps_mode passthrough -f rawvideo - 2> "$tmp/log" |
        "$gzip" -9 -n > "$here/$name.p.y.gz"
    quiet "$tmp/log" "$name.avi (P pictures)"
    echo "$name $frames frames"
}

# ff_keys NAME SOURCE ENCODER: one key frame of SOURCE's first frame at each
# quantiser from 2 to 31, joined into one AVI.
ff_keys() {
    name=ff_keys_$1 src=$2 codec=$3
    : > "$tmp/keys.txt"
    for q in $(seq 2 31); do
        "$ffmpeg" -nostdin -hide_banner -loglevel warning -f lavfi -i "$src" -frames:v 1 -g 1 -c:v "$codec" \
            -q:v "$q" -fflags +bitexact -map_metadata -1 -y "$tmp/q$q.avi" 2> "$tmp/log"
        quiet "$tmp/log" "$name.avi (q $q)"
        echo "file '$tmp/q$q.avi'" >> "$tmp/keys.txt"
    done
    "$ffmpeg" -nostdin -hide_banner -loglevel warning -f concat -safe 0 -i "$tmp/keys.txt" -c copy \
        -fflags +bitexact -map_metadata -1 -y "$here/$name.avi" 2> "$tmp/log"
    quiet "$tmp/log" "$name.avi"
    "$ffmpeg" -nostdin -hide_banner -loglevel warning -threads 1 -i "$here/$name.avi" \
        -fps_mode passthrough -f rawvideo -pix_fmt yuv420p - 2> "$tmp/log" | "$gzip" -9 -n > "$here/$name.yuv.gz"
    quiet "$tmp/log" "$name.avi (decode)"
    "$ffmpeg" -nostdin -hide_banner -loglevel warning -f lavfi -i "$src" -frames:v 1 \
        -f rawvideo -pix_fmt yuv420p - 2> "$tmp/log" | "$gzip" -9 -n > "$here/$name.src.yuv.gz"
    quiet "$tmp/log" "$name (source)"
    echo "$name 30 key frames"
}

# x8_copy FROM TO: FROM.avi with the X8 bit (after the picture type, the 7
# bits of buffer fullness and the 5-bit quantiser) set in every intra
# picture's header, and its ASF copy.
x8_copy() {
    [ -x "$python" ] || { echo "make.sh: $python is missing" >&2; exit 1; }
    "$python" - "$here/$1.avi" "$here/$2.avi" <<'PY'
import struct, sys
b = bytearray(open(sys.argv[1], 'rb').read())
def walk(lo, hi):
    i = lo
    while i + 8 <= hi:
        cid, n = bytes(b[i:i + 4]), struct.unpack('<I', b[i + 4:i + 8])[0]
        if cid in (b'RIFF', b'LIST'):
            walk(i + 12, min(hi, i + 8 + n))
        elif cid[2:] == b'dc' and n >= 2 and b[i + 8] & 0x80 == 0:
            b[i + 9] |= 0x04
        i += 8 + n + (n & 1)
walk(0, len(b))
open(sys.argv[2], 'wb').write(b)
PY
    "$ffmpeg" -nostdin -hide_banner -loglevel warning -i "$here/$2.avi" -c copy \
        -fflags +bitexact -map_metadata -1 -f asf -y "$here/$2.asf" 2> "$tmp/log"
    quiet "$tmp/log" "$2.asf"
    echo "$2 (X8 bit set)"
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
    # WMV2, with and without the in-loop edge filter.
    for loop in "" loop_; do
        flags=
        [ -z "$loop" ] || flags="-flags +loop"
        for q in 2 5 12 31; do
            ff_stream wmv2_${loop}q${q}_176x144 testsrc2=size=176x144:rate=25 24 -c:v wmv2 -q:v $q $flags
        done
        for size in 170x100 16x16 352x288; do
            ff_stream wmv2_${loop}q5_$size testsrc2=size=$size:rate=25 24 -c:v wmv2 -q:v 5 $flags
        done
    done
    x8_copy ff_wmv2_q5_176x144 ff_wmv2_x8bit_q5_176x144
    for codec in msmpeg4 wmv1 wmv2; do
        for size in 176x144 170x100; do
            ff_keys ${codec}_$size testsrc2=size=$size:rate=25 $codec
            ff_keys ${codec}_smooth_$size "nullsrc=size=$size:rate=25,$SMOOTH" $codec
        done
    done
}

make_gop() {
    [ -x "$gop_writer" ] || { echo "make.sh: $gop_writer is missing: ninja -C $build wmv3_write_gop" >&2; exit 1; }
    rm -f "$here"/gop_*
    name=gop_pb_176x144
    "$gop_writer" "$here/$name.rcv" 176 144 4
    "$ffmpeg" -nostdin -hide_banner -loglevel warning -i "$here/$name.rcv" -c copy \
        -fflags +bitexact -map_metadata -1 -f asf -y "$here/$name.asf" 2> "$tmp/log"
    quiet "$tmp/log" "$name.rcv (ASF copy)"
    # The RCV reader gives no presentation times: the decoding times.
    /usr/bin/ffprobe -v error -show_entries packet=stream_index,dts,size,flags -of csv=p=0 "$here/$name.asf" |
        sed "s/^/$name.asf,/" > "$here/$name.packets.csv"
    "$ffmpeg" -nostdin -hide_banner -loglevel warning -threads 1 -flags +bitexact -i "$here/$name.asf" \
        -vf "select='eq(n\,0)+eq(n\,48)',scale=in_color_matrix=bt601:in_range=tv:out_range=pc:flags=neighbor" \
        -fps_mode passthrough -pix_fmt rgb24 -f rawvideo - 2> "$tmp/log" | "$gzip" -9 -n > "$here/$name.rgb.gz"
    quiet "$tmp/log" "$name.asf (decode)"
    echo "$name 176x144 $(wc -l < "$here/$name.packets.csv") pictures"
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
all) make_writer; make_ffmpeg; make_long; make_gop ;;
writer) make_writer ;;
ffmpeg) make_ffmpeg ;;
long) make_long ;;
gop) make_gop ;;
*) echo "make.sh: part writer, ffmpeg, long or gop" >&2; exit 2 ;;
esac
