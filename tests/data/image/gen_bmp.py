#!/usr/bin/python3
# Writes the BMP variants ImageMagick does not write: 16-bit 5-5-5 and
# 5-6-5 (plain and with bit-field masks), a 56-byte header, 32-bit plain,
# RLE4 with encoded and absolute runs, and an OS/2 bitmap-array prefix.
import struct
import sys

W, H = 21, 13


def rgb(x, y):
    return ((x * 12) & 255, (y * 19 + x * 3) & 255, (x * y * 7 + 40) & 255)


def file_header(total, offbits, magic=b"BM"):
    return magic + struct.pack("<IHHI", total, 0, 0, offbits)


def info40(w, h, bits, comp, image_size, used=0):
    return struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, comp, image_size, 2835, 2835, used, 0)


def pad(row):
    return row + b"\0" * ((-len(row)) % 4)


def rows16(kind):
    out = b""
    for y in range(H - 1, -1, -1):
        row = b""
        for x in range(W):
            r, g, b = rgb(x, y)
            if kind == 565:
                v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
            else:
                v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)
            row += struct.pack("<H", v)
        out += pad(row)
    return out


def write(name, data):
    with open(name, "wb") as f:
        f.write(data)


def bmp16_plain():
    px = rows16(555)
    write("bmp/b16_555.bmp", file_header(54 + len(px), 54) + info40(W, H, 16, 0, len(px)) + px)


def bmp16_fields(kind, name):
    masks = (0xF800, 0x07E0, 0x001F) if kind == 565 else (0x7C00, 0x03E0, 0x001F)
    px = rows16(kind)
    extra = struct.pack("<III", *masks)
    off = 54 + len(extra)
    write(name, file_header(off + len(px), off) + info40(W, H, 16, 3, len(px)) + extra + px)


def bmp56():
    # A 56-byte header (masks inside the header, alpha mask last).
    px = rows16(565)
    head = struct.pack("<IiiHHIIiiII", 56, W, H, 1, 16, 3, len(px), 2835, 2835, 0, 0)
    head += struct.pack("<IIII", 0xF800, 0x07E0, 0x001F, 0)
    off = 14 + len(head)
    write("bmp/b56.bmp", file_header(off + len(px), off) + head + px)


def bmp32():
    out = b""
    for y in range(H - 1, -1, -1):
        for x in range(W):
            r, g, b = rgb(x, y)
            out += bytes((b, g, r, 0))
    write("bmp/b32.bmp", file_header(54 + len(out), 54) + info40(W, H, 32, 0, len(out)) + out)


def palette16():
    pal = b""
    for i in range(16):
        pal += bytes(((i * 16) & 255, (255 - i * 13) & 255, (i * 40) & 255, 0))
    return pal


def idx4(x, y):
    return (x // 3 + y) % 16


def bmp_rle4():
    # Each row: an encoded run of 5 (two alternating nibbles), an absolute
    # run of 7 (odd count, padded), then encoded runs to the end of the row.
    data = b""
    for y in range(H - 1, -1, -1):
        row = [idx4(x, y) for x in range(W)]
        # make pixels 0..4 alternate the same two values for the encoded run
        a, b = row[0], row[1]
        for x in range(5):
            row[x] = a if x % 2 == 0 else b
        rle = bytes((5, (a << 4) | b))
        absr = row[5:12]
        packed = b""
        for i in range(0, 7, 2):
            hi = absr[i]
            lo = absr[i + 1] if i + 1 < 7 else 0
            packed += bytes(((hi << 4) | lo,))
        rle += bytes((0, 7)) + packed
        if len(packed) % 2:
            rle += b"\0"
        x = 12
        while x < W:
            n = min(3, W - x)
            v = row[x]
            rle += bytes((n, (v << 4) | v))
            for k in range(n):
                row[x + k] = v
            x += n
        rle += b"\0\0"
        data += rle
    data += b"\0\1"
    pal = palette16()
    off = 54 + len(pal)
    write("bmp/b4rle.bmp", file_header(off + len(data), off) + info40(W, H, 4, 2, len(data), 16) + pal + data)


def os2_array():
    # A bitmap array ("BA") header chaining to an OS/2 24-bit bitmap.
    px = b""
    for y in range(H - 1, -1, -1):
        row = b""
        for x in range(W):
            r, g, b = rgb(x, y)
            row += bytes((b, g, r))
        px += pad(row)
    core = struct.pack("<IHHHH", 12, W, H, 1, 24)
    inner = file_header(14 + 12 + len(px), 14 + 14 + 12, b"BM") + core + px
    ba = b"BA" + struct.pack("<IHHI", 14 + len(inner), 0, 0, 0)
    write("bmp/os2_array.bmp", ba + inner)


bmp16_plain()
bmp16_fields(565, "bmp/b16_565.bmp")
bmp16_fields(555, "bmp/b16_555bf.bmp")
bmp56()
bmp32()
bmp_rle4()
os2_array()
