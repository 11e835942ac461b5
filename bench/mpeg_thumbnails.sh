#!/bin/sh
# MPEG thumbnails through the public road, on a program stream (VOB), a
# transport stream and two seconds of a PAL DVD (ffmpeg -target pal-dvd:
# 720x576 MPEG-2, AC-3 5.1), all made here and not kept:
# "vtlqro-probe --thumb OUT.png --size 160x120 --time T F" against
# "ffmpegthumbnailer -s 160 -t T" and "ffmpeg -ss T -i F -frames:v 1 -s
# 160x120", wall time and peak resident memory of the best of RUNS runs,
# the three taking turns.
# Ratios are theirs / ours: above 1 means vtlqro-probe is faster or smaller.
# Inspection of the same kind of files is in bench/bench_inspect.sh. Not a
# test.
#
#   bench/mpeg_thumbnails.sh [BUILD_DIR] [RUNS] [SECONDS]   (default: build 5 120)
set -eu
BUILD=${1:-build}
RUNS=${2:-5}
SECONDS_LONG=${3:-120}
PROBE="$BUILD/tools/vtlqro-probe"
REGSVR="$BUILD/tools/vtlqro-regsvr"
MODULE="$BUILD/src/libvtlqro.so"
for f in "$PROBE" "$REGSVR" "$MODULE"; do
    [ -e "$f" ] || { echo "mpeg_thumbnails.sh: missing $f (build vtlqro, vtlqro-probe and vtlqro-regsvr)" >&2; exit 1; }
done
for tool in /usr/bin/ffmpeg /usr/bin/ffmpegthumbnailer /usr/bin/python3; do
    [ -x "$tool" ] || { echo "mpeg_thumbnails.sh: missing $tool" >&2; exit 1; }
done
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT INT TERM

# The module registered in a private store, so the user's is left alone.
export VTLQRO_REGISTRY="$TMP/registry.reg"
"$REGSVR" "$(realpath "$MODULE")" > /dev/null

FF="/usr/bin/ffmpeg -nostdin -v error -y"
VIDEO="-f lavfi -i testsrc2=size=720x576:rate=25"
AUDIO="-f lavfi -i sine=frequency=440:sample_rate=48000"
ENC="-c:v mpeg2video -b:v 6M -maxrate 9M -bufsize 1835k -g 12 -bf 2 -aspect 4:3"
# shellcheck disable=SC2086
$FF $VIDEO $AUDIO -t "$SECONDS_LONG" $ENC -c:a ac3 -b:a 192k -ac 2 -f vob "$TMP/long.vob"
# shellcheck disable=SC2086
$FF $VIDEO $AUDIO -t "$SECONDS_LONG" $ENC -c:a mp2 -b:a 192k -ac 2 -f mpegts "$TMP/long.mpg"
# shellcheck disable=SC2086
$FF $VIDEO $AUDIO -t 2 -ac 6 -target pal-dvd "$TMP/pal-dvd.vob"

/usr/bin/python3 - "$RUNS" "$(realpath "$PROBE")" "$TMP" "$SECONDS_LONG" <<'EOF'
import os, subprocess, sys, time

runs, probe, tmp, seconds = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
# File, its length and the thumbnail time, in seconds.
files = [("long.vob", seconds, seconds // 3), ("long.mpg", seconds, seconds // 3), ("pal-dvd.vob", 2, 1)]


def one(cmd):
    """Wall seconds and peak resident KiB of one run, or None on failure."""
    start = time.monotonic()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    elapsed = time.monotonic() - start
    p.returncode = os.waitstatus_to_exitcode(status)
    return None if p.returncode else (elapsed, usage.ru_maxrss)


def best(cmds):
    """For each command: the fastest of its runs and the largest peak, the
    commands run in turn so that a change of the machine's load reaches all
    of them alike."""
    results = [[] for _ in cmds]
    for _ in range(runs):
        for i, cmd in enumerate(cmds):
            results[i].append(one(cmd))
    return [None if any(r is None for r in rs) else (min(r[0] for r in rs), max(r[1] for r in rs))
            for rs in results]


def report(rows, measure):
    """One line per tool; ratios against the first (ours)."""
    ours = None
    measured = measure([cmd for _, cmd in rows])
    for i, (label, cmd) in enumerate(rows):
        r = measured[i]
        if r is None:
            print(f"  {label:36} failed")
            continue
        line = f"  {label:36} {r[0] * 1000:9.1f} ms {r[1]:8d} KiB"
        if i == 0:
            ours = r
        elif ours:
            line += f"   time ratio {r[0] / ours[0]:5.2f}   memory ratio {r[1] / ours[1]:5.2f}"
        print(line)


for name, length, at in files:
    f = os.path.join(tmp, name)
    print(f"{name}: {os.path.getsize(f)} bytes, {length} s, thumbnail at {at} s")
    thumbs = [
        ("vtlqro-probe --thumb", [probe, "--thumb", f"{tmp}/ours.png", "--size", "160x120", "--time", str(at), f]),
        ("ffmpegthumbnailer -s 160", ["/usr/bin/ffmpegthumbnailer", "-i", f, "-o", f"{tmp}/ft.png", "-s", "160",
                                       "-t", time.strftime("%H:%M:%S", time.gmtime(at))]),
        ("ffmpeg -ss T -frames:v 1", ["/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-ss", str(at), "-i", f,
                                      "-frames:v", "1", "-s", "160x120", f"{tmp}/ff.png"]),
    ]
    report(thumbs, best)
print("Ratios are theirs / ours: above 1 means vtlqro-probe is faster or smaller.")
EOF
