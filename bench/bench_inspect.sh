#!/bin/sh
# Whole-process inspection of the video and image fixtures, the same files
# in one run: "vtlqro-probe --json F" (the plain dump, which decodes no
# picture), "vtlqro-probe --json --picture F" (the dump with the media
# segment, whose getters decode one), "mediainfo F" and
# "ffprobe -show_format -show_streams F". For each file and tool: the
# median wall time of RUNS runs, one process per file, the tools taking
# turns so that a change of the machine's load reaches all of them alike,
# and the bytes the process read (rchar of /proc/PID/io, taken before it is
# reaped); then the ratios theirs / ours, their geometric means and the
# smallest. Last the batch run: every file in one process per tool
# (ffprobe takes one file a process, so it has none), timed the same way.
# Not a test.
#
#   bench/bench_inspect.sh [BUILD_DIR] [RUNS]      (default: build 20)
#
# Later folders join by adding their files to FILES below.
set -eu
BUILD=${1:-build}
RUNS=${2:-20}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PROBE="$BUILD/tools/vtlqro-probe"
REGSVR="$BUILD/tools/vtlqro-regsvr"
MODULE="$BUILD/src/libvtlqro.so"
for f in "$PROBE" "$REGSVR" "$MODULE"; do
    [ -e "$f" ] || { echo "bench_inspect.sh: missing $f (build vtlqro, vtlqro-probe and vtlqro-regsvr)" >&2; exit 1; }
done
for tool in /usr/bin/mediainfo /usr/bin/ffprobe /usr/bin/python3; do
    [ -x "$tool" ] || { echo "bench_inspect.sh: missing $tool" >&2; exit 1; }
done
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT INT TERM

# The module registered in a private store, so the user's is left alone.
export VTLQRO_REGISTRY="$TMP/registry.reg"
"$REGSVR" "$(realpath "$MODULE")" > /dev/null

