#!/bin/sh
# Makes the decoder-level MPEG-4 visual and H.263 streams of this folder
# with Debian's ffmpeg (5.1, the mpeg4, libxvid and h263 encoders), the
# hand-built reversible-VLC stream (gen_rvlc.py), and the reference
# pictures: ffmpeg's decode of each stream, every picture in display order
# as raw yuv420p, gzip-compressed (*.yuv.gz).
#
#   tests/data/mpeg4/make.sh
set -eu
cd "$(dirname "$0")"

for tool in /usr/bin/ffmpeg /usr/bin/python3 /usr/bin/gzip; do
    [ -x "$tool" ] || { echo "missing $tool" >&2; exit 1; }
done

FF="/usr/bin/ffmpeg -nostdin -hide_banner -loglevel error -y"
# testsrc2 moving by a fraction of its size each frame.
SRC="testsrc2=size=176x144:rate=25"
MOVE="scroll=h=0.01:v=0.005"

rm -f ./*.m4v ./*.h263 ./*.yuv.gz

reference() {
    # reference STREAM [FORMAT]: ffmpeg's decode, one picture per coded VOP.
    in=$1
    fmt=${2:-}
    $FF -threads 1 -flags +bitexact ${fmt:+-f $fmt} -i "$in" -fps_mode passthrough \
        -f rawvideo -pix_fmt yuv420p - | /usr/bin/gzip -9 -n > "${in%.*}.yuv.gz"
}

mpeg4() {
    # mpeg4 NAME FRAMES SOURCE ENCODER-OPTIONS...
    name=$1 frames=$2 src=$3
    shift 3
    $FF -f lavfi -i "$src" -frames:v "$frames" "$@" -f m4v "$name.m4v"
    reference "$name.m4v"
}

# First-VOP streams (one picture each).
mpeg4 i176 1 "$SRC" -c:v mpeg4 -q:v 4
mpeg4 i352 1 "testsrc2=size=352x288" -c:v mpeg4 -q:v 4
# 720x576 from a smaller picture, so that its reference stays small.
mpeg4 i720 1 "testsrc2=size=180x144,scale=720:576:flags=neighbor" -c:v mpeg4 -q:v 4
mpeg4 i180 1 "testsrc2=size=180x150" -c:v mpeg4 -q:v 4
mpeg4 xvid176 1 "$SRC" -c:v libxvid -q:v 4
mpeg4 mq176 1 "$SRC" -c:v mpeg4 -q:v 4 -mpeg_quant 1
mpeg4 mat176 1 "$SRC" -c:v mpeg4 -q:v 4 -mpeg_quant 1 \
    -intra_matrix 8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,61,62,63,64,65,66,67,68,69,70,71 \
    -inter_matrix 16,16,17,17,18,18,19,19,20,20,21,21,22,22,23,23,24,24,25,25,26,26,27,27,28,28,29,29,30,30,31,31,32,32,33,33,34,34,35,35,36,36,37,37,38,38,39,39,40,40,41,41,42,42,43,43,44,44,45,45,46,46,47,47
mpeg4 alt176 1 "$SRC" -c:v mpeg4 -q:v 4 -alternate_scan 1

# Whole GOPs (six pictures of moving content).
mpeg4 p176 6 "$SRC,$MOVE" -c:v mpeg4 -q:v 4
mpeg4 mv4176 6 "$SRC,$MOVE" -c:v mpeg4 -q:v 4 -flags +mv4
mpeg4 qpel176 6 "$SRC,$MOVE" -c:v mpeg4 -q:v 4 -flags +qpel
# Interlaced content: two pictures woven into one frame.
mpeg4 ilme176 6 "testsrc2=size=176x144:rate=50,scroll=h=0.02:v=0.02,tinterlace=interleave_top" \
    -c:v mpeg4 -q:v 4 -flags +ildct+ilme -top 1
mpeg4 ilmebf176 6 "testsrc2=size=176x144:rate=50,scroll=h=0.03:v=0.04,tinterlace=interleave_top" \
    -c:v mpeg4 -q:v 3 -flags +ildct+ilme -top 1 -bf 2
mpeg4 bf176 6 "$SRC,$MOVE" -c:v mpeg4 -q:v 4 -bf 2
mpeg4 bfmv4176 6 "$SRC,$MOVE" -c:v mpeg4 -q:v 4 -bf 2 -flags +mv4
mpeg4 qpelbf176 6 "$SRC,$MOVE" -c:v mpeg4 -q:v 4 -bf 2 -flags +qpel
mpeg4 gmc176 6 "$SRC,$MOVE" -c:v libxvid -q:v 4 -gmc 1
# Video packets and data partitioning of the p176 pictures.
mpeg4 ps176 6 "$SRC,$MOVE" -c:v mpeg4 -q:v 4 -ps 300
mpeg4 dp176 6 "$SRC,$MOVE" -c:v mpeg4 -q:v 4 -ps 300 -data_partitioning 1
# Faster motion: B-VOP packets whose backward f-code is the larger one.
mpeg4 psbf176 6 "$SRC,scroll=h=0.08:v=0.05" -c:v mpeg4 -q:v 4 -ps 300 -bf 2
rm -f ps176.yuv.gz dp176.yuv.gz

# Data partitioning with the reversible VLC (no encoder here writes it).
/usr/bin/python3 ./gen_rvlc.py rvlc.m4v
reference rvlc.m4v m4v

h263() {
    # h263 NAME FRAMES SOURCE
    $FF -f lavfi -i "$3" -frames:v "$2" -c:v h263 -q:v 5 -f h263 "$1.h263"
    reference "$1.h263"
}
h263 h263_128x96 1 "testsrc2=size=128x96"
h263 h263_176x144 6 "$SRC,$MOVE"
h263 h263_352x288 1 "testsrc2=size=352x288"
h263 h263_704x576 1 "testsrc2=size=176x144,scale=704:576:flags=neighbor"
h263 h263_1408x1152 1 "testsrc2=size=176x144,scale=1408:1152:flags=neighbor"

echo "done"
