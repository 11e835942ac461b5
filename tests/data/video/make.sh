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

# AVI from ffmpeg's muxer: MPEG-4 visual under the XviD, DivX 5 and DivX
# FOURCCs and MS-MPEG4 v3 as DIV3, with PCM, MP2 and AC-3 audio; one file
# whose audio stream comes first, one with video only.
make_avi() {
    mkdir -p avi
    v="-f lavfi -i testsrc=size=160x120:rate=25"
    a="-f lavfi -i sine=frequency=440:sample_rate=22050"
    avi() { # NAME [ffmpeg options]
        name=$1
        shift
        $FF $v $a -t 0.4 "$@" "avi/$name.avi"
    }
    avi xvid-pcm -map 0:v -map 1:a -c:v mpeg4 -vtag XVID -q:v 20 -c:a pcm_s16le -ac 2
    avi dx50-mp2 -map 0:v -map 1:a -c:v mpeg4 -vtag DX50 -q:v 20 -c:a mp2 -b:a 64k
    avi divx-ac3 -map 0:v -map 1:a -c:v mpeg4 -vtag DIVX -q:v 20 -c:a ac3 -b:a 64k -ar 48000
    avi div3-pcm -map 0:v -map 1:a -c:v msmpeg4 -vtag DIV3 -q:v 20 -c:a pcm_s16le
    avi audio-first -map 1:a -map 0:v -c:v mpeg4 -vtag XVID -q:v 20 -c:a pcm_s16le -ac 2
    avi video-only -map 0:v -c:v mpeg4 -vtag DIVX -q:v 20 -r 30000/1001
}
selected avi && make_avi

# mp4/: the MP4, 3GP and QuickTime files of the box library. The video
# packets of mpeg4-aac.mp4 (both layouts hold the same) are kept as
# ffmpeg's raw stream copy, the reference for reading a whole track.
make_mp4() {
    d=mp4
    mkdir -p "$d"
    src_v="-f lavfi -i testsrc=size=160x120:rate=25"
    src_a="-f lavfi -i sine=frequency=440:sample_rate=44100"
    $FF $src_v $src_a -t 2 -c:v mpeg4 -g 25 -q:v 8 -c:a aac -b:a 32k -ac 1 -threads 1 \
        -f mp4 "$d/mpeg4-aac.mp4"
    $FF -i "$d/mpeg4-aac.mp4" -map 0 -c copy -movflags +faststart -f mp4 "$d/mpeg4-aac-faststart.mp4"
    $FF -i "$d/mpeg4-aac.mp4" -map 0:v -c copy -f data "$d/mpeg4-aac.video.bin"
    $FF -f lavfi -i testsrc=size=176x144:rate=25 -f lavfi -i sine=frequency=440:sample_rate=8000 -t 2 \
        -c:v h263 -g 25 -q:v 10 -s 176x144 -c:a aac -b:a 16k -ac 1 -threads 1 -f 3gp "$d/h263-aac.3gp"
    for law in alaw mulaw; do
        out=$law; [ "$law" = mulaw ] && out=ulaw
        $FF -f lavfi -i sine=frequency=440:sample_rate=8000 -t 0.5 -c:a pcm_$law -f mov "$d/$out.mov"
    done
    printf '1\n00:00:00,000 --> 00:00:01,000\nHello\n\n2\n00:00:01,000 --> 00:00:02,000\nWorld\n' \
        > "$tmp/subtitles.srt"
    $FF -i "$tmp/subtitles.srt" -c:s mov_text -f mp4 "$d/mov-text.mp4"
    $FF $src_v -t 3 -c:v mpeg4 -g 25 -q:v 10 -threads 1 -movflags frag_keyframe+empty_moov \
        -f mp4 "$d/fragmented.mp4"

    # The section of EXPECTED.md, between its heading and the next one.
    {
        echo "## mp4"
        echo
        echo "Made by \`make_mp4\` (ffmpeg 5.1). Per stream, what ffprobe -show_entries reports:"
        echo
        for f in mpeg4-aac.mp4 mpeg4-aac-faststart.mp4 h263-aac.3gp alaw.mov ulaw.mov mov-text.mp4 \
                 fragmented.mp4; do
            echo "- \`$f\` ($(wc -c < "$d/$f") bytes; mediainfo: $(/usr/bin/mediainfo \
                --Inform='General;%Format% %Format_Profile% %CodecID%' "$d/$f"))"
            /usr/bin/ffprobe -v error -show_entries \
                stream=index,codec_name,codec_tag_string,width,height,sample_rate,channels,time_base,duration_ts,nb_frames,extradata_size \
                -of compact=p=0 "$d/$f" | sed 's/^/  - /'
        done
        echo "- \`mpeg4-aac.video.bin\`: the video packets of mpeg4-aac.mp4," \
             "$(wc -c < "$d/mpeg4-aac.video.bin") bytes"
        echo
    } > "$tmp/mp4.md"
    awk -v part="$tmp/mp4.md" '
        /^## / { if (skip) skip = 0; if ($2 == "mp4") { while ((getline l < part) > 0) print l; skip = 1; done = 1; next } }
        !skip { print }
        END { if (!done) { print ""; while ((getline l < part) > 0) print l } }
    ' EXPECTED.md > "$tmp/EXPECTED.md"
    cp "$tmp/EXPECTED.md" EXPECTED.md
}

