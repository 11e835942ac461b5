#!/bin/sh
# Makes the audio test files of this folder from a synthesised tone with
# Debian's ffmpeg, sox and lame, then records what mediainfo and ffprobe
# report for each in EXPECTED.md. Formats no tool here writes are built by
# generators inside the tests.
set -eu
cd "$(dirname "$0")"

for tool in /usr/bin/ffmpeg /usr/bin/ffprobe /usr/bin/sox /usr/bin/lame /usr/bin/mediainfo; do
    [ -x "$tool" ] || { echo "missing $tool" >&2; exit 1; }
done

FF="/usr/bin/ffmpeg -nostdin -hide_banner -loglevel error -y"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Source: sweeps, so that VBR encoders vary the rate.
/usr/bin/sox -R -D -n -r 44100 -c 2 -b 16 "$tmp/src44.wav" synth 3 sine 300-6000 sine 6000-300 gain -6
/usr/bin/sox -R -D -n -r 48000 -c 2 -b 16 "$tmp/src48.wav" synth 2 sine 440 sine 660 gain -6
/usr/bin/sox -R -D -n -r 48000 -c 6 -b 16 "$tmp/src48x6.wav" synth 2 sine 300 sine 400 sine 500 sine 60 sine 600 sine 700 gain -6

# MPEG audio.
/usr/bin/lame --quiet --cbr -b 128 "$tmp/src44.wav" mp3-cbr128-44k.mp3
/usr/bin/lame --quiet -V 4 "$tmp/src44.wav" mp3-vbr-xing.mp3
/usr/bin/lame --quiet -V 6 -m m "$tmp/src44.wav" mp3-vbr-mono.mp3
/usr/bin/lame --quiet --cbr -b 64 --resample 22.05 "$tmp/src44.wav" mp3-mpeg2-22k.mp3
/usr/bin/lame --quiet --cbr -b 16 --resample 8 "$tmp/src44.wav" mp3-mpeg25-8k.mp3
$FF -i "$tmp/src48.wav" -c:a mp2 -b:a 192k mp2-192k-48k.mp2
# Further rate-table rows: MPEG-1 at 32 kHz, MPEG-2 at 16 kHz.
/usr/bin/sox -R -D "$tmp/src44.wav" "$tmp/src44-1s.wav" trim 0 1
/usr/bin/lame --quiet --cbr -b 96 --resample 32 "$tmp/src44-1s.wav" mp3-mpeg1-32k-96k.mp3
/usr/bin/lame --quiet --cbr -b 24 --resample 16 "$tmp/src44-1s.wav" mp3-mpeg2-16k-24k.mp3
/usr/bin/lame --quiet --cbr -b 32 --resample 12 "$tmp/src44-1s.wav" mp3-mpeg25-12k-32k.mp3

# Tags written by ffmpeg over the CBR stream. ffmpeg's ID3v1 writer reads
# ID3v2 frame ids, so the ID3v1-only file names its fields that way.
TAGS="-metadata title=Tagged_Title -metadata artist=Some_Artist -metadata album=An_Album \
 -metadata genre=Rock -metadata track=7 -metadata comment=A_comment -metadata composer=The_Composer \
 -metadata date=2004 -metadata copyright=Copyleft -metadata TLEN=2500"
V1TAGS="-metadata TIT2=Old_Title -metadata TPE1=Old_Artist -metadata TALB=Old_Album \
 -metadata TCON=Jazz -metadata TRCK=3 -metadata comment=Old_comment -metadata TYER=1999"
# shellcheck disable=SC2086
$FF -i mp3-cbr128-44k.mp3 -c copy -map_metadata -1 $TAGS -id3v2_version 3 -write_id3v1 0 tag-id3v23.mp3
# shellcheck disable=SC2086
$FF -i mp3-cbr128-44k.mp3 -c copy -map_metadata -1 $TAGS -id3v2_version 4 -write_id3v1 0 tag-id3v24.mp3
# shellcheck disable=SC2086
$FF -i mp3-cbr128-44k.mp3 -c copy -map_metadata -1 $V1TAGS -id3v2_version 0 -write_id3v1 1 tag-id3v1.mp3
# shellcheck disable=SC2086
$FF -i mp3-cbr128-44k.mp3 -c copy -map_metadata -1 $TAGS -id3v2_version 3 -write_id3v1 1 tag-id3v23-v1.mp3

# AAC: ADTS and M4A (moov after ftyp, and moov at the end).
$FF -i "$tmp/src44.wav" -c:a aac -b:a 128k -f adts aac-adts-lc.aac
# Further sampling-frequency indexes: 48 kHz mono, 22.05 kHz.
$FF -i "$tmp/src48.wav" -t 1 -ac 1 -c:a aac -b:a 64k -f adts aac-adts-48k-mono.aac
$FF -i "$tmp/src44-1s.wav" -ar 22050 -c:a aac -b:a 48k -f adts aac-adts-22k.aac
$FF -i "$tmp/src44.wav" -c:a aac -b:a 96k -movflags +faststart m4a-faststart.m4a
$FF -i "$tmp/src44.wav" -c:a aac -b:a 96k m4a-moov-end.m4a
# Fragmented: an empty moov, then six moof and mdat pairs of 0.5 s.
$FF -f lavfi -i sine=frequency=440:sample_rate=44100 -t 3 -c:a aac -movflags frag_keyframe+empty_moov \
    -frag_duration 500000 -f mp4 m4a-fragmented.m4a