V="$ROOT/tests/data/video"
I="$ROOT/tests/data/image"
FILES=$(ls "$V"/avi/*.avi "$V"/quicktime/*.mov "$V"/real/*.rm "$V"/h264/*.264 \
    "$V"/mpeg/*.vob "$V"/mpeg/*.mpg "$V"/mpeg/*.m?v \
    "$V"/asf/*.wmv "$V"/asf/*.asf "$V"/asf/*.wma "$V"/asf/*.dvr-ms \
    "$V"/mp4/*.mp4 "$V"/mp4/*.3gp "$V"/mp4/*.m4v \
    "$I"/typing/*.bmp "$I"/typing/*.jpg "$I"/typing/*.gif "$I"/typing/*.pcx "$I"/typing/*.png \
    "$I"/typing/*.tif "$I"/jpeg/j640.jpg "$I"/codecs/exif-full.jpg "$I"/codecs/png-rgb8.png \
    "$I"/codecs/tga-type2-24.tga)

if [ -x /usr/bin/ffmpeg ]; then
    # A large transport stream, made here: two minutes of 720x576 MPEG-2 at
    # 6 Mbit/s with MPEG audio.
    /usr/bin/ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=720x576:rate=25 \
        -f lavfi -i sine=frequency=440:sample_rate=48000 -t 120 -c:v mpeg2video -b:v 6M -maxrate 9M \
        -bufsize 1835k -g 12 -bf 2 -c:a mp2 -b:a 192k -ac 2 -f mpegts "$TMP/large-ts.mpg"
    # A long MP4 made here (not kept): ten minutes of MPEG-4 visual and AAC.
    /usr/bin/ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=320x240:rate=25 \
        -f lavfi -i sine=frequency=440:sample_rate=44100 -t 600 -c:v mpeg4 -g 250 -q:v 10 \
        -c:a aac -b:a 64k -f mp4 "$TMP/long-600s.mp4"
    # A larger ASF file: a minute of 640x480 WMV2 at 1 Mbit/s with WMA 2,
    # and the simple index ffmpeg writes after the data.
    /usr/bin/ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=640x480:rate=25 \
        -f lavfi -i sine=frequency=440:sample_rate=44100 -t 60 -c:v wmv2 -b:v 1000k \
        -c:a wmav2 -b:a 128k -f asf "$TMP/large-wmv2.wmv"
    FILES="$FILES $TMP/large-ts.mpg $TMP/long-600s.mp4 $TMP/large-wmv2.wmv"
fi
# Large pictures (not kept): a 24-megapixel JPEG and a 12-megapixel PNG,
# whose dump reads their headers only.
if [ -x /usr/bin/convert ]; then
    /usr/bin/convert -size 1500x1000 -seed 21 plasma: -resize 6000x4000! -quality 90 "$TMP/24mp.jpg"
    /usr/bin/convert -size 1000x750 -seed 22 plasma: -resize 4000x3000! -depth 8 -strip "$TMP/12mp.png"
    FILES="$FILES $TMP/24mp.jpg $TMP/12mp.png"
fi

/usr/bin/python3 - "$RUNS" "$(realpath "$PROBE")" $FILES <<'EOF'
import math, os, statistics, subprocess, sys, time

runs = int(sys.argv[1])
probe = sys.argv[2]
files = sys.argv[3:]
# (label, command of one file, command of all files or None); the first is
# the one the ratios are taken against.
tools = [
    ("vtlqro-probe --json", lambda f: [probe, "--json"] + f, True),
    ("vtlqro-probe --json --picture", lambda f: [probe, "--json", "--picture"] + f, True),
    ("mediainfo", lambda f: ["/usr/bin/mediainfo"] + f, True),
    ("ffprobe -show_format -show_streams",
     lambda f: ["/usr/bin/ffprobe", "-v", "quiet", "-show_format", "-show_streams"] + f, False),
]
# Ratios printed: (theirs, ours) by index into tools.
pairs = [(2, 0), (2, 1), (3, 0)]


def one(cmd):
    """Seconds of one run and the bytes it read."""
    start = time.monotonic()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.waitid(os.P_PID, p.pid, os.WEXITED | os.WNOWAIT)
    elapsed = time.monotonic() - start
    rchar = 0
    with open(f"/proc/{p.pid}/io") as io:
        for line in io:
            if line.startswith("rchar:"):
                rchar = int(line.split()[1])
    p.wait()
    return elapsed, rchar


def medians(cmds):
    """For each command: milliseconds, the median of the runs after one that
    warms the page cache, and the bytes read. The commands take turns."""
    for cmd in cmds:
        one(cmd)
    times = [[] for _ in cmds]
    read = [0] * len(cmds)
    for _ in range(runs):
        for i, cmd in enumerate(cmds):
            t, read[i] = one(cmd)
            times[i].append(t)
    return [(1000 * statistics.median(ts), r) for ts, r in zip(times, read)]


def label(p):
    return f"{tools[p[0]][0].split()[0]}/{'picture' if p[1] == 1 else 'plain'}"


logs = {p: [] for p in pairs}
print("One process per file: median wall time and bytes read; ratios theirs / ours.")
print(f"{'file':28} {'bytes':>9} " + " ".join(f"{n[:22]:>22}" for n, _, _ in tools) + "   " +
      " ".join(f"{label(p):>17}" for p in pairs))
for f in files:
    row = medians([make([f]) for _, make, _ in tools])
    for p in pairs:
        logs[p].append((math.log(row[p[0]][0] / row[p[1]][0]), os.path.basename(f)))
    cells = " ".join(f"{ms:8.2f} ms {read:9d} B" for ms, read in row)
    ratios = " ".join(f"{row[p[0]][0] / row[p[1]][0]:17.2f}" for p in pairs)
    print(f"{os.path.basename(f)[:28]:28} {os.path.getsize(f):9d} {cells}   {ratios}")
print()
for p in pairs:
    values = logs[p]
    if values:
        low = min(values)
        print(f"{tools[p[0]][0]} / {tools[p[1]][0]}: time ratio {math.exp(sum(v for v, _ in values) / len(values)):.2f}"
              f" (geometric mean of {len(values)} files), smallest {math.exp(low[0]):.2f} ({low[1]})")
print()
print(f"Batch: all {len(files)} files in one process per tool, median of {runs} runs.")
many = [i for i, (_, _, takes_many) in enumerate(tools) if takes_many]
batch = dict(zip(many, medians([tools[i][1](files) for i in many])))
for i in many:
    print(f"  {tools[i][0]:36} {batch[i][0]:9.1f} ms {batch[i][1]:10d} B")
for p in pairs:
    if p[0] in batch and p[1] in batch:
        print(f"  {tools[p[0]][0]} / {tools[p[1]][0]}: time ratio {batch[p[0]][0] / batch[p[1]][0]:.2f}")
print("Ratios are theirs / ours: above 1 means vtlqro-probe is faster.")
EOF
