#!/bin/sh
# Makes the WMV decoder's test streams in this folder:
#   NAME.rcv  the test-side WMV3 writer's stream (RCV test-bitstream layout),
#   NAME.asf  ffmpeg's ASF copy of it (-c copy),
#   NAME.yuv  ffmpeg's decode of the RCV stream (-threads 1, yuv420p frames),
# and checks that ffmpeg decodes each stream with exit status 0 and no
# message but its RCV reader's closing "Input/output error", and that the
# ASF copy decodes to the same bytes.
#
# Usage: tests/data/wmv/make.sh [BUILD_FOLDER]   (default: build)
# The writer is a program of the tests: ninja -C BUILD_FOLDER wmv3_write_fixtures
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
ffmpeg=/usr/bin/ffmpeg
writer=$build/tests/wmv/wmv3_write_fixtures

[ -x "$ffmpeg" ] || { echo "make.sh: $ffmpeg is missing (apt-get install ffmpeg)" >&2; exit 1; }
[ -x "$writer" ] || { echo "make.sh: $writer is missing: ninja -C $build wmv3_write_fixtures" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

rm -f "$here"/*.rcv "$here"/*.asf "$here"/*.yuv
"$writer" "$here" > "$tmp/list"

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

while read -r name width height; do
    rcv=$here/$name.rcv
    "$ffmpeg" -nostdin -hide_banner -loglevel warning -threads 1 -i "$rcv" \
        -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -y "$here/$name.yuv" 2> "$tmp/log"
    quiet "$tmp/log" "$name.rcv"
    "$ffmpeg" -nostdin -hide_banner -loglevel warning -i "$rcv" -c copy \
        -fflags +bitexact -map_metadata -1 -f asf -y "$here/$name.asf" 2> "$tmp/log"
    quiet "$tmp/log" "$name.rcv (ASF copy)"
    "$ffmpeg" -nostdin -hide_banner -loglevel warning -threads 1 -i "$here/$name.asf" \
        -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -y "$tmp/asf.yuv" 2> "$tmp/log"
    quiet "$tmp/log" "$name.asf"
    cmp -s "$tmp/asf.yuv" "$here/$name.yuv" || { echo "make.sh: $name.asf decodes differently" >&2; exit 1; }
    echo "$name ${width}x$height $(($(wc -c < "$here/$name.yuv") * 2 / (width * height * 3))) frames"
done < "$tmp/list"
