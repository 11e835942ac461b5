#!/usr/bin/env python3
"""Writes rvlc.m4v: an MPEG-4 visual stream with data partitioning and the
reversible VLC (no tool here writes one). The code tables are read from the
decoder's own table sources, so that ffmpeg's decode of the result (the
reference picture, made by make.sh) proves them: every code word of both
RVLC tables and escape codes appear in the texture partitions.

    gen_rvlc.py OUT.m4v [damaged]
"""
import os
import random
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..')
SRC = os.path.join(ROOT, 'src', 'mpeg4', 'decoder')


def read_codes(path, name):
    text = open(os.path.join(SRC, path)).read()
    body = text[text.index(name):]
    body = body[:body.index('};')]
    return {int(v): c for v, c in re.findall(r'\{(\d+), "([01]+)"\}', body)}


def read_events(name):
    text = open(os.path.join(SRC, 'rvlc_tables.cpp')).read()
    body = text[text.index(name):]
    body = body[body.index('{') + 1:body.index('};')]
    return [tuple(map(int, t)) for t in re.findall(r'\{(\d+), (\d+), (\d+)\}', body)]


MCBPC_I = read_codes('vlc_tables.cpp', 'kMcbpcIntraCodes[]')
MCBPC_P = read_codes('vlc_tables.cpp', 'kMcbpcInterCodes[]')
CBPY = read_codes('vlc_tables.cpp', 'kCbpyCodes[]')
MOTION = read_codes('vlc_tables.cpp', 'kMotionCodes[]')
DC_LUMA = read_codes('vlc_tables.cpp', 'kDcSizeLumaCodes[]')
DC_CHROMA = read_codes('vlc_tables.cpp', 'kDcSizeChromaCodes[]')
RVLC = read_codes('rvlc_tables.cpp', 'kRvlcCodeStrings[]')
EVENTS = {True: read_events('kRvlcIntraEvents'), False: read_events('kRvlcInterEvents')}


class Bits:
    def __init__(self):
        self.b = []

    def put(self, value, n):
        for i in range(n - 1, -1, -1):
            self.b.append((value >> i) & 1)

    def code(self, text):
        self.b.extend(1 if c == '1' else 0 for c in text)

    def stuffing(self):
        # next_start_code / next_resync_marker: a 0, then ones to the boundary.
        self.b.append(0)
        while len(self.b) % 8:
            self.b.append(1)

    def start_code(self, value):
        self.put(1, 24)
        self.put(value, 8)

    def data(self):
        return bytes(int(''.join(map(str, self.b[i:i + 8])), 2) for i in range(0, len(self.b), 8))


WIDTH, HEIGHT = 96, 64
MB_W, MB_H = WIDTH // 16, HEIGHT // 16
MB_COUNT = MB_W * MB_H
MB_BITS = (MB_COUNT - 1).bit_length()
RESOLUTION = 25
QUANT = 6


def dc_code(diff, luma):
    size = abs(diff).bit_length()
    text = (DC_LUMA if luma else DC_CHROMA)[size]
    if size:
        text += format(diff if diff > 0 else diff + (1 << size) - 1, '0%db' % size)
        if size > 8:
            text += '1'
    return text


def motion_code(value):
    if value == 0:
        return MOTION[0]
    return MOTION[abs(value)] + ('1' if value < 0 else '0')


class Coder:
    """Picks coefficient events so that every code word is used."""

    def __init__(self, rng):
        self.rng = rng
        self.queue = {True: [], False: []}

    def next_code(self, intra, last, room):
        q = self.queue[intra]
        for _ in range(2):
            for i, v in enumerate(q):
                e = EVENTS[intra][v]
                if e[0] == last and e[1] + 1 <= room:
                    return q.pop(i)
            refill = [v for v in range(len(EVENTS[intra]))]
            self.rng.shuffle(refill)
            q.extend(refill)
        return None

    def block(self, bits, intra, first):
        room = 64 - first
        count = self.rng.randint(1, 5)
        for k in range(count):
            last = 1 if k == count - 1 else 0
            if self.rng.random() < 0.08 or room < 2:
                run = self.rng.randint(0, max(0, min(room - 1, 6)))
                level = self.rng.randint(1, 40)
                sign = self.rng.random() < 0.5
                bits.code('0000' + '1' + str(last) + format(run, '06b') + '1' + format(level, '011b') + '1' +
                          '0000' + ('1' if sign else '0'))
                room -= run + 1
                if last:
                    return
                continue
            v = self.next_code(intra, last, room)
            if v is None:
                v = self.next_code(intra, 1, room)
                last = 1
            e = EVENTS[intra][v]
            bits.code(RVLC[v] + ('1' if self.rng.random() < 0.5 else '0'))
            room -= e[1] + 1
            if last:
                return


