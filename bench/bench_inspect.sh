#!/bin/sh
# Whole-process inspection of the video fixtures: "vtlqro-probe --json F"
# beside "mediainfo F" and "ffprobe -show_format -show_streams F", the same
# files in one run. For each file and tool: the mean wall time of RUNS runs
# and the bytes the process read (rchar of /proc/PID/io, taken before it is
# reaped), then the ratios theirs / ours and their geometric means. Not a
# test.
#
#   bench/bench_inspect.sh [BUILD_DIR] [RUNS]      (default: build 20)
#
# Later video folders join by adding their files to FILES below.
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

FILES=$(ls "$ROOT"/tests/data/video/avi/*.avi "$ROOT"/tests/data/video/quicktime/*.mov \
    "$ROOT"/tests/data/video/real/*.rm "$ROOT"/tests/data/video/h264/*.264 \
    "$ROOT"/tests/data/video/mpeg/*.vob "$ROOT"/tests/data/video/mpeg/*.mpg "$ROOT"/tests/data/video/mpeg/*.m?v \
    "$ROOT"/tests/data/video/asf/*.wmv "$ROOT"/tests/data/video/asf/*.asf "$ROOT"/tests/data/video/asf/*.wma \
    "$ROOT"/tests/data/video/asf/*.dvr-ms \
    "$ROOT"/tests/data/video/mp4/*.mp4 "$ROOT"/tests/data/video/mp4/*.3gp "$ROOT"/tests/data/video/mp4/*.m4v)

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
    FILES="$FILES $TMP/large-ts.mpg $TMP/long-600s.mp4"
fi

# A larger ASF file made here: a minute of 640x480 WMV2 at 1 Mbit/s with
# WMA 2, and the simple index ffmpeg writes after the data.
if [ -x /usr/bin/ffmpeg ]; then
    /usr/bin/ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=640x480:rate=25 \
        -f lavfi -i sine=frequency=440:sample_rate=44100 -t 60 -c:v wmv2 -b:v 1000k \
        -c:a wmav2 -b:a 128k -f asf "$TMP/large-wmv2.wmv"
    FILES="$FILES $TMP/large-wmv2.wmv"
fi

/usr/bin/python3 - "$RUNS" "$(realpath "$PROBE")" $FILES <<'EOF'
import math, os, subprocess, sys, time

runs = int(sys.argv[1])
probe = sys.argv[2]
files = sys.argv[3:]
tools = [
    ("vtlqro-probe --json", lambda f: [probe, "--json", f]),
    ("mediainfo", lambda f: ["/usr/bin/mediainfo", f]),
    ("ffprobe -show_format -show_streams", lambda f: ["/usr/bin/ffprobe", "-v", "quiet", "-show_format", "-show_streams", f]),
]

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

logs = {name: [] for name, _ in tools[1:]}
print(f"{'file':32} {'bytes':>8} " + " ".join(f"{n.split()[0]:>22}" for n, _ in tools) + "   time ratios")
for f in files:
    row, ours = [], None
    for name, make in tools:
        cmd = make(f)
        one(cmd)  # warm the page cache
        total, read = 0.0, 0
        for _ in range(runs):
            t, read = one(cmd)
            total += t
        ms = 1000 * total / runs
        row.append((ms, read))
        if ours is None:
            ours = ms
        else:
            logs[name].append(math.log(ms / ours))
    cells = " ".join(f"{ms:8.2f} ms {read:9d} B" for ms, read in row)
    ratios = " ".join(f"{row[i][0] / row[0][0]:5.2f}" for i in range(1, len(row)))
    print(f"{os.path.basename(f):32} {os.path.getsize(f):8d} {cells}   {ratios}")
print()
for name, values in logs.items():
    if values:
        print(f"{name} / vtlqro-probe --json: time ratio {math.exp(sum(values) / len(values)):.2f} (geometric mean of {len(values)} files)")
print("Ratios are theirs / ours: above 1 means vtlqro-probe is faster.")
EOF
