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

echo "done"
