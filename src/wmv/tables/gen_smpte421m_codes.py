#!/usr/bin/env python3
"""Writes src/wmv/tables/smpte421m_codes.h from the tables in smpte421m/.

Each table file becomes one code list in the decoder's symbol order:
  DC differential   magnitude v is symbol v, the escape row symbol 119;
  MV differential   MVDATA index i is symbol i;
  AC coding sets    index i is symbol i, the escape row last; with the
                    number of levels per run of the non-final and the final
                    events, from which the decoder derives each symbol's
                    run and level;
  TTBLK, TTMB       by meaning: 0 8x8, 1 8x4 Bottom, 2 8x4 Top, 3 8x4 Both,
                    4 4x8 Right, 5 4x8 Left, 6 4x8 Both, 7 4x4, and TTMB's
                    Macroblock rows 8 higher than its Block rows;
  SUBBLKPAT         pattern p is symbol p - 1.
Run it again after a change to a table file; the output is committed, and
tests/wmv/table_files_test.cpp proves it equal to the files in every build.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "smpte421m")
OUT = os.path.join(HERE, "smpte421m_codes.h")

# Tables whose list is written empty: a decode against ffmpeg traced a
# difference to one of their entries (file name: what docs/wmv.md records).
# The entries themselves are never changed.
REFUTED = {}

TRANSFORM_SYMBOL = {
    ("8x8", "NA"): 0, ("8x4", "Bottom"): 1, ("8x4", "Top"): 2, ("8x4", "Both"): 3,
    ("4x8", "Right"): 4, ("4x8", "Left"): 5, ("4x8", "Both"): 6, ("4x4", "NA"): 7,
}


def fail(path, message):
    sys.exit("%s: %s" % (os.path.basename(path), message))


def read(name):
    """The title (first comment without "SMPTE 421M: ") and the rows as dicts."""
    path = os.path.join(DATA, name)
    title = None
    columns = None
    rows = []
    for line in open(path, encoding="utf-8").read().splitlines():
        if line.startswith("#"):
            if title is None:
                title = line[1:].strip()
                if not title.startswith("SMPTE 421M: "):
                    fail(path, "the first comment names the standard's table")
                title = title[len("SMPTE 421M: "):]
                # A note on the decoder's numbering follows some titles.
                title = title.split(" (run-level set")[0]
            continue
        if not line:
            continue
        fields = line.split("\t")
        if columns is None:
            columns = fields
            continue
        if len(fields) != len(columns):
            fail(path, "row %r has %d fields" % (line, len(fields)))
        rows.append(dict(zip(columns, fields)))
    for r in rows:
        if not r["code"] or set(r["code"]) - {"0", "1"} or len(r["code"]) > 26:
            fail(path, "bad code %r" % r["code"])
    return path, title, rows


def by_value(name, key, first, count, escape):
    path, title, rows = read(name)
    codes = [None] * count
    for r in rows:
        v = r[key]
        s = count - 1 if escape and v == "escape" else int(v) - first
        if not 0 <= s < count or codes[s] is not None or (escape and v != "escape" and s == count - 1):
            fail(path, "value %r out of place" % v)
        codes[s] = r["code"]
    if None in codes:
        fail(path, "symbol %d has no row" % codes.index(None))
    return title, codes


def transform_types(name, macroblock_rows):
    path, title, rows = read(name)
    count = 16 if macroblock_rows else 8
    codes = [None] * count
    for r in rows:
        s = TRANSFORM_SYMBOL.get((r["transform"], r["subblock_pattern"]))
        if s is None:
            fail(path, "unknown transform %r %r" % (r["transform"], r["subblock_pattern"]))
        if macroblock_rows:
            level = r["signal_level"]
            if level not in ("Block", "Macroblock"):
                fail(path, "unknown signal level %r" % level)
            s += 8 if level == "Macroblock" else 0
        if codes[s] is not None:
            fail(path, "symbol %d twice" % s)
        codes[s] = r["code"]
    if None in codes:
        fail(path, "symbol %d has no row" % codes.index(None))
    return title, codes


def ac_set(name):
    """Codes in index order, and the levels per run of both parts."""
    path, title, rows = read(name)
    codes = []
    parts = ([], [])
    for i, r in enumerate(rows):
        if int(r["index"]) != i:
            fail(path, "index %s out of order" % r["index"])
        codes.append(r["code"])
        if r["last"] == "escape":
            if i != len(rows) - 1:
                fail(path, "the escape is not the last row")
            continue
        last, run, level = int(r["last"]), int(r["run"]), int(r["level"])
        counts = parts[last]
        if last == 0 and parts[1]:
            fail(path, "a non-final event after the final ones")
        # Runs ascend; each run's levels are 1, 2, 3, ... in order.
        if run == len(counts):
            counts.append(0)
        if run != len(counts) - 1 or level != counts[run] + 1:
            fail(path, "row %d (run %d level %d) out of order" % (i, run, level))
        counts[run] += 1
    if rows[-1]["last"] != "escape":
        fail(path, "no escape row")
    return title, codes, parts[0], parts[1]


def code_list(name, title, codes, note, file):
    lines = ["// SMPTE 421M, \"%s\"%s." % (title, note)]
    if file in REFUTED:
        lines += ["// Emptied: refuted, see docs/wmv.md (%s)." % REFUTED[file],
                  "inline constexpr std::uint32_t %s[] = {0};" % name]
        return lines
    lines += ["inline constexpr std::uint32_t %s[] = {" % name,
              "    %d," % len(codes)]
    row = "   "
    for c in codes:
        item = ' B("%s"),' % c
        if len(row) + len(item) > 116:
            lines.append(row)
            row = "   "
        row += item
    lines.append(row)
    lines.append("};")
    return lines


def counts_array(name, counts):
    return ["inline constexpr std::uint8_t %s[] = {%s};" % (name, ", ".join(str(c) for c in counts))]


def main():
    out = [
        "// Generated by src/wmv/tables/gen_smpte421m_codes.py from the tables in",
        "// src/wmv/tables/smpte421m/ (see its README); do not edit.",
        "//",
        "// The code tables of SMPTE 421M (VC-1) in the decoder's symbol order, each",
        "// a code list of wmv_vlc.h: the count word, then each symbol's code",
        "// (code_lists.h's B() takes the bits first bit first).",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        '#include "wmv/tables/code_lists.h"',
        "",
    ]
    slots = {}

    dc = [("LowMotionLuma", "dc-low-motion-luma.tsv"), ("LowMotionChroma", "dc-low-motion-chroma.tsv"),
          ("HighMotionLuma", "dc-high-motion-luma.tsv"), ("HighMotionChroma", "dc-high-motion-chroma.tsv")]
    for stem, f in dc:
        title, codes = by_value(f, "value", 0, 120, True)
        out += code_list("kWmvDc%sCodes" % stem, title, codes, "; magnitude v is symbol v, the escape 119", f)
        out.append("")
    slots["kWmvDcCodes"] = ["kWmvDc%sCodes" % s for s, _ in dc]

    for k in range(4):
        title, codes = by_value("mvdiff-%d.tsv" % k, "index", 0, 73, False)
        out += code_list("kWmvMvDiffTable%dCodes" % k, title, codes, "; the MVDATA index is the symbol",
                         "mvdiff-%d.tsv" % k)
        out.append("")
    slots["kWmvMvDiffCodes"] = ["kWmvMvDiffTable%dCodes" % k for k in range(4)]

    # Run-level sets 0 to 7 of the decoder.
    sets = [("HighMotionInter", "ac-high-motion-inter.tsv"), ("HighMotionIntra", "ac-high-motion-intra.tsv"),
            ("LowMotionInter", "ac-low-motion-inter.tsv"), ("LowMotionIntra", "ac-low-motion-intra.tsv"),
            ("MidRateInter", "ac-mid-rate-inter.tsv"), ("MidRateIntra", "ac-mid-rate-intra.tsv"),
            ("HighRateIntra", "ac-high-rate-intra.tsv"), ("HighRateInter", "ac-high-rate-inter.tsv")]
    for k, (stem, f) in enumerate(sets):
        title, codes, nonfinal, final = ac_set(f)
        out += code_list("kWmvRl%sCodes" % stem, title, codes,
                         " (run-level set %d): the standard's index is the symbol, the escape last" % k, f)
        out += counts_array("kWmvRl%sLevelsPerRun" % stem, nonfinal)
        out += counts_array("kWmvRl%sLevelsPerRunFinal" % stem, final)
        out.append("")
    slots["kWmvRlCodes"] = ["kWmvRl%sCodes" % s for s, _ in sets]

    rates = [("HighRate", "high-rate"), ("MediumRate", "medium-rate"), ("LowRate", "low-rate")]
    for stem, f in rates:
        title, codes = transform_types("ttblk-%s.tsv" % f, False)
        out += code_list("kWmvTtblk%sCodes" % stem, title, codes, "; symbols by meaning", "ttblk-%s.tsv" % f)
        out.append("")
    for stem, f in rates:
        title, codes = transform_types("ttmb-%s.tsv" % f, True)
        out += code_list("kWmvTtmb%sCodes" % stem, title, codes, "; symbols by meaning, Macroblock rows from 8",
                         "ttmb-%s.tsv" % f)
        out.append("")
    for stem, f in rates:
        title, codes = by_value("subblkpat-%s.tsv" % f, "pattern", 1, 15, False)
        out += code_list("kWmvSubblkpat%sCodes" % stem, title, codes, "; pattern p is symbol p - 1",
                         "subblkpat-%s.tsv" % f)
        out.append("")
    # TTMB and TTBLK slot 0 is the High Rate table; the sub-block pattern
    # slots run the other way.
    slots["kWmvTtblkCodes"] = ["kWmvTtblk%sCodes" % s for s, _ in rates]
    slots["kWmvTtmbCodes"] = ["kWmvTtmb%sCodes" % s for s, _ in rates]
    slots["kWmvSubblkpatCodes"] = ["kWmvSubblkpat%sCodes" % s for s, _ in reversed(rates)]

    out.append("// The lists by the decoder's slot numbers.")
    for name, lists in slots.items():
        out.append("inline constexpr const std::uint32_t* %s[%d] = {" % (name, len(lists)))
        for i in range(0, len(lists), 4):
            out.append("    %s," % ", ".join(lists[i:i + 4]))
        out.append("};")
    with open(OUT, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
