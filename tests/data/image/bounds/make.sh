#!/bin/sh
# Flat pictures just over a million pixels (1025x1024, one colour), written
# as compactly as ImageMagick's encoders write them: the files closest to
# each format's largest expansion that a real encoder makes. The image
# library's per-format bounds must let every one of them through.
#   flat.jpg              baseline, optimised Huffman tables (two bits per
#                         block, the least a sequential scan can use)
#   flat-progressive.jpg  progressive
#   flat.png              8-bit RGB
#   flat.gif              GIF89a
set -eu
cd "$(dirname "$0")"
C=/usr/bin/convert
[ -x "$C" ] || { echo "missing $C" >&2; exit 1; }
S="-size 1025x1024 xc:#336699"
$C $S -strip -quality 75 -sampling-factor 2x2 -define jpeg:optimize-coding=true flat.jpg
$C $S -strip -quality 75 -sampling-factor 2x2 -interlace JPEG flat-progressive.jpg
$C $S -strip -define png:exclude-chunks=date,time -define png:color-type=2 -define png:bit-depth=8 flat.png
$C $S flat.gif