def headers(bits):
    bits.start_code(0xB0)
    bits.put(0x03, 8)
    bits.start_code(0xB5)
    bits.put(0, 1)
    bits.put(1, 4)
    bits.put(0, 1)
    bits.stuffing()
    bits.start_code(0x00)
    bits.start_code(0x20)
    bits.put(0, 1)
    bits.put(1, 8)
    bits.put(0, 1)
    bits.put(1, 4)
    bits.put(0, 1)
    bits.put(0, 2)
    bits.put(1, 1)
    bits.put(RESOLUTION, 16)
    bits.put(1, 1)
    bits.put(0, 1)
    bits.put(1, 1)
    bits.put(WIDTH, 13)
    bits.put(1, 1)
    bits.put(HEIGHT, 13)
    bits.put(1, 1)
    bits.put(0, 1)  # interlaced
    bits.put(1, 1)  # obmc_disable
    bits.put(0, 1)  # sprite_enable
    bits.put(0, 1)  # not_8_bit
    bits.put(0, 1)  # quant_type
    bits.put(1, 1)  # complexity_estimation_disable
    bits.put(0, 1)  # resync_marker_disable
    bits.put(1, 1)  # data_partitioned
    bits.put(1, 1)  # reversible_vlc
    bits.put(0, 1)  # scalability
    bits.stuffing()


def time_bits():
    n = 1
    while (1 << n) < RESOLUTION:
        n += 1
    return n


def vop_header(bits, coding_type, increment, rounding=0):
    bits.start_code(0xB6)
    bits.put(coding_type, 2)
    bits.put(0, 1)
    bits.put(1, 1)
    bits.put(increment, time_bits())
    bits.put(1, 1)
    bits.put(1, 1)
    if coding_type == 1:
        bits.put(rounding, 1)
    bits.put(0, 3)  # intra_dc_vlc_thr 0: the DC has its own VLC
    bits.put(QUANT, 5)
    if coding_type == 1:
        bits.put(1, 3)  # vop_fcode_forward


def packet_header(bits, coding_type, first_mb):
    bits.stuffing()
    bits.put(1, 17)  # resync marker (fcode 1)
    bits.put(first_mb, MB_BITS)
    bits.put(QUANT, 5)
    bits.put(0, 1)  # no header extension


def i_packet(bits, rng, coder, mbs):
    plan = []
    for _ in mbs:
        cbpc = rng.randint(0, 3)
        cbpy = rng.randint(0, 15)
        dquant = rng.random() < 0.2
        plan.append((cbpc, cbpy, dquant))
    for cbpc, cbpy, dquant in plan:
        bits.code(MCBPC_I[(4 if dquant else 0) + cbpc])
        if dquant:
            bits.put(rng.choice([0, 2]), 2)
        for b in range(6):
            bits.code(dc_code(rng.randint(-6, 6), b < 4))
    bits.code('1101011000000000001')  # dc_marker
    for cbpc, cbpy, dquant in plan:
        bits.put(1 if rng.random() < 0.5 else 0, 1)  # ac_pred_flag
        bits.code(CBPY[cbpy])
    for cbpc, cbpy, dquant in plan:
        cbp = (cbpy << 2) | cbpc
        for b in range(6):
            if cbp & (1 << (5 - b)):
                coder.block(bits, True, 1)


def p_packet(bits, rng, coder, mbs):
    plan = []
    for _ in mbs:
        r = rng.random()
        if r < 0.15:
            plan.append(None)
            continue
        kind = 'intra' if r < 0.3 else ('4v' if r < 0.5 else ('q' if r < 0.6 else 'inter'))
        plan.append((kind, rng.randint(0, 3), rng.randint(0, 15)))
    for p in plan:
        if p is None:
            bits.put(1, 1)
            continue
        kind, cbpc, cbpy = p
        bits.put(0, 1)
        base = {'inter': 0, 'q': 4, '4v': 8, 'intra': 12}[kind]
        bits.code(MCBPC_P[base + cbpc])
        if kind != 'intra':
            for _ in range(4 if kind == '4v' else 1):
                bits.code(motion_code(rng.randint(-3, 3)))
                bits.code(motion_code(rng.randint(-3, 3)))
    bits.code('11111000000000001')  # motion_marker
    for p in plan:
        if p is None:
            continue
        kind, cbpc, cbpy = p
        if kind == 'intra':
            bits.put(1 if rng.random() < 0.5 else 0, 1)
            bits.code(CBPY[cbpy])
        else:
            bits.code(CBPY[cbpy ^ 15])
        if kind == 'q':
            bits.put(rng.choice([0, 2]), 2)
        if kind == 'intra':
            for b in range(6):
                bits.code(dc_code(rng.randint(-6, 6), b < 4))
    for p in plan:
        if p is None:
            continue
        kind, cbpc, cbpy = p
        cbp = (cbpy << 2) | cbpc
        for b in range(6):
            if cbp & (1 << (5 - b)):
                coder.block(bits, kind == 'intra', 1 if kind == 'intra' else 0)


def main():
    out = sys.argv[1]
    rng = random.Random(19)
    coder = Coder(rng)
    bits = Bits()
    headers(bits)
    packets = [range(0, 8), range(8, 17), range(17, MB_COUNT)]
    for n in range(4):
        coding_type = 0 if n == 0 else 1
        vop_header(bits, coding_type, n, rounding=n & 1)
        for k, mbs in enumerate(packets):
            if k:
                packet_header(bits, coding_type, mbs[0])
            (i_packet if coding_type == 0 else p_packet)(bits, rng, coder, mbs)
        bits.stuffing()
    data = bits.data()
    open(out, 'wb').write(data)


if __name__ == '__main__':
    main()
