#!/bin/sh
# Makes the PNG, GIF, TGA, PCX and EXIF JPEG test files of this folder with
# Debian's ImageMagick and exiftool, and next to each picture the reference
# decode ImageMagick gives of it: NAME.bgra (8 bits per channel, blue, green,
# red, alpha, top row first) and, for 16-bit PNGs, NAME.rgba16 (big-endian
# 16-bit samples). Variants no tool here writes (15/16-bit and mirrored TGA,
# version-3 and greyscale PCX, crafted GIF streams) are built by generators
# inside the tests.
set -eu
cd "$(dirname "$0")"

for tool in /usr/bin/convert /usr/bin/exiftool; do
    [ -x "$tool" ] || { echo "missing $tool" >&2; exit 1; }
done
C=/usr/bin/convert
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Sources: 37x29 (odd sizes, so rows need padding) colour, colour with an
# alpha ramp, and their grey forms; all 8 bits per channel.
$C -size 37x29 xc: -sparse-color bilinear '0,0 red 36,0 yellow 0,28 blue 36,28 white' \
   -fill '#208040' -draw 'circle 18,14 18,6' -depth 8 "$tmp/src.png"
$C "$tmp/src.png" -alpha set -channel A -fx '0.2+0.8*i/w' +channel -depth 8 "$tmp/srca.png"
$C "$tmp/src.png" -colorspace gray -depth 8 "$tmp/grey.png"
$C "$tmp/srca.png" -colorspace gray -depth 8 "$tmp/greya.png"
# 16-bit sources: a smooth ramp, so that the low byte of each sample varies.
$C -size 37x29 gradient:'#000000-#fff0e0' -depth 16 "$tmp/src16.png"
$C "$tmp/src16.png" -alpha set -channel A -fx '0.1+0.9*j/h' +channel -depth 16 "$tmp/srca16.png"

# No time stamps, so that a rerun gives the same bytes.
P="-strip -define png:exclude-chunks=date,time"

# PNG: every colour type at every depth it allows.
for d in 1 2 4 8; do
    $C "$tmp/src.png" -colorspace gray -depth $d $P -define png:color-type=0 -define png:bit-depth=$d png-grey$d.png
done
$C "$tmp/src16.png" -colorspace gray $P -define png:color-type=0 -define png:bit-depth=16 png-grey16.png
$C "$tmp/src.png" $P -define png:color-type=2 -define png:bit-depth=8 png-rgb8.png
$C "$tmp/src16.png" $P -define png:color-type=2 -define png:bit-depth=16 png-rgb16.png
for d in 1 2 4 8; do
    $C "$tmp/src.png" +dither -colors $((1 << d)) $P -type Palette \
       -define png:color-type=3 -define png:bit-depth=$d png-pal$d.png
done
$C "$tmp/greya.png" $P -define png:color-type=4 -define png:bit-depth=8 png-greya8.png
$C "$tmp/srca16.png" -colorspace gray $P -define png:color-type=4 -define png:bit-depth=16 png-greya16.png
$C "$tmp/srca.png" $P -define png:color-type=6 -define png:bit-depth=8 png-rgba8.png
$C "$tmp/srca16.png" $P -define png:color-type=6 -define png:bit-depth=16 png-rgba16.png
# Adam7 interlacing.
$C "$tmp/src.png" $P -interlace PNG -define png:color-type=2 -define png:bit-depth=8 png-rgb8-adam7.png
$C "$tmp/src.png" +dither -colors 7 $P -interlace PNG -define png:bit-depth=4 PNG8:png-pal4-adam7.png
$C "$tmp/src.png" -colorspace gray -depth 2 $P -interlace PNG -define png:color-type=0 -define png:bit-depth=2 png-grey2-adam7.png
$C "$tmp/srca16.png" $P -interlace PNG -define png:color-type=6 -define png:bit-depth=16 png-rgba16-adam7.png
# Transparency chunks.
$C "$tmp/srca.png" +dither -colors 12 $P PNG8:png-pal8-trns.png
$C "$tmp/srca.png" +dither -colors 12 $P -define png:bit-depth=4 PNG8:png-pal4-trns.png
$C "$tmp/grey.png" $P -fill gray50 -draw 'rectangle 0,0 5,5' -transparent gray50 \
   -define png:color-type=0 -define png:bit-depth=8 png-grey8-trns.png
$C "$tmp/src.png" $P -fill '#102030' -draw 'rectangle 0,0 5,5' -transparent '#102030' \
   -define png:color-type=2 -define png:bit-depth=8 png-rgb8-trns.png
# Gamma chunks: the encoder's usual gAMA/cHRM set, and a linear-light file.
$C "$tmp/src.png" -define png:exclude-chunks=date,time -define png:color-type=2 -define png:bit-depth=8 \
   png-rgb8-gama.png
$C "$tmp/src.png" $P -set gamma 1.0 -define png:include-chunk=gAMA -define png:color-type=2 \
   -define png:bit-depth=8 png-rgb8-gamma1.png
