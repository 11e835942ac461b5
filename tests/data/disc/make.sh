#!/bin/sh
# Builds the optical-disc test images: ISO 9660/Joliet and ISO/UDF bridge
# images of small disc layouts (genisoimage), bare UDF images for DVD-ROM,
# DVD-RW and CD-RW (sparing table) and CD-R (VAT) media (mkudffs), and the
# listing of udf102.img, a packed copy of a UDF 1.02 sample kept as it came
# (tests/data/SOURCES.md). The folders the images are
# made from stay under trees/ as the folder views of the emulated drive.
# Images are stored packed (only sectors with data; see
# src/platform/disc_description.h). Listings from isoinfo and udfinfo are
# kept next to the images: the tests take their expected values from them.
set -eu

GENISOIMAGE=/usr/bin/genisoimage
MKUDFFS=/usr/sbin/mkudffs
ISOINFO=/usr/bin/isoinfo
UDFINFO=/usr/bin/udfinfo
PYTHON=/usr/bin/python3
for tool in $GENISOIMAGE $MKUDFFS $ISOINFO $UDFINFO $PYTHON; do
    [ -x "$tool" ] || { echo "make.sh: $tool is missing" >&2; exit 1; }
done

here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# fill FILE BYTES CHAR: a file of BYTES copies of CHAR
fill() {
    mkdir -p "$(dirname "$1")"
    head -c "$2" /dev/zero | tr '\0' "$3" > "$1"
}

# listing NAME IMAGE: udfinfo's listing of IMAGE, named by its file name
# only, so that no folder of this machine ends up in the tree
listing() {
    (cd "$(dirname "$2")" && "$UDFINFO" "$(basename "$2")") > "$here/$1.udfinfo.txt" 2>&1 || true
}

# pack RAW OUT: keep only the sectors that hold data
pack() {
    "$PYTHON" - "$1" "$2" <<'EOF'
import struct, sys
raw = open(sys.argv[1], 'rb').read()
n = len(raw) // 2048
runs, i = [], 0
while i < n:
    if raw[i * 2048:(i + 1) * 2048].strip(b'\0'):
        j = i
        while j < n and raw[j * 2048:(j + 1) * 2048].strip(b'\0'):
            j += 1
        runs.append((i, j - i))
        i = j
    else:
        i += 1
if len(runs) > (2048 - 24) // 8:
    sys.exit('too many runs in ' + sys.argv[1])
head = b'VTLQRO-SPARSE-01' + struct.pack('<II', n, len(runs))
head += b''.join(struct.pack('<II', a, c) for a, c in runs)
with open(sys.argv[2], 'wb') as out:
    out.write(head.ljust(2048, b'\0'))
    for a, c in runs:
        out.write(raw[a * 2048:(a + c) * 2048])
EOF
}

# unpack PACKED OUT: the whole image again, zero sectors put back
unpack() {
    "$PYTHON" - "$1" "$2" <<'EOF'
import struct, sys
data = open(sys.argv[1], 'rb').read()
if data[:16] != b'VTLQRO-SPARSE-01':
    sys.exit('not a packed image: ' + sys.argv[1])
n, count = struct.unpack_from('<II', data, 16)
raw = bytearray(n * 2048)
at = 2048
for k in range(count):
    a, c = struct.unpack_from('<II', data, 24 + 8 * k)
    raw[a * 2048:(a + c) * 2048] = data[at:at + c * 2048]
    at += c * 2048
open(sys.argv[2], 'wb').write(raw)
EOF
}

trees="$here/trees"
rm -rf "$trees"
mkdir -p "$trees"

t="$trees/dvdvideo"
fill "$t/VIDEO_TS/VIDEO_TS.IFO" 12288 V
fill "$t/VIDEO_TS/VIDEO_TS.BUP" 12288 B
fill "$t/VIDEO_TS/VTS_01_0.IFO" 5000 I
fill "$t/VIDEO_TS/VTS_01_1.VOB" 20000 O
fill "$t/EXTRAS/NOTE.TXT" 100 N

t="$trees/mixed"
fill "$t/Movie/Clip.txt" 3000 C
fill "$t/longname_file.txt" 700 L
fill "$t/Movie/Notes/Read Me.txt" 500 R

t="$trees/dvdaudio"
fill "$t/AUDIO_TS/AUDIO_TS.IFO" 4096 A
fill "$t/VIDEO_TS/VIDEO_TS.IFO" 4096 V

fill "$trees/bdmv/BDMV/index.bdmv" 300 X
fill "$trees/bdmv/BDMV/MovieObject.bdmv" 300 M
fill "$trees/bdav/BDAV/info.bdav" 300 Y
fill "$trees/hvdvd/HVDVD_TS/HVA00001.VTI" 600 H
fill "$trees/advobj/ADV_OBJ/VPLST000.XPL" 400 P
fill "$trees/advobj/ADV_OBJ/DISCID.DAT" 64 D
fill "$trees/vcd/MPEGAV/AVSEQ01.DAT" 4704 S
fill "$trees/vcd/VCD/INFO.VCD" 2048 F
fill "$trees/dvdvr/DVD_RTAV/VR_MANGR.IFO" 2048 R
fill "$trees/dvdvr/DVD_RTAV/VR_MOVIE.VRO" 8192 W

iso() {  # iso NAME TREE [options]: a packed ISO 9660 image with its listing
    name=$1 tree=$2
    shift 2
    "$GENISOIMAGE" -quiet -no-pad -V "$name" "$@" -o "$work/$name.iso" "$trees/$tree"
    pack "$work/$name.iso" "$here/$name.img"
    "$ISOINFO" -l -i "$work/$name.iso" > "$here/$name.isoinfo.txt"
    if [ "${*#*-J}" != "$*" ]; then "$ISOINFO" -J -l -i "$work/$name.iso" > "$here/$name.joliet.txt"; fi
}

iso dvdvideo dvdvideo -J
iso dvdvideo_udf dvdvideo -udf
iso mixed mixed -J
iso dvdaudio dvdaudio -J
iso bdmv bdmv -J
iso bdav bdav -J
iso hvdvd hvdvd -J
iso advobj advobj -J
iso vcd vcd -J
iso dvdvr dvdvr -udf

udf() {  # udf NAME SECTORS MEDIA [options]: a packed empty UDF volume
    name=$1 sectors=$2 media=$3
    shift 3
    truncate -s $((sectors * 2048)) "$work/$name.udf"
    "$MKUDFFS" --media-type="$media" --uuid=0123456789abcdef --label=VTLQRO "$@" "$work/$name.udf" > /dev/null
    pack "$work/$name.udf" "$here/$name.img"
    listing "$name" "$work/$name.udf"
}

udf udf_dvd 400 dvd
udf udf_dvdrw 2000 dvdrw
udf udf_cdrw 2000 cdrw
udf udf_cdr 400 cdr --noefe

unpack "$here/udf102.img" "$work/udf102.iso"
listing udf102 "$work/udf102.iso"
echo "disc images written to $here"
