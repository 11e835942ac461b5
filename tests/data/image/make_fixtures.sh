#!/bin/sh
# Makes the image library's test files. Run from anywhere; writes next to
# this script. Needs ImageMagick, libjpeg-turbo-progs and exiftool.
set -eu
cd "$(dirname "$0")"
for tool in /usr/bin/convert /usr/bin/identify /usr/bin/cjpeg /usr/bin/djpeg /usr/bin/exiftool /usr/bin/python3; do
    [ -x "$tool" ] || { echo "missing $tool" >&2; exit 1; }
done
CONVERT=/usr/bin/convert
CJPEG=/usr/bin/cjpeg
DJPEG=/usr/bin/djpeg
EXIFTOOL=/usr/bin/exiftool
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
mkdir -p typing bmp jpeg

# ---- content typing: one small picture in every format -----------------
$CONVERT -size 16x12 -seed 5 plasma: -depth 8 "$TMP/t.ppm"
$CONVERT "$TMP/t.ppm" -type truecolor BMP3:typing/bmp3.bmp
$CONVERT "$TMP/t.ppm" -type truecolor BMP2:typing/bmp2.bmp
$CJPEG -quality 80 "$TMP/t.ppm" > typing/jfif.jpg
# EXIF first: the JFIF segment removed, an EXIF block written.
cp typing/jfif.jpg typing/exif.jpg
$EXIFTOOL -q -overwrite_original -JFIF:all= -Make=Vtlqro -Model=Fixture typing/exif.jpg
$CONVERT "$TMP/t.ppm" -define png:exclude-chunks=date,time PNG24:typing/png.png
$CONVERT "$TMP/t.ppm" -colors 32 GIF87:typing/gif87.gif
$CONVERT "$TMP/t.ppm" -colors 32 GIF:typing/gif89.gif
$CONVERT "$TMP/t.ppm" -type truecolor PCX:typing/pcx.pcx
$CONVERT "$TMP/t.ppm" -type truecolor TGA:typing/tga.tga
$CONVERT "$TMP/t.ppm" -endian LSB -compress none TIFF:typing/tiff_le.tif
$CONVERT "$TMP/t.ppm" -endian MSB -compress none TIFF:typing/tiff_be.tif
: > typing/sizes.txt
for f in bmp3.bmp bmp2.bmp jfif.jpg exif.jpg png.png gif87.gif gif89.gif pcx.pcx tga.tga tiff_le.tif tiff_be.tif; do
    echo "$f $(/usr/bin/identify -format '%w %h' "typing/$f[0]")" >> typing/sizes.txt
done

# ---- BMP: bit depths and run-length data, 21x13 (odd width: row padding)
$CONVERT -size 21x13 -seed 9 plasma: -depth 8 "$TMP/b.ppm"
$CONVERT "$TMP/b.ppm" -type bilevel BMP3:bmp/b1.bmp
$CONVERT "$TMP/b.ppm" -colors 16 BMP3:bmp/b4.bmp
$CONVERT "$TMP/b.ppm" -colors 200 BMP3:bmp/b8.bmp
$CONVERT "$TMP/b.ppm" -colors 200 -compress RLE BMP3:bmp/b8rle.bmp
$CONVERT "$TMP/b.ppm" -type truecolor BMP3:bmp/b24.bmp
$CONVERT "$TMP/b.ppm" -colors 200 BMP2:bmp/os2_8.bmp
/usr/bin/python3 gen_bmp.py
for f in b1 b4 b8 b8rle b24 os2_8 b16_555 b16_565 b16_555bf b56 b32 b4rle; do
    $CONVERT "bmp/$f.bmp" -depth 8 BGRA:"bmp/$f.bgra"
done

# ---- JPEG: sampling, grey, progressive, restarts, tables, CMYK ----------
$CONVERT -size 97x61 -seed 11 plasma: -depth 8 "$TMP/j.ppm"
$CJPEG -quality 85 -sample 2x2 "$TMP/j.ppm" > jpeg/j420.jpg
$CJPEG -quality 85 -sample 2x1 "$TMP/j.ppm" > jpeg/j422.jpg
$CJPEG -quality 85 -sample 1x1 "$TMP/j.ppm" > jpeg/j444.jpg
$CJPEG -quality 85 -grayscale "$TMP/j.ppm" > jpeg/jgrey.jpg
$CJPEG -quality 85 -progressive "$TMP/j.ppm" > jpeg/jprog.jpg
$CJPEG -quality 85 -restart 2 "$TMP/j.ppm" > jpeg/jrst.jpg
$CJPEG -quality 85 -optimize "$TMP/j.ppm" > jpeg/jopt.jpg
$CJPEG -quality 85 -rgb "$TMP/j.ppm" > jpeg/jrgb.jpg
$CONVERT "$TMP/j.ppm" -colorspace CMYK -quality 85 JPEG:jpeg/jcmyk.jpg
# JFIF densities 3 and 2 (aspect 3 / 2 = 1 in whole numbers).
cp jpeg/j420.jpg jpeg/jdens.jpg
$EXIFTOOL -q -overwrite_original -JFIF:XResolution=3 -JFIF:YResolution=2 jpeg/jdens.jpg
for f in j420 j422 j444 jprog jrst jopt; do
    $DJPEG -dct fast -ppm "jpeg/$f.jpg" > "jpeg/$f.ppm"
done
$DJPEG -dct fast -pnm jpeg/jgrey.jpg > jpeg/jgrey.pgm
# Cut in the entropy-coded data.
head -c $(( $(stat -c %s jpeg/j420.jpg) * 6 / 10 )) jpeg/j420.jpg > jpeg/jtrunc.jpg
$DJPEG -dct fast -ppm jpeg/jtrunc.jpg > jpeg/jtrunc.ppm 2>/dev/null || true
# 640x480 for the DCT-scale choice, with the library's 1/8 and 1/4 decodes.
$CONVERT -size 640x480 -seed 13 plasma: -depth 8 "$TMP/big.ppm"
$CJPEG -quality 75 "$TMP/big.ppm" > jpeg/j640.jpg
$DJPEG -dct fast -scale 1/8 -ppm jpeg/j640.jpg > jpeg/j640_8.ppm
$DJPEG -dct fast -scale 1/4 -ppm jpeg/j640.jpg > jpeg/j640_4.ppm