# Wider than 5000 pixels.
$C -size 2x6000 gradient:black-white -rotate -90 $P -define png:color-type=0 -define png:bit-depth=8 png-wide6000.png

# GIF: 87a, 89a, interlaced, animated (three frames, the later ones with
# local colour tables).
$C "$tmp/src.png" +dither -colors 64 gif87:gif87a.gif
$C "$tmp/src.png" +dither -colors 200 gif89a.gif
$C "$tmp/src.png" +dither -colors 32 -interlace GIF gif89a-interlaced.gif
$C "$tmp/src.png" +dither -colors 16 "$tmp/f0.gif"
$C "$tmp/src.png" -negate +dither -colors 16 "$tmp/f1.gif"
$C "$tmp/src.png" -flop +dither -colors 8 "$tmp/f2.gif"
$C -delay 20 "$tmp/f0.gif" "$tmp/f1.gif" "$tmp/f2.gif" -loop 0 gif89a-animated.gif
$C "$tmp/srca.png" +dither -colors 16 -channel A -threshold 50% +channel gif89a-transparent.gif

# TGA: uncompressed colour-mapped (1), true-colour (2) and grey (3), and
# their run-length forms (9, 10, 11). ImageMagick 6.9.11 stores rows top
# first although its files say bottom-left origin, and reads such files
# the same way (ffmpeg, like the TGA layout, reads them upside down): the
# pictures are flipped before writing, so that the files are right, and
# the reference decodes are flipped back.
$C "$tmp/src.png" -flip +dither -colors 40 -type Palette -compress None tga-type1.tga
$C "$tmp/src.png" -flip -type TrueColor -compress None tga-type2-24.tga
$C "$tmp/srca.png" -flip -type TrueColorAlpha -compress None tga-type2-32.tga
$C "$tmp/grey.png" -flip -type Grayscale -compress None tga-type3.tga
$C "$tmp/src.png" -flip +dither -colors 40 -type Palette -compress RLE tga-type9.tga
$C "$tmp/src.png" -flip -type TrueColor -compress RLE tga-type10-24.tga
$C "$tmp/srca.png" -flip -type TrueColorAlpha -compress RLE tga-type10-32.tga
$C "$tmp/grey.png" -flip -type Grayscale -compress RLE tga-type11.tga

# PCX: 8-bit palette and 24-bit (three planes).
$C "$tmp/src.png" +dither -colors 100 -type Palette pcx-8bit.pcx
$C "$tmp/src.png" -type TrueColor pcx-24bit.pcx

# EXIF: a JPEG with EXIF fields and a 160x120 thumbnail (larger than the
# 2048-byte field buffer) written by exiftool after the encoder's JFIF
# segment.
$C "$tmp/src.png" -quality 90 exif-full.jpg
$C "$tmp/src.png" -resize 160x120! -seed 7 -attenuate 0.6 +noise Uniform -quality 95 "$tmp/thumb.jpg"
/usr/bin/exiftool -q -overwrite_original -Make='Acme' -Model='Acme Z10' -ISO=400 \
    -XResolution=300 -YResolution=150 -ResolutionUnit=inches '-ColorSpace#=65535' \
    '-YCbCrPositioning#=2' '-ExifVersion=0231' -ExifImageWidth=37 -ExifImageHeight=29 \
    -FNumber=2.8 -ExposureTime=1/125 -FocalLength=35 -ShutterSpeedValue=1/125 -MaxApertureValue=2.0 '-EXIF:Flash#=1' \
    -DateTimeOriginal='2024:05:06 07:08:09' -ModifyDate='2024:05:06 10:11:12' \
    '-ExposureProgram#=2' '-MeteringMode#=5' '-WhiteBalance#=0' -ExposureCompensation=-1 \
    "-ThumbnailImage<=$tmp/thumb.jpg" exif-full.jpg
# The same fields with sRGB and centred positioning and no thumbnail.
$C "$tmp/src.png" -quality 90 exif-srgb.jpg
/usr/bin/exiftool -q -overwrite_original -Make='Zeta Optics  ' -Model='Z5' -ISO=100 \
    -XResolution=72 -YResolution=72 '-ColorSpace#=1' '-YCbCrPositioning#=1' '-ExifVersion=0220' \
    exif-srgb.jpg

# Reference decodes.
for f in png-*.png gif*.gif tga-*.tga pcx-*.pcx; do
    case "$f" in
        gif89a-animated.gif) $C "$f[0]" -depth 8 bgra:"${f%.*}.bgra" ;;
        # ImageMagick turns a gAMA 1.0 file into sRGB when it writes raw
        # samples; the file holds png-rgb8.png's samples.
        png-wide6000.png | png-rgb8-gamma1.png) ;;
        tga-*) $C "$f" -flip -depth 8 bgra:"${f%.*}.bgra" ;;
        *) $C "$f" -depth 8 bgra:"${f%.*}.bgra" ;;
    esac
done
for f in png-*16*.png; do
    $C "$f" -depth 16 -endian MSB rgba:"${f%.*}.rgba16"
done
