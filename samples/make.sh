#!/bin/sh
# Makes the bundled samples that `make run` inspects. Run from this folder.
set -eu
for t in /usr/bin/ffmpeg /usr/bin/convert; do
  [ -x "$t" ] || { echo "missing $t" >&2; exit 1; }
done
ff="/usr/bin/ffmpeg -hide_banner -loglevel error -y"
$ff -f lavfi -i "sine=frequency=440:duration=2:sample_rate=44100" -ac 2 -c:a libmp3lame -b:a 64k \
    -metadata title="Sample tone" -metadata artist="VTLQRO" -metadata album="Samples" -metadata date=2026 \
    -id3v2_version 3 tone.mp3
$ff -f lavfi -i "sine=frequency=660:duration=1:sample_rate=8000" -c:a pcm_s16le tone.wav
$ff -f lavfi -i "sine=frequency=330:duration=1:sample_rate=48000" -ac 2 -c:a ac3 -b:a 96k tone.ac3
$ff -f lavfi -i "sine=frequency=550:duration=1:sample_rate=44100" -c:a aac -b:a 64k tone.aac
/usr/bin/convert -size 320x240 gradient:navy-orange -quality 85 picture.jpg
/usr/bin/convert -size 160x120 gradient:green-white -depth 8 picture.png
/usr/bin/convert -size 64x48 gradient:red-blue BMP3:picture.bmp
# Three seconds of video with sound, small (176 x 144, whole macroblocks, so
# every result reports the size as made): an MPEG-2 program stream, a DivX
# AVI, an MPEG-4 MP4 and a WMV2 file with WMA audio (key frames each half or
# whole second, so --time has pictures to choose from where the format takes
# a time; the WMV2 quantiser fixed and even).
video="testsrc=size=176x144:rate=25:duration=3"
$ff -f lavfi -i "$video" -f lavfi -i "sine=frequency=440:duration=3:sample_rate=48000" \
    -c:v mpeg2video -q:v 10 -g 12 -ac 1 -c:a mp2 -b:a 64k -f vob video.mpg
$ff -f lavfi -i "$video" -f lavfi -i "sine=frequency=440:duration=3:sample_rate=44100" \
    -c:v mpeg4 -vtag DIVX -q:v 10 -g 25 -ac 1 -c:a libmp3lame -b:a 32k video.avi
$ff -f lavfi -i "$video" -f lavfi -i "sine=frequency=440:duration=3:sample_rate=44100" \
    -c:v mpeg4 -q:v 10 -g 25 -ac 1 -c:a aac -b:a 32k video.mp4
$ff -f lavfi -i "$video" -f lavfi -i "sine=frequency=440:duration=3:sample_rate=44100" \
    -c:v wmv2 -q:v 4 -g 25 -ac 1 -c:a wmav2 -b:a 32k video.wmv