# WAV, AC-3, E-AC-3, DTS, TrueHD and MLP.
/usr/bin/sox -R -D "$tmp/src44.wav" -b 16 pcm-44k-stereo.wav trim 0 1
# Compressed payloads inside WAV: their play time comes from the stored
# average byte rate (bits per sample is 16 for AC-3 and 0 for MP3).
$FF -i "$tmp/src48.wav" -t 1.024 -c:a ac3 -b:a 192k -f wav wav-ac3-192k.wav
$FF -i "$tmp/src44-1s.wav" -c:a libmp3lame -b:a 128k -f wav wav-mp3-128k.wav
$FF -i "$tmp/src48.wav" -c:a ac3 -b:a 192k ac3-192k-stereo.ac3
$FF -i "$tmp/src48x6.wav" -c:a ac3 -b:a 448k ac3-448k-51.ac3
# The other two sample-rate columns of the frame-size table (44.1 kHz pads
# every other frame by one word).
$FF -i "$tmp/src44-1s.wav" -c:a ac3 -b:a 128k ac3-128k-44k.ac3
$FF -i "$tmp/src44-1s.wav" -ar 32000 -c:a ac3 -b:a 96k ac3-96k-32k.ac3
$FF -i "$tmp/src48.wav" -c:a eac3 -b:a 192k -f eac3 eac3-192k-stereo.ec3
$FF -i "$tmp/src48.wav" -t 1 -c:a dca -strict -2 -f dts dts-core-48k.dts
$FF -i "$tmp/src48.wav" -t 1 -c:a truehd -strict -2 -f truehd truehd-48k.thd
$FF -i "$tmp/src48.wav" -t 1 -c:a mlp -strict -2 -f mlp mlp-48k.mlp

# What the reference tools say.
{
    echo "# What mediainfo and ffprobe report for the files of this folder"
    echo
    echo "Written by make.sh. MediaInfo: format, version/profile, channel mode, AC-3 acmod and lfeon, rate, channels, bit rate, frame count, duration (ms)."
    echo "ffprobe: codec, sample rate, channels, bit rate, duration (s). Empty cells: the tool refuses the file"
    echo "(smi-test.dtshd is cut at 2 KiB)."
    echo
    echo "| File | mediainfo | ffprobe |"
    echo "|---|---|---|"
    # The copied samples (SOURCES.md) are listed too.
    for f in *.mp3 *.mp2 *.aac *.m4a *.wav *.ac3 *.ec3 *.dts *.thd *.mlp *.ape *.dtshd; do
        mi=$(/usr/bin/mediainfo --Inform="Audio;%Format% %Format_Version% %Format_Profile% %Format_AdditionalFeatures% mode=%Format_Settings_Mode% acmod=%acmod% lfeon=%lfeon% %SamplingRate%Hz ch=%Channel(s)% br=%BitRate% %BitRate_Mode% frames=%FrameCount% dur=%Duration%" "$f" | head -n 1)
        fp=$(/usr/bin/ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels,bit_rate:format=duration,bit_rate -of compact=p=0:nk=0 "$f" 2>/dev/null | tr '\n' ' ')
        echo "| $f | $mi | $fp |"
    done
} > EXPECTED.md

# Damaged WAV headers the tests build from these files: a "data" size far
# beyond the file (bytes 40..43 of the sox file), no channels (22..23), no
# sample rate (24..27), and copies cut inside the payload.
patch_at() { # file, offset, bytes as printf octal escapes
    printf "%b" "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
cp pcm-44k-stereo.wav "$tmp/data-size-huge.wav" && patch_at "$tmp/data-size-huge.wav" 40 '\000\000\000\360'
cp pcm-44k-stereo.wav "$tmp/no-channels.wav" && patch_at "$tmp/no-channels.wav" 22 '\000\000'
cp pcm-44k-stereo.wav "$tmp/no-rate.wav" && patch_at "$tmp/no-rate.wav" 24 '\000\000\000\000'
head -c 12000 wav-ac3-192k.wav > "$tmp/ac3-cut-12000.wav"
head -c 8000 wav-mp3-128k.wav > "$tmp/mp3-cut-8000.wav"
{
    echo
    echo "Damaged copies (built by the tests, not kept here): pcm-44k-stereo.wav with a data size of 0xF0000000,"
    echo "with 0 channels and with a 0 sample rate; the two compressed WAV files cut to 12000 and 8000 bytes."
    echo
    echo "| Copy | mediainfo | ffprobe |"
    echo "|---|---|---|"
    for f in data-size-huge no-channels no-rate ac3-cut-12000 mp3-cut-8000; do
        mi=$(/usr/bin/mediainfo --Inform="Audio;%Format% %SamplingRate%Hz ch=%Channel(s)% br=%BitRate% streamsize=%StreamSize% dur=%Duration%" "$tmp/$f.wav" | head -n 1)
        fp=$(/usr/bin/ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels:format=duration -of compact=p=0:nk=0 "$tmp/$f.wav" 2>/dev/null | tr '\n' ' ')
        echo "| $f | $mi | $fp |"
    done
} >> EXPECTED.md