selected mp4 && make_mp4

# QuickTime from ffmpeg's mov muxer (ftyp wide mdat moov; with faststart
# ftyp moov ... mdat). The system reads a movie whose first atom is moov or
# a wide atom, so the ftyp box ffmpeg writes first is
# cut off; one movie keeps it. The sound track comes first in one movie.
make_quicktime() {
    mkdir -p quicktime
    v="-f lavfi -i testsrc=size=176x144:rate=5"
    a="-f lavfi -i sine=frequency=440:sample_rate=8000"
    mov() { # NAME [ffmpeg options]
        name=$1
        shift
        $FF $v $a -t 2.5 -c:v mpeg4 -q:v 31 -c:a adpcm_ima_qt "$@" -f mov "$tmp/$name.mov"
    }
    strip_ftyp() { # NAME: the movie without its first (ftyp) atom
        size=$(od -An -N4 -tu1 "$tmp/$1.mov" | awk '{print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4}')
        tail -c +$((size + 1)) "$tmp/$1.mov" > "quicktime/$1.mov"
    }
    mov wide-mdat-moov -map 0:v -map 1:a
    strip_ftyp wide-mdat-moov
    mov faststart -map 0:v -map 1:a -movflags +faststart
    strip_ftyp faststart
    mov sound-first -map 1:a -map 0:v
    strip_ftyp sound-first
    mov with-ftyp -map 0:v
    cp "$tmp/with-ftyp.mov" quicktime/with-ftyp.mov
}
selected quicktime && make_quicktime

# RealMedia from ffmpeg's rm muxer: RealVideo 1 and 2 with RealAudio 1
# (real_144, written with a version-4 RealAudio header) or AC-3, and the
# four content texts.
make_real() {
    mkdir -p real
    v="-f lavfi -i testsrc=size=176x144:rate=10"
    realmedia() { # NAME VIDEO AUDIO [ffmpeg options]
        name=$1 video=$2 audio=$3
        shift 3
        $FF $v -f lavfi -i sine=frequency=440:sample_rate=8000 -t 1 -c:v "$video" -b:v 64k -c:a "$audio" "$@" \
            -metadata title="A title" -metadata author="An author" -metadata copyright="(C) Somebody" \
            -metadata comment="A comment" -f rm "real/$name.rm"
    }
    realmedia rv10-real144 rv10 real_144 -ar 8000 -ac 1
    realmedia rv20-real144 rv20 real_144 -ar 8000 -ac 1
    realmedia rv10-ac3 rv10 ac3 -ar 48000 -ac 2 -b:a 64k
}
selected real && make_real

echo "done"
