#!/usr/bin/env python3
# Writes the left WIDTH columns of an 8-bit grey or colour-mapped PNG as a PNG of its own.
# Usage: crop_png.py SOURCE DESTINATION WIDTH
import struct, sys, zlib
src, dst, width = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = open(src, 'rb').read()
pos, chunks = 8, []
while pos < len(data):
    n = struct.unpack('>I', data[pos:pos + 4])[0]
    chunks.append((data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]))
    pos += 12 + n
ihdr = dict(chunks)[b'IHDR']
w, h, depth, ctype, comp, filt, lace = struct.unpack('>IIBBBBB', ihdr)
assert depth == 8 and ctype in (0, 3) and lace == 0 and width <= w
raw = zlib.decompress(b''.join(c for t, c in chunks if t == b'IDAT'))
rows, prev = [], bytearray(w)
for y in range(h):
    f, line = raw[y * (w + 1)], bytearray(raw[y * (w + 1) + 1:(y + 1) * (w + 1)])
    for x in range(w):
        a = line[x - 1] if x else 0
        b, c = prev[x], (prev[x - 1] if x else 0)
        p = a + b - c
        pred = [0, a, b, (a + b) // 2,
                a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else (b if abs(p - b) <= abs(p - c) else c)][f]
        line[x] = (line[x] + pred) & 0xFF
    rows.append(b'\0' + bytes(line[:width]))
    prev = line
def chunk(t, c):
    return struct.pack('>I', len(c)) + t + c + struct.pack('>I', zlib.crc32(t + c) & 0xFFFFFFFF)
out = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, h, 8, ctype, 0, 0, 0))
out += b''.join(chunk(t, c) for t, c in chunks if t in (b'PLTE', b'tRNS'))
out += chunk(b'IDAT', zlib.compress(b''.join(rows))) + chunk(b'IEND', b'')
open(dst, 'wb').write(out)
