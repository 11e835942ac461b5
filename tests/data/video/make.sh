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
# whose audio stream comes first, one with video only, one of raw video.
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
    # Uncompressed BGR24, which ffmpeg stores top-down (biHeight -30).
    $FF -f lavfi -i testsrc=size=40x30:rate=25 -t 0.08 -c:v rawvideo -pix_fmt bgr24 avi/rawvideo-topdown.avi
}
selected avi && make_avi

# AVI frames of the MPEG-4 visual decoder: moving testsrc2 pictures,
# key frames every ten pictures (0.44 s: key frames 0 and 10), MPEG-4 part 2
# from ffmpeg's encoder under the XviD, DivX 5 and DivX FOURCCs and from
# libxvid (plain and with GMC); FMP4 (ffmpeg's default tag), MP42 and DIV4
# for the codec test. Beside each MPEG-4 file, ffmpeg's RGB24 decode of
# pictures 0 and 10 (BT.601, studio range, nearest chroma: the converter's
# rule), gzip-compressed.
make_avi_frames() {
    mkdir -p avi
    move="scroll=h=0.01:v=0.005"
    frames() { # NAME SOURCE [ffmpeg options]
        name=$1 src=$2
        shift 2
        $FF -f lavfi -i "$src" -t 0.44 -g 10 "$@" "avi/$name.avi"
    }
    rgb() { # NAME: pictures 0 and 10 as RGB24
        $FF -threads 1 -flags +bitexact -i "avi/$1.avi" \
            -vf "select='eq(n\,0)+eq(n\,10)',scale=in_color_matrix=bt601:in_range=tv:out_range=pc:flags=neighbor" \
            -fps_mode passthrough -pix_fmt rgb24 -f rawvideo - | /usr/bin/gzip -9 -n > "avi/$1.rgb.gz"
    }
    frames mpeg4-xvid-176x144 "testsrc2=size=176x144:rate=25,$move" -c:v mpeg4 -vtag XVID -q:v 4
    frames mpeg4-dx50-352x288 "testsrc2=size=352x288:rate=25,$move" -c:v mpeg4 -vtag DX50 -q:v 6
    frames mpeg4-divx-180x150 "testsrc2=size=180x150:rate=25,$move" -c:v mpeg4 -vtag DIVX -q:v 4
    frames mpeg4-xvid-720x576 "testsrc2=size=180x144:rate=25,scale=720:576:flags=neighbor,$move" \
        -c:v mpeg4 -vtag XVID -q:v 8
    frames libxvid-176x144 "testsrc2=size=176x144:rate=25,$move" -c:v libxvid -vtag XVID -q:v 4
    frames libxvid-gmc-176x144 "testsrc2=size=176x144:rate=25,$move" -c:v libxvid -vtag XVID -q:v 4 -gmc 1
    for n in mpeg4-xvid-176x144 mpeg4-dx50-352x288 mpeg4-divx-180x150 mpeg4-xvid-720x576 libxvid-176x144 \
        libxvid-gmc-176x144; do
        rgb "$n"
    done
    frames codec-fmp4 "testsrc2=size=176x144:rate=25" -c:v mpeg4 -q:v 8
    frames codec-mp42 "testsrc2=size=176x144:rate=25" -c:v msmpeg4v2 -vtag MP42 -q:v 8
    frames codec-div4 "testsrc2=size=176x144:rate=25" -c:v msmpeg4 -vtag DIV4 -q:v 8
}
selected avi && make_avi_frames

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

    # The MP4 results: a picture size that is no multiple of 16; the
    # MPEG-4 aspect codes 2 to 5 and 15 (setsar gives them); one I-VOP and
    # then only P-VOPs; H.264 in mp4 (no video track for the results); raw
    # elementary streams from the mpeg4 encoder (a GOV before every I-VOP,
    # no fixed rate), from libxvid (no GOV, a fixed rate) and an H.263
    # stream under an .m4v name.
    $FF -f lavfi -i testsrc=size=180x150:rate=25 $src_a -t 2 -c:v mpeg4 -g 25 -q:v 8 -c:a aac -b:a 32k -ac 1 \
        -threads 1 -f mp4 "$d/mpeg4-180x150.mp4"
    for sar in 12/11 10/11 16/11 40/33 5/4; do
        $FF $src_v -t 0.2 -vf setsar=$sar -c:v mpeg4 -g 25 -q:v 10 -threads 1 -f mp4 \
            "$d/sar-$(echo $sar | tr / -).mp4"
    done
    $FF $src_v -t 2 -c:v mpeg4 -g 1000 -q:v 10 -threads 1 -f mp4 "$d/one-ivop.mp4"
    $FF $src_v $src_a -t 0.4 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 32k -ac 1 \
        -threads 1 -f mp4 "$d/x264-aac.mp4"
    $FF $src_v $src_a -t 0.4 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 32k -ac 1 \
        -movflags +faststart -threads 1 -f mp4 "$d/x264-aac-faststart.mp4"
    $FF $src_v -t 2 -c:v mpeg4 -g 25 -q:v 8 -threads 1 -f m4v "$d/mpeg4.m4v"
    $FF $src_v -t 2 -c:v libxvid -g 25 -q:v 8 -threads 1 -f m4v "$d/xvid.m4v"
    $FF -f lavfi -i testsrc=size=176x144:rate=25 -t 2 -c:v h263 -g 25 -q:v 10 -threads 1 -f h263 "$d/h263.m4v"
    [ -x /usr/bin/gzip ] || { echo "missing /usr/bin/gzip" >&2; exit 1; }
    # ffmpeg's decode of frame 25 (the second I picture at -g 25) as RGB,
    # converted as tests/data/pixconv/make.sh converts. mpeg4.m4v and
    # h263.m4v are the same encodes as the video of mpeg4-aac.mp4 and
    # h263-aac.3gp, so those references are theirs too.
    mkdir -p "$d/ref"
    rm -f "$d"/ref/*
    for f in mpeg4-aac.mp4 mpeg4-180x150.mp4 h263-aac.3gp xvid.m4v; do
        $FF -threads 1 -flags +bitexact -i "$d/$f" -frames:v 1 -fps_mode passthrough \
            -vf "select=eq(n\\,25),scale=in_color_matrix=bt601:in_range=tv:out_range=pc:flags=neighbor" \
            -pix_fmt rgb24 -f rawvideo - | /usr/bin/gzip -9 -n > "$d/ref/$f.frame25.rgb24.gz"
    done

    # The section of EXPECTED.md, between its heading and the next one.
    {
        echo "## mp4"
        echo
        echo "Made by \`make_mp4\` (ffmpeg 5.1). Per stream, what ffprobe -show_entries reports:"
        echo
        for f in mpeg4-aac.mp4 mpeg4-aac-faststart.mp4 h263-aac.3gp alaw.mov ulaw.mov mov-text.mp4 \
                 fragmented.mp4 mpeg4-180x150.mp4 sar-12-11.mp4 sar-10-11.mp4 sar-16-11.mp4 sar-40-33.mp4 \
                 sar-5-4.mp4 one-ivop.mp4 x264-aac.mp4 x264-aac-faststart.mp4 mpeg4.m4v xvid.m4v h263.m4v; do
            echo "- \`$f\` ($(wc -c < "$d/$f") bytes; mediainfo: $(/usr/bin/mediainfo \
                --Inform='General;%Format% %Format_Profile% %CodecID%' "$d/$f"))"
            /usr/bin/ffprobe -v error -show_entries \
                stream=index,codec_name,codec_tag_string,width,height,sample_rate,channels,time_base,duration_ts,nb_frames,extradata_size \
                -of compact=p=0 "$d/$f" | sed 's/^/  - /'
        done
        echo
        echo "Video duration, frame rate and aspect (mediainfo, ffprobe), and where the I pictures are:"
        echo
        for f in mpeg4-aac.mp4 mpeg4-180x150.mp4 h263-aac.3gp sar-12-11.mp4 sar-10-11.mp4 sar-16-11.mp4 \
                 sar-40-33.mp4 sar-5-4.mp4 one-ivop.mp4 mpeg4.m4v xvid.m4v h263.m4v; do
            fmt=""; [ "$f" = h263.m4v ] && fmt="-f h263"
            echo "- \`$f\`: mediainfo $(/usr/bin/mediainfo --Inform='Video;%Duration% ms %FrameRate% fps %DisplayAspectRatio/String%' \
                "$d/$f"); ffprobe $(/usr/bin/ffprobe -v error $fmt -select_streams v:0 -show_entries \
                stream=duration,r_frame_rate,sample_aspect_ratio,display_aspect_ratio,profile,level \
                -of compact=p=0 "$d/$f"); I at $(/usr/bin/ffprobe -v error $fmt -select_streams v:0 \
                -show_entries frame=pict_type -of csv=p=0 "$d/$f" | awk '$1 == "I" { printf "%s%d", s, NR - 1; s = " " }')"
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

# mp4/: movies that no result reads, each refused by every class it
# reaches: libx264 in mp4 (baseline and high with B pictures at 320x240,
# fast-start and fragmented at 160x120), in an M4V (ipod muxer) and a MOV,
# and MJPEG in a MOV; no sound track, so no class can answer for the
# audio alone. In x264-pack-prefix.mp4 the length prefix of a 442-byte P
# slice reads 00 00 01 BA: with the SEI removed and a picture change at
# 0.2 s that x264 codes as a P picture (scenecut off), it is the file's
# first start code (the script checks it), with no pack header's marker
# bits behind it.
make_mp4_refused() {
    d=mp4
    mkdir -p "$d"
    small="-f lavfi -i testsrc=size=160x120:rate=25"
    large="-f lavfi -i testsrc=size=320x240:rate=25"
    x264="-c:v libx264 -preset veryfast -pix_fmt yuv420p -threads 1"
    $FF $large -t 1 $x264 -profile:v baseline -f mp4 "$d/x264-baseline.mp4"
    $FF $large -t 1 $x264 -profile:v high -bf 2 -f mp4 "$d/x264-high-bframes.mp4"
    $FF $small -t 1 $x264 -movflags +faststart -f mp4 "$d/x264-faststart.mp4"
    $FF $small -t 1 $x264 -movflags frag_keyframe+empty_moov -f mp4 "$d/x264-fragmented.mp4"
    $FF $small -t 1 $x264 -f ipod "$d/x264.m4v"
    $FF $small -t 1 $x264 -f mov "$d/x264.mov"
    $FF $small -t 0.4 -c:v mjpeg -q:v 20 -pix_fmt yuvj420p -f mov "$d/mjpeg.mov"
    $FF -f lavfi -i testsrc=size=160x120:rate=25:duration=0.2 -f lavfi -i smptebars=size=160x120:rate=25:duration=0.2 \
        -filter_complex "[0:v][1:v]concat=n=2:v=1[v]" -map "[v]" $x264 -bf 0 -crf 25.3 -x264-params scenecut=0 \
        -bsf:v filter_units=remove_types=6 -f mp4 "$d/x264-pack-prefix.mp4"
    first=$(od -An -v -tx1 -N 40960 "$d/x264-pack-prefix.mp4" | tr -s ' \n' '\n\n' | awk '
        NF { b[n++] = $1 }
        END { for (i = 0; i + 3 < n; i++) if (b[i] == "00" && b[i + 1] == "00" && b[i + 2] == "01") { print b[i + 3] b[i + 4]; exit } }')
    [ "$first" = ba41 ] || { echo "x264-pack-prefix.mp4: first start code 000001$first, not 000001ba41" >&2; exit 1; }

    {
        echo "## mp4: movies no result reads"
        echo
        echo "Made by \`make_mp4_refused\` (ffmpeg 5.1); every one is refused (E_FAIL)."
        echo "Per stream, what ffprobe -show_entries reports:"
        echo
        for f in x264-baseline.mp4 x264-high-bframes.mp4 x264-faststart.mp4 x264-fragmented.mp4 x264.m4v \
                 x264.mov mjpeg.mov x264-pack-prefix.mp4; do
            echo "- \`$f\` ($(wc -c < "$d/$f") bytes; mediainfo: $(/usr/bin/mediainfo \
                --Inform='General;%Format% %Format_Profile% %CodecID%' "$d/$f"))"
            /usr/bin/ffprobe -v error -show_entries stream=index,codec_name,profile,codec_tag_string,width,height,nb_frames,has_b_frames \
                -of compact=p=0 "$d/$f" | sed 's/^/  - /'
        done
        echo
    } > "$tmp/refused.md"
    awk -v part="$tmp/refused.md" '
        /^## / { if (skip) skip = 0; if ($0 == "## mp4: movies no result reads") { while ((getline l < part) > 0) print l; skip = 1; done = 1; next } }
        !skip { print; last = $0 }
        END { if (!done) { if (last != "") print ""; while ((getline l < part) > 0) print l } }
    ' EXPECTED.md > "$tmp/EXPECTED.md"
    cp "$tmp/EXPECTED.md" EXPECTED.md
}
selected mp4 && make_mp4_refused

# mp4/: a fragmented H.264 and AAC movie (an empty moov, three moof and
# mdat pairs, each moof the base of its data offsets), which the M4A class
# answers for its sound, and a copy cut inside its last mdat.
make_mp4frag() {
    d=mp4
    mkdir -p "$d"
    f=x264-aac-fragmented.mp4
    $FF -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 3 -g 25 \
        -c:v libx264 -c:a aac -threads 1 -movflags frag_keyframe+empty_moov+default_base_moof -f mp4 "$d/$f"
    head -c 117000 "$d/$f" > "$d/x264-aac-fragmented-cut.mp4"
    {
        echo "## mp4: fragmented movies"
        echo
        echo "Made by \`make_mp4frag\` (ffmpeg 5.1). \`x264-aac-fragmented-cut.mp4\` is the first 117000 bytes:"
        echo "two whole fragments, the third cut inside its mdat; the audio trun entries of the two whole"
        echo "fragments add up to 88520 of 44100 units (2007 ms), where both tools read the third moof too."
        echo "Per file, what mediainfo (general duration, audio duration in ms) and ffprobe (per stream and"
        echo "the format's duration) report:"
        echo
        for f in x264-aac-fragmented.mp4 x264-aac-fragmented-cut.mp4; do
            echo "- \`$f\` ($(wc -c < "$d/$f") bytes; mediainfo: $(/usr/bin/mediainfo \
                --Inform='General;%Format% %Duration% ms' "$d/$f"), audio $(/usr/bin/mediainfo \
                --Inform='Audio;%Duration% ms %SamplingRate% Hz %Channel(s)% ch' "$d/$f"))"
            /usr/bin/ffprobe -v error -show_entries \
                stream=index,codec_name,sample_rate,channels,time_base,duration_ts,duration:format=duration \
                -of compact=p=0 "$d/$f" 2>/dev/null | sed 's/^/  - /'
        done
        echo
    } > "$tmp/frag.md"
    awk -v part="$tmp/frag.md" '
        /^## / { if (skip) skip = 0; if ($0 == "## mp4: fragmented movies") { while ((getline l < part) > 0) print l; skip = 1; done = 1; next } }
        !skip { print; last = $0 }
        END { if (!done) { if (last != "") print ""; while ((getline l < part) > 0) print l } }
    ' EXPECTED.md > "$tmp/EXPECTED.md"
    cp "$tmp/EXPECTED.md" EXPECTED.md
}
selected mp4frag && make_mp4frag

# mp4/: AMR speech in 3GP and 3G2 (samr and sawb sample entries). ffmpeg
# has no AMR encoder here, so the script writes the storage files itself
# (RFC 4867 section 5: the magic line, then one frame header and its
# speech bits per 20 ms; 50 frames of AMR-NB mode 7, 12.2 kbit/s, 31 bytes,
# and of AMR-WB mode 8, 23.85 kbit/s, 60 bytes, all bits 01010101) and
# ffmpeg muxes them beside H.263 or MPEG-4 visual video.
make_mp4_amr() {
    d=mp4
    mkdir -p "$d"
    amr() { # MAGIC HEADER-OCTAL PAYLOAD-BYTES
        printf '%s\n' "$1"
        i=0
        while [ $i -lt 50 ]; do
            printf "\\$2"
            head -c "$3" /dev/zero | tr '\0' 'U'
            i=$((i + 1))
        done
    }
    amr '#!AMR' 074 31 > "$tmp/nb.amr"
    amr '#!AMR-WB' 104 60 > "$tmp/wb.amr"
    $FF -f lavfi -i testsrc=size=128x96:rate=25 -i "$tmp/nb.amr" -t 1 -map 0:v -map 1:a -c:v h263 -q:v 20 \
        -c:a copy -f 3gp "$d/h263-amrnb.3gp"
    for w in nb wb; do
        $FF -f lavfi -i testsrc=size=160x120:rate=25 -i "$tmp/$w.amr" -t 1 -map 0:v -map 1:a -c:v mpeg4 -q:v 20 \
            -threads 1 -c:a copy -f 3g2 "$d/mpeg4-amr$w.3g2"
    done

    {
        echo "## mp4: AMR in 3GP and 3G2"
        echo
        echo "Made by \`make_mp4_amr\` (ffmpeg 5.1). Per stream, what ffprobe -show_entries reports,"
        echo "and mediainfo's audio format, channels and rate:"
        echo
        for f in h263-amrnb.3gp mpeg4-amrnb.3g2 mpeg4-amrwb.3g2; do
            echo "- \`$f\` ($(wc -c < "$d/$f") bytes; mediainfo: $(/usr/bin/mediainfo \
                --Inform='General;%Format% %Format_Profile% %CodecID%' "$d/$f"); $(/usr/bin/mediainfo \
                --Inform='Audio;%Format% %Channel(s)% %SamplingRate%' "$d/$f"))"
            /usr/bin/ffprobe -v error -show_entries \
                stream=index,codec_name,codec_tag_string,width,height,sample_rate,channels,time_base,duration_ts,nb_frames \
                -of compact=p=0 "$d/$f" | sed 's/^/  - /'
        done
        echo
    } > "$tmp/amr.md"
    awk -v part="$tmp/amr.md" '
        /^## / { if (skip) skip = 0; if ($0 == "## mp4: AMR in 3GP and 3G2") { while ((getline l < part) > 0) print l; skip = 1; done = 1; next } }
        !skip { print; last = $0 }
        END { if (!done) { if (last != "") print ""; while ((getline l < part) > 0) print l } }
    ' EXPECTED.md > "$tmp/EXPECTED.md"
    cp "$tmp/EXPECTED.md" EXPECTED.md
}
selected mp4 && make_mp4_amr
# mpeg/: MPEG program streams (VOB, MPEG-1), transport streams (also under
# a .ts name), MPEG-1/2 video elementary streams and MPEG-2 coding variants,
# with ffmpeg's own decodes of them as raw reference pictures in mpeg/ref/.
make_mpeg() {
    d=mpeg
    mkdir -p $d/ref
    rm -f $d/*.vob $d/*.mpg $d/*.ts $d/*.m2ts $d/*.m1v $d/*.m2v $d/ref/*
    BE="-flags +bitexact -fflags +bitexact"
    tone() { echo "-f lavfi -i sine=frequency=$1:sample_rate=$2"; }
    pal() { echo "-f lavfi -i testsrc=size=$1:rate=25"; }
    ntsc() { echo "-f lavfi -i testsrc=size=$1:rate=30000/1001"; }
    # Program streams.
    $FF $(pal 720x576) $(tone 440 48000) $(tone 660 48000) -t 1 -map 0:v -map 1:a -map 2:a \
        -c:v mpeg2video -b:v 1200k -maxrate 1500k -bufsize 1835k -g 12 -bf 2 -aspect 4:3 \
        -seq_disp_ext 1 -video_format pal -c:a:0 ac3 -b:a:0 96k -c:a:1 mp2 -b:a:1 128k -ac 2 \
        $BE -f vob $d/vob-mpeg2-ac3-mp2.vob
    $FF $(pal 176x144) $(tone 440 48000) -t 0.4 -c:v mpeg2video -b:v 400k -g 12 -bf 2 \
        -c:a pcm_dvd -ac 2 $BE -f vob $d/vob-mpeg2-lpcm.vob
    # AC-3 5.1 beside MP2, 27 pictures (one window of the peak scan): the
    # AC-3 payloads hold bytes that read as a video PES start (00 00 01 E3)
    # and as a packet to pass by its length (00 00 01 DE).
    $FF $(pal 96x64) $(tone 440 48000) $(tone 660 48000) -t 1.08 -map 0:v -map 1:a -map 2:a \
        -c:v mpeg2video -g 12 -bf 2 -c:a:0 ac3 -b:a:0 96k -ac:a:0 6 -c:a:1 mp2 -b:a:1 32k -ac:a:1 1 \
        $BE -f vob $d/vob-mpeg2-ac3-51-mp2.vob
    $FF $(ntsc 176x144) $(tone 440 44100) -t 1.1 -c:v mpeg1video -b:v 300k -g 12 -bf 2 \
        -c:a mp2 -b:a 64k -ac 2 $BE -f mpeg $d/ps-mpeg1-mp2.mpg
    # Transport streams: three audio kinds; MPEG-1 video; the audio listed
    # before the video in the PMT; two programs.
    $FF $(pal 176x144) $(tone 440 48000) $(tone 550 48000) $(tone 660 48000) -t 0.6 \
        -map 0:v -map 1:a -map 2:a -map 3:a -c:v mpeg2video -b:v 400k -g 12 -bf 2 \
        -c:a:0 mp2 -b:a:0 128k -c:a:1 ac3 -b:a:1 96k -c:a:2 aac -b:a:2 96k -ac 2 \
        $BE -f mpegts $d/ts-mpeg2-mp2-ac3-aac.mpg
    cp $d/ts-mpeg2-mp2-ac3-aac.mpg $d/ts-mpeg2-mp2-ac3-aac.ts
    $FF $(pal 176x144) $(tone 440 48000) -t 0.6 -c:v mpeg1video -b:v 300k -g 12 -bf 2 \
        -c:a mp2 -b:a 64k -ac 2 $BE -f mpegts $d/ts-mpeg1.mpg
    $FF $(pal 176x144) $(tone 440 48000) -t 0.6 -map 1:a -map 0:v -c:v mpeg2video -b:v 400k \
        -g 12 -bf 2 -c:a mp2 -b:a 64k -ac 2 $BE -f mpegts $d/ts-audio-first.mpg
    $FF $(pal 176x144) $(tone 440 48000) $(pal 128x96) $(tone 660 48000) -t 0.6 \
        -map 0:v -map 1:a -map 2:v -map 3:a -c:v mpeg2video -b:v 400k -g 12 -bf 2 \
        -c:a mp2 -b:a 64k -ac 2 -program title=one:st=0:st=1 -program title=two:st=2:st=3 \
        $BE -f mpegts $d/ts-two-programs.mpg
    # H.264 in the two system layers (read by the H.264 probe).
    $FF $(pal 176x144) $(tone 440 48000) -t 0.4 -c:v libx264 -profile:v main -pix_fmt yuv420p -g 12 \
        -c:a mp2 -b:a 64k -ac 2 $BE -f mpegts $d/ts-h264.mpg
    # The same in 192-byte packets (M2TS), which read as a bare H.264 stream.
    $FF $(pal 176x144) $(tone 440 48000) -t 0.4 -c:v libx264 -profile:v main -pix_fmt yuv420p -g 12 \
        -c:a mp2 -b:a 64k -ac 2 $BE -mpegts_m2ts_mode 1 -f mpegts $d/m2ts-h264.m2ts
    $FF $(pal 176x144) $(tone 440 48000) -t 0.4 -c:v libx264 -profile:v main -pix_fmt yuv420p -g 12 \
        -c:a ac3 -b:a 96k -ac 2 $BE -f vob $d/vob-h264.vob
    # Elementary video streams.
    $FF $(ntsc 176x144) -t 0.5 -c:v mpeg1video -b:v 300k -g 12 -bf 2 $BE -f mpeg1video $d/es-mpeg1.m1v
    $FF $(pal 176x144) -t 0.5 -c:v mpeg2video -b:v 400k -g 12 -bf 2 $BE -f mpeg2video $d/es-mpeg2.m2v
    # MPEG-2 coding variants: four pictures each (I B B P).
    variant() {
        name=$1
        size=$2
        shift 2
        $FF $(pal $size) -frames:v 4 -c:v mpeg2video -q:v 4 -g 12 -bf 2 "$@" $BE -f mpeg2video $d/v-$name.m2v
    }
    variant 422 128x96 -pix_fmt yuv422p
    variant interlaced 128x96 -flags +ildct+ilme -top 1
    variant alternate-scan 128x96 -alternate_scan 1
    variant intra-vlc 128x96 -intra_vlc 1
    variant non-linear-quant 128x96 -non_linear_quant 1 -qmax 28
    variant dc-precision-10 128x96 -dc 10
    variant escapes 128x96 -q:v 1
    variant size-352x288 352x288
    variant size-350x286 350x286
    # Quantiser matrices of its own in the sequence header, 4:2:2.
    matrix() { awk -v b="$1" 'BEGIN { for (i = 0; i < 64; i++) printf "%s%d", (i ? "," : ""), b + (i * 7) % 29 }'; }
    variant matrices-422 128x96 -pix_fmt yuv422p -intra_matrix "$(matrix 10)" -inter_matrix "$(matrix 18)"
    # A whole -bf 2 -g 12 GOP, and a smooth picture for the reduced sizes.
    $FF $(pal 128x96) -frames:v 13 -c:v mpeg2video -q:v 4 -g 12 -bf 2 $BE -f mpeg2video $d/v-gop.m2v
    $FF -f lavfi -i "testsrc2=size=176x144:rate=25,gblur=sigma=4" -frames:v 1 -c:v mpeg2video -q:v 2 \
        $BE -f mpeg2video $d/v-smooth.m2v
    # References: ffmpeg's decode, the first I picture of each stream (every
    # picture of the GOP and the interlaced variant), as raw planes.
    ref() {
        src=$1
        fmt=$2
        shift 2
        $FF -threads 1 -flags +bitexact -i $d/$src -fps_mode passthrough "$@" -f rawvideo -pix_fmt $fmt \
            $d/ref/$src.$fmt
    }
    ref vob-mpeg2-ac3-mp2.vob yuv420p -frames:v 1
    ref ps-mpeg1-mp2.mpg yuv420p -frames:v 1
    ref es-mpeg1.m1v yuv420p -frames:v 1
    ref es-mpeg2.m2v yuv420p -frames:v 1
    ref v-422.m2v yuv422p -frames:v 1
    ref v-matrices-422.m2v yuv422p
    ref v-interlaced.m2v yuv420p
    for v in alternate-scan intra-vlc non-linear-quant dc-precision-10 escapes size-352x288 size-350x286 smooth; do
        ref v-$v.m2v yuv420p -frames:v 1
    done
    ref v-gop.m2v yuv420p
    # The thumbnail's conversion, as tests/data/pixconv/make.sh converts:
    # BT.601, studio range, nearest chroma.
    $FF -threads 1 -flags +bitexact -i $d/ps-mpeg1-mp2.mpg -frames:v 1 \
        -vf "scale=in_color_matrix=bt601:in_range=tv:out_range=pc:flags=neighbor" -pix_fmt bgr24 \
        -f rawvideo $d/ref/ps-mpeg1-mp2.mpg.bgr24
    {
        echo
        echo "## mpeg"
        echo
        echo "Made by make.sh (make_mpeg) with ffmpeg 5.1; ref/ holds ffmpeg's decodes"
        echo "(\`-threads 1 -flags +bitexact\`, raw planes)."
        for f in $d/*.vob $d/*.mpg $d/*.ts $d/*.m1v $d/*.m2v $d/*.m2ts; do
            echo
            echo "### $(basename $f)"
            echo
            echo '```'
            /usr/bin/ffprobe -v error -show_entries \
                format=duration,bit_rate:stream=index,id,codec_name,codec_tag,profile,level,width,height,sample_aspect_ratio,display_aspect_ratio,r_frame_rate,bit_rate,sample_rate,channels,duration:program=program_id,program_num,pmt_pid,nb_streams \
                -of compact "$f"
            echo "frames: $(/usr/bin/ffprobe -v error -select_streams v -show_entries frame=pkt_pos,pict_type -of csv=p=0 "$f" | tr '\n' ' ')"
            /usr/bin/mediainfo --Inform="General;mediainfo: %Format% %Duration% ms" "$f"
            echo '```'
        done
    } > $tmp/mpeg.md
    # EXPECTED.md: this folder's section replaced.
    awk '/^## mpeg$/ {skip=1; next} /^## / {skip=0} !skip' EXPECTED.md > $tmp/expected.md
    sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' $tmp/expected.md > EXPECTED.md
    cat $tmp/mpeg.md >> EXPECTED.md
}

selected mpeg && make_mpeg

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
# ASF from ffmpeg's muxer (WMV, ASF, WMA and a renamed dvr-ms): WMV1, WMV2
# and MS-MPEG4 v3 with WMA 1 and 2, two seconds of testsrc at 160x120, the
# four texts of the Content Description Object and the album, genre and
# year descriptors; audio-only files at 22050 Hz mono and 44100 Hz stereo;
# a WMV named .wma and an audio-only ASF named .dvr-ms. ffprobe's packet
# list of every file goes to asf/ffprobe-packets.csv (file, stream index,
# pts in ms, size, flags) for the packet walk of the tests.
make_asf() {
    mkdir -p asf
    v="-f lavfi -i testsrc=size=160x120:rate=25"
    a="-f lavfi -i sine=frequency=440:sample_rate=44100"
    meta="-metadata title=Title -metadata author=Author -metadata copyright=Copyright -metadata rating=Rating"
    meta="$meta -metadata album=Album -metadata genre=Genre -metadata WM/Year=2001"
    wmv() { # NAME SECONDS [ffmpeg options]
        name=$1 seconds=$2
        shift 2
        $FF $v $a -t "$seconds" -map 0:v -map 1:a -b:v 64k "$@" $meta -f asf "asf/$name"
    }
    wma() { # NAME [ffmpeg options]
        name=$1
        shift
        $FF $a -t 1 "$@" $meta -f asf "asf/$name"
    }
    wmv wmv1-wmav2.wmv 2 -c:v wmv1 -c:a wmav2 -b:a 64k -ac 2
    wmv wmv2-wmav1.wmv 2 -c:v wmv2 -c:a wmav1 -b:a 32k -ac 1 -ar 22050
    wmv mp43-wmav2.asf 2 -c:v msmpeg4 -c:a wmav2 -b:a 32k -ac 1 -ar 22050
    wmv wmv2-named.wma 1 -c:v wmv2 -c:a wmav2 -b:a 32k -ac 1 -ar 22050
    wma wmav1-22050-mono.wma -c:a wmav1 -b:a 32k -ac 1 -ar 22050
    wma wmav2-22050-mono.wma -c:a wmav2 -b:a 32k -ac 1 -ar 22050
    wma wmav1-44100-stereo.wma -c:a wmav1 -b:a 64k -ac 2
    wma wmav2-44100-stereo.wma -c:a wmav2 -b:a 64k -ac 2
    wma audio-only.dvr-ms -c:a wmav2 -b:a 32k -ac 1 -ar 22050
    : >asf/ffprobe-packets.csv
    for f in wmv1-wmav2.wmv wmv2-wmav1.wmv mp43-wmav2.asf wmv2-named.wma wmav1-22050-mono.wma \
        wmav2-22050-mono.wma wmav1-44100-stereo.wma wmav2-44100-stereo.wma audio-only.dvr-ms; do
        /usr/bin/ffprobe -v error -show_entries packet=stream_index,pts,size,flags -of csv=p=0 "asf/$f" |
            sed "s/^/$f,/" >>asf/ffprobe-packets.csv
    done
}
selected asf && make_asf

# WMA for the decoder's PCM check against ffmpeg: wmav2 at 44.1 kHz stereo
# at 128k, 48k and 32k (table classes 3, 2 and 1; noise substitution at
# 32k), wmav2 at 22.05 kHz mono 32k, and wmav1; half a second of two tones
# and some noise, with ffmpeg's s16le decode of each beside it.
make_wma() {
    mkdir -p wma
    tones="0.3*sin(2*PI*440*t)+0.15*sin(2*PI*3100*t)+0.04*(2*random(0)-1)"
    wma() { # NAME RATE CHANNELS [ffmpeg options]
        name=$1 rate=$2 channels=$3
        shift 3
        expr="$tones"
        [ "$channels" = 2 ] && expr="$tones|0.25*sin(2*PI*660*t)+0.1*sin(2*PI*7000*t)+0.04*(2*random(1)-1)"
        $FF -f lavfi -i "aevalsrc=$expr:s=$rate:d=0.5" "$@" -f asf "wma/$name.wma"
        $FF -i "wma/$name.wma" -f s16le "wma/$name.s16"
    }
    wma wmav2-44100-stereo-128k 44100 2 -c:a wmav2 -b:a 128k
    wma wmav2-44100-stereo-48k 44100 2 -c:a wmav2 -b:a 48k
    wma wmav2-44100-stereo-32k 44100 2 -c:a wmav2 -b:a 32k
    wma wmav2-22050-mono-32k 22050 1 -c:a wmav2 -b:a 32k
    wma wmav1-44100-stereo-64k 44100 2 -c:a wmav1 -b:a 64k
}
selected wma && make_wma

# ffmpeg's decode of some pictures of an ASF file as RGB24 (BT.601, studio
# range, nearest chroma: the converter's rule), gzip-compressed:
# asf_rgb FILE OUT PICTURE...
asf_rgb() {
    file=$1 out=$2
    shift 2
    pick=
    for n in "$@"; do pick="$pick${pick:+\+}eq(n\,$n)"; done
    $FF -threads 1 -flags +bitexact -i "asf/$file" -map 0:v \
        -vf "select='$pick',scale=in_color_matrix=bt601:in_range=tv:out_range=pc:flags=neighbor" \
        -fps_mode passthrough -pix_fmt rgb24 -f rawvideo - | /usr/bin/gzip -9 -n > "asf/$out"
}

# asf (seeking): 4 s of testsrc at 176x144, a key frame every 12 frames,
# wmav2 audio, with the simple index ffmpeg writes (1 s entries), and
# ffprobe's packet list of them in asf/ffprobe-seek-packets.csv; ffmpeg's
# RGB decode of the key frames at 0, 1.486 and 1.966 s (pictures 0, 36 and
# 48: the first key frame, and those that 1.45 s and 1.5 s give).
make_asfseek() {
    mkdir -p asf
    for v in wmv1 wmv2; do
        $FF -f lavfi -i testsrc=size=176x144:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 4 \
            -map 0:v -map 1:a -c:v $v -g 12 -b:v 128k -c:a wmav2 -b:a 64k -ac 2 -f asf "asf/$v-wmav2-4s.wmv"
        asf_rgb "$v-wmav2-4s.wmv" "$v-wmav2-4s.rgb.gz" 0 36 48
    done
    : >asf/ffprobe-seek-packets.csv
    for f in wmv1-wmav2-4s.wmv wmv2-wmav2-4s.wmv; do
        /usr/bin/ffprobe -v error -show_entries packet=stream_index,pts,size,flags -of csv=p=0 "asf/$f" |
            sed "s/^/$f,/" >>asf/ffprobe-seek-packets.csv
    done
}
selected asfseek && make_asfseek

# asf (longer files): 30 s of testsrc at 176x144, a key frame every 250
# frames (0 and 10 s), 64 kbit/s of video and 32 kbit/s of wmav2, with
# ffprobe's packet list in asf/ffprobe-long-packets.csv and ffmpeg's RGB
# decode of the key frames at 0 and 10 s (pictures 0 and 250).
make_asflong() {
    mkdir -p asf
    : >asf/ffprobe-long-packets.csv
    for v in wmv1 wmv2; do
        f=$v-wmav2-30s.wmv
        $FF -f lavfi -i testsrc=size=176x144:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 30 \
            -map 0:v -map 1:a -c:v $v -g 250 -b:v 64k -c:a wmav2 -b:a 32k -ac 2 -f asf "asf/$f"
        asf_rgb "$f" "$v-wmav2-30s.rgb.gz" 0 250
        /usr/bin/ffprobe -v error -show_entries packet=stream_index,pts,size,flags -of csv=p=0 "asf/$f" |
            sed "s/^/$f,/" >>asf/ffprobe-long-packets.csv
    done
}
selected asflong && make_asflong

echo "done"
