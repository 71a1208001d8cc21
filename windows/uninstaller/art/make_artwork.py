#!/usr/bin/env python3
"""Draws Scourwell's artwork with the Python standard library only.

busy.gif      the progress dialog's busy animation: 100 x 100 pixels, seven frames (0.2 s
              each, 0.4 s for the last), eight grey bars round a centre whose darkest bar
              steps clockwise, repeating without end.
scourwell.ico the application icon: a printer with a red cross, 16 x 16 and 32 x 32.

Usage: make_artwork.py OUT_DIR         writes both files into OUT_DIR
       make_artwork.py --check DIR      exits 1 when the files in DIR differ from a fresh drawing
"""
import math
import os
import struct
import sys

SIZE = 100
FRAMES = 7
BARS = 8
DELAYS = [20] * (FRAMES - 1) + [40]  # hundredths of a second
SUPERSAMPLE = 4


def segment_distance(px, py, ax, ay, bx, by):
    """Distance from point P to the segment AB."""
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    cx, cy = ax + t * dx, ay + t * dy
    return math.hypot(px - cx, py - cy)


def bar_shade(bar, head):
    """Grey level of a bar: darkest at the head, lighter the further behind it."""
    behind = (head - bar) % BARS
    return 60 + behind * 24


def draw_frame(head):
    """One frame as rows of grey levels (0 black, 255 white)."""
    centre = SIZE / 2
    bars = []
    for bar in range(BARS):
        angle = bar * 2 * math.pi / BARS  # clockwise from twelve o'clock
        sx, sy = math.sin(angle), -math.cos(angle)
        bars.append((centre + 20 * sx, centre + 20 * sy, centre + 40 * sx, centre + 40 * sy,
                     bar_shade(bar, head)))
    rows = []
    step = 1.0 / SUPERSAMPLE
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            total = 0.0
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    px, py = x + (sx + 0.5) * step, y + (sy + 0.5) * step
                    grey = 255
                    for ax, ay, bx, by, shade in bars:
                        if segment_distance(px, py, ax, ay, bx, by) <= 5.0:
                            grey = shade
                            break
                    total += grey
            row.append(int(round(total / (SUPERSAMPLE * SUPERSAMPLE))))
        rows.append(row)
    return rows


def lzw_encode(indices, min_code_size=8):
    """GIF LZW compression of a list of palette indices; returns the code stream bytes."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    out = bytearray()
    bit_buffer, bit_count = 0, 0
    code_size = min_code_size + 1

    def emit(code):
        nonlocal bit_buffer, bit_count
        bit_buffer |= code << bit_count
        bit_count += code_size
        while bit_count >= 8:
            out.append(bit_buffer & 0xFF)
            bit_buffer >>= 8
            bit_count -= 8

    def reset():
        return {bytes([i]): i for i in range(clear)}

    table = reset()
    next_code = end + 1
    emit(clear)
    prefix = b""
    for index in indices:
        candidate = prefix + bytes([index])
        if candidate in table:
            prefix = candidate
            continue
        emit(table[prefix])
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << code_size) and code_size < 12:
                code_size += 1
        else:
            emit(clear)
            table = reset()
            next_code = end + 1
            code_size = min_code_size + 1
        prefix = bytes([index])
    if prefix:
        emit(table[prefix])
    emit(end)
    if bit_count:
        out.append(bit_buffer & 0xFF)
    return bytes(out)


def sub_blocks(data):
    """Splits data into GIF sub-blocks of at most 255 bytes, ending with an empty one."""
    out = bytearray()
    for at in range(0, len(data), 255):
        chunk = data[at:at + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def make_gif():
    """The busy animation as GIF89a bytes with a 256-level grey palette."""
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", SIZE, SIZE, 0xF7, 255, 0)  # global table of 256 colours
    for level in range(256):
        out += bytes([level, level, level])
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01" + struct.pack("<H", 0) + b"\x00"  # loop forever
    for frame in range(FRAMES):
        rows = draw_frame(frame)
        out += b"\x21\xF9\x04" + bytes([0x04]) + struct.pack("<H", DELAYS[frame]) + b"\x00\x00"
        out += b"\x2C" + struct.pack("<HHHHB", 0, 0, SIZE, SIZE, 0)
        out.append(8)
        out += sub_blocks(lzw_encode([level for row in rows for level in row]))
    out.append(0x3B)
    return bytes(out)


def icon_pixel(x, y, size):
    """Colour (b, g, r, a) of the application icon at one pixel, drawn on a 32-unit grid."""
    u, v = (x + 0.5) * 32 / size, (y + 0.5) * 32 / size
    # A red cross over the lower right corner: remove.
    if u >= 16 and v >= 16 and min(abs((u - 16) - (v - 16)), abs((u - 16) + (v - 16) - 16)) <= 2.2:
        return (0x20, 0x20, 0xD0, 0xFF)
    if 9 <= u < 23 and 2 <= v < 12:  # paper in the printer
        return (0xFF, 0xFF, 0xFF, 0xFF) if not (9.5 < u < 22.5 and 2.5 < v) else (0xF8, 0xF8, 0xF8, 0xFF)
    if 3 <= u < 29 and 11 <= v < 24:  # body
        if 11 <= u < 21 and 18 <= v < 20:  # paper slot
            return (0x30, 0x30, 0x30, 0xFF)
        return (0x90, 0x80, 0x70, 0xFF) if v < 12 or u < 4 or u >= 28 or v >= 23 else (0xC8, 0xB8, 0xA8, 0xFF)
    if 8 <= u < 24 and 24 <= v < 30:  # paper coming out
        return (0xFF, 0xFF, 0xFF, 0xFF) if u < 23 else (0x90, 0x80, 0x70, 0xFF)
    return (0, 0, 0, 0)


def make_ico():
    """The application icon with 32-bit images of 16 and 32 pixels."""
    images = []
    for size in (16, 32):
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        pixels = bytearray()
        for y in reversed(range(size)):
            for x in range(size):
                pixels += bytes(icon_pixel(x, y, size))
        mask_row = ((size + 31) // 32) * 4
        mask = bytearray()
        for y in reversed(range(size)):
            bits = bytearray(mask_row)
            for x in range(size):
                if icon_pixel(x, y, size)[3] == 0:
                    bits[x // 8] |= 0x80 >> (x % 8)
            mask += bits
        images.append((size, header + bytes(pixels) + bytes(mask)))
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    return bytes(out)


def main(argv):
    check = len(argv) == 3 and argv[1] == "--check"
    if len(argv) != 2 and not check:
        sys.stderr.write(__doc__)
        return 2
    folder = argv[-1]
    artwork = {"busy.gif": make_gif(), "scourwell.ico": make_ico()}
    for name, data in artwork.items():
        path = os.path.join(folder, name)
        if check:
            with open(path, "rb") as f:
                if f.read() != data:
                    sys.stderr.write("%s differs from a fresh drawing\n" % path)
                    return 1
        else:
            with open(path, "wb") as f:
                f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
