#!/bin/sh
# Makes the image-result test files of this folder with Debian's
# ImageMagick, exiftool and gzip, and for each picture two references:
#   NAME.bgra.gz      ImageMagick's decode (blue, green, red, alpha; top row
#                     first; 8 bits per channel), gzip'd; for JPEG files
#                     djpeg's with the fast integer DCT, the one the image
#                     library asks for (ImageMagick's decode always uses the
#                     accurate one);
#   NAME.r160.png     ImageMagick's -resize of the same file to 160x120 as an
#                     8-bit RGB PNG, the sanity reference of the thumbnails;
# and for jpeg-big.jpg, jpeg-big.sN.bgra.gz: djpeg's decodes at the DCT
# scales 1/N (N = 2, 4, 8), the references of thumbnails small enough to be
# decoded at a reduced size.
# Pictures are 64x48 (4:3, so 160x120 is filled and 160x160 letterboxed);
# jpeg-big.jpg is 320x240, so that its thumbnail shrinks.
set -eu
cd "$(dirname "$0")"

for tool in /usr/bin/convert /usr/bin/exiftool /usr/bin/djpeg /usr/bin/gzip; do
    [ -x "$tool" ] || { echo "missing $tool" >&2; exit 1; }
done
C=/usr/bin/convert
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rm -f ./*.jpg ./*.png ./*.bmp ./*.gif ./*.tga ./*.pcx ./*.tif ./*.gz

# Smooth sources (nearest-neighbour thumbnails of them stay close to a
# filtered resize): colour, colour with an alpha ramp, grey, and 16-bit ramps.
$C -size 64x48 xc: -sparse-color bilinear '0,0 red 63,0 yellow 0,47 blue 63,47 white' \
   -fill '#208040' -draw 'circle 32,24 32,12' -blur 0x1.5 -depth 8 "$tmp/src.png"
$C "$tmp/src.png" -alpha set -channel A -fx '0.3+0.7*i/w' +channel -depth 8 "$tmp/srca.png"
$C "$tmp/src.png" -colorspace gray -depth 8 "$tmp/grey.png"
$C "$tmp/srca.png" -colorspace gray -depth 8 "$tmp/greya.png"
$C -size 48x64 gradient:'#102030-#f0e0d0' -rotate -90 -depth 16 "$tmp/src16.png"
$C "$tmp/src16.png" -alpha set -channel A -fx '0.2+0.8*j/h' +channel -depth 16 "$tmp/srca16.png"
$C -size 320x240 xc: -sparse-color bilinear '0,0 navy 319,0 orange 0,239 teal 319,239 ivory' \
   -fill '#802040' -draw 'circle 160,120 160,60' -blur 0x4 -depth 8 "$tmp/big.png"
# A background picture of another shape (3:1), for the framed output.
$C -size 48x16 gradient:'#00ff00-#ff00ff' -depth 8 "$tmp/bg.png"

P="-strip -define png:exclude-chunks=date,time"

# JPEG: EXIF written by exiftool after the encoder's JFIF segment (make,
# model, ISO, resolution, colour space, positioning, version, an 80x60
# thumbnail); a plain JFIF file; a larger one.
$C "$tmp/src.png" -resize 80x60! -quality 80 -sampling-factor 2x2 "$tmp/thumb.jpg"
$C "$tmp/src.png" -quality 90 -sampling-factor 2x2 -define jpeg:optimize-coding=true jpeg-exif.jpg
/usr/bin/exiftool -q -overwrite_original -Make='Vantar' -Model='Vantar K7' -ISO=200 \
    -XResolution=300 -YResolution=100 -ResolutionUnit=inches '-ColorSpace#=1' \
    '-YCbCrPositioning#=2' '-ExifVersion=0221' -ExifImageWidth=64 -ExifImageHeight=48 \
    -DateTimeOriginal='2023:04:05 06:07:08' "-ThumbnailImage<=$tmp/thumb.jpg" jpeg-exif.jpg
$C "$tmp/src.png" -quality 90 -sampling-factor 2x1 -define jpeg:optimize-coding=false jpeg-plain.jpg
$C "$tmp/big.png" -quality 90 -sampling-factor 2x2 -define jpeg:optimize-coding=true jpeg-big.jpg

# PNG: every colour type at the depths it allows, and Adam7 interlacing.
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
$C "$tmp/src.png" $P -interlace PNG -define png:color-type=2 -define png:bit-depth=8 png-rgb8-adam7.png
$C "$tmp/src.png" +dither -colors 12 $P -interlace PNG -define png:bit-depth=4 PNG8:png-pal4-adam7.png
$C "$tmp/bg.png" $P -define png:color-type=2 -define png:bit-depth=8 background.png

# BMP: 24-bit and 8-bit palette.
$C "$tmp/src.png" -type TrueColor BMP3:bmp-24.bmp
$C "$tmp/src.png" +dither -colors 200 -type Palette BMP3:bmp-8.bmp

# GIF: 87a, 89a interlaced, and animated (three frames; ImageMagick gives
# every frame after the first a local colour table).
$C "$tmp/src.png" +dither -colors 64 gif87:gif87a.gif
$C "$tmp/src.png" +dither -colors 32 -interlace GIF gif89a-interlaced.gif
$C "$tmp/src.png" +dither -colors 16 "$tmp/f0.gif"
$C "$tmp/src.png" -negate +dither -colors 16 "$tmp/f1.gif"
$C "$tmp/src.png" -flop +dither -colors 8 "$tmp/f2.gif"
$C -delay 20 "$tmp/f0.gif" "$tmp/f1.gif" "$tmp/f2.gif" -loop 0 gif89a-animated.gif

# TGA types 1, 2, 3 and their run-length forms 9, 10, 11. ImageMagick
# 6.9.11 stores rows top first although the files say bottom-left origin
# (and reads them back the same way): the pictures are flipped before
# writing so that the files are right, and their references flipped back.
$C "$tmp/src.png" -flip +dither -colors 40 -type Palette -compress None tga-type1.tga
$C "$tmp/src.png" -flip -type TrueColor -compress None tga-type2.tga
$C "$tmp/grey.png" -flip -type Grayscale -compress None tga-type3.tga
$C "$tmp/src.png" -flip +dither -colors 40 -type Palette -compress RLE tga-type9.tga
$C "$tmp/src.png" -flip -type TrueColor -compress RLE tga-type10.tga
$C "$tmp/grey.png" -flip -type Grayscale -compress RLE tga-type11.tga

# PCX: 8-bit palette and 24-bit (three planes).
$C "$tmp/src.png" +dither -colors 100 -type Palette pcx-8bit.pcx
$C "$tmp/src.png" -type TrueColor pcx-24bit.pcx

# TIFF: little- and big-endian RGB, and a big-endian grey file.
$C "$tmp/src.png" -type TrueColor -endian LSB -compress none tiff-le.tif
$C "$tmp/src.png" -type TrueColor -endian MSB -compress none tiff-be.tif
$C "$tmp/grey.png" -type Grayscale -endian MSB -compress none tiff-be-grey.tif

# References.
ref() {
    # $1 output name, then convert's input and operators
    out=$1
    shift
    $C "$@" -depth 8 bgra:- | /usr/bin/gzip -9n > "$out"
}
for f in jpeg-*.jpg png-*.png background.png bmp-*.bmp gif*.gif tga-*.tga pcx-*.pcx; do
    n=${f%.*}
    case "$f" in
        gif89a-animated.gif) in="$f[0]" ;;
        *) in="$f" ;;
    esac
    case "$f" in
        tga-*) flip=-flip ;;
        *) flip= ;;
    esac
    case "$f" in
        jpeg-*) /usr/bin/djpeg -dct fast -ppm "$f" > "$tmp/fast.ppm"
                ref "$n.bgra.gz" "$tmp/fast.ppm" ;;
        *) ref "$n.bgra.gz" "$in" $flip ;;
    esac
    $C "$in" $flip -resize '160x120!' -strip -define png:exclude-chunks=date,time -depth 8 PNG24:"$n.r160.png"
done
for n in 2 4 8; do
    /usr/bin/djpeg -dct fast -scale 1/$n -ppm jpeg-big.jpg > "$tmp/s$n.ppm"
    ref "jpeg-big.s$n.bgra.gz" "$tmp/s$n.ppm"
done
