#!/bin/sh
# Makes the YUV test frames of the pixel-format converter and ffmpeg's own
# RGB conversions of them. One 64x48 frame: SMPTE bars above, the testsrc2
# pattern below. RGB is converted from studio range with the BT.601 matrix
# and nearest-neighbour chroma, which repeats each chroma sample over its
# block or pair as the converter does.
set -eu
FFMPEG=/usr/bin/ffmpeg
[ -x "$FFMPEG" ] || { echo "make.sh: $FFMPEG is missing (apt-get install ffmpeg)" >&2; exit 1; }
cd "$(dirname "$0")"

SIZE=64x48
SRC="smptebars=size=64x24:rate=1[a];testsrc2=size=64x24:rate=1[b];[a][b]vstack"
for fmt in yuv420p nv12 yuyv422 uyvy422; do
    "$FFMPEG" -v error -y -f lavfi -i "$SRC" -frames:v 1 -pix_fmt "$fmt" -f rawvideo "frame.$fmt"
    for rgb in bgra bgr24; do
        "$FFMPEG" -v error -y -f rawvideo -pix_fmt "$fmt" -s "$SIZE" -i "frame.$fmt" \
            -vf "scale=in_color_matrix=bt601:in_range=tv:out_range=pc:flags=neighbor" -pix_fmt "$rgb" -f rawvideo "frame.$fmt.$rgb"
    done
done
