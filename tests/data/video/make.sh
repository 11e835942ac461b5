#!/bin/sh
# Makes the video container test files of this folder with Debian's ffmpeg
# (5.1), one section per container folder, and records what mediainfo and
# ffprobe report in EXPECTED.md. Formats no tool here writes are built by
# generators inside the tests.
#
#   tests/data/video/make.sh            every folder
#   tests/data/video/make.sh avi mp4    only these folders
set -eu
cd "$(dirname "$0")"

for tool in /usr/bin/ffmpeg /usr/bin/ffprobe /usr/bin/mediainfo; do
    [ -x "$tool" ] || { echo "missing $tool" >&2; exit 1; }
done

FF="/usr/bin/ffmpeg -nostdin -hide_banner -loglevel error -y"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

selected() {
    # selected NAME: true when NAME was asked for, or nothing was.
    [ -z "$ONLY" ] && return 0
    case " $ONLY " in *" $1 "*) return 0 ;; esac
    return 1
}
ONLY="$*"

# Each section below makes one folder: selected NAME && make_NAME.
# Sections are added by the container they belong to.

# H.264 elementary streams (.264) from libx264: the three profiles at 25
# and 30000/1001 fps, five seconds at 25 fps for the bit-rate scan, sample
# aspect ratios by setsar (x264 signals a ratio of ITU-T H.264 Table E-1 by
# its aspect_ratio_idc, 3:2 as 15, any other as 255), and one stream with pic_struct and a
# NAL HRD.
make_h264() {
    mkdir -p h264
    x264() { # NAME SIZE RATE FRAMES [ffmpeg options]
        name=$1 size=$2 rate=$3 frames=$4
        shift 4
        $FF -f lavfi -i "testsrc=size=$size:rate=$rate" -frames:v "$frames" -pix_fmt yuv420p \
            -c:v libx264 -preset veryfast -b:v 60k "$@" -f h264 "h264/$name.264"
    }
    x264 baseline-25 640x480 25 10 -profile:v baseline
    x264 main-2997 640x480 30000/1001 10 -profile:v main
    x264 high-25-5s 640x480 25 125 -profile:v high
    x264 high-2997 640x480 30000/1001 10 -profile:v high
    x264 sar-1-1280 1280x720 25 2 -vf setsar=1
    x264 sar-1-1920x1080 1920x1080 25 1 -vf setsar=1
    x264 sar-2-720x576 720x576 25 2 -vf setsar=12/11
    x264 sar-4-720x576 720x576 25 2 -vf setsar=16/11
    x264 sar-5-352x288 352x288 25 2 -vf setsar=40/33
    x264 sar-6-352x288 352x288 25 2 -vf setsar=24/11
    x264 sar-7-352x288 352x288 25 2 -vf setsar=20/11
    x264 sar-8-352x288 352x288 25 2 -vf setsar=32/11
    x264 sar-15-640x480 640x480 25 2 -vf setsar=3/2
    x264 sar-255-640x480 640x480 25 2 -vf setsar=5/4
    x264 picstruct-hrd 640x480 25 10 -maxrate 200k -bufsize 400k -x264-params pic-struct=1:nal-hrd=vbr
}
selected h264 && make_h264

echo "done"
