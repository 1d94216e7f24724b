#!/usr/bin/env python3
"""Draws the tray's three status icons (off, on through the system proxy, on through TUN) as ICO files
holding 16, 32 and 64 px PNG images. Run from the repository root; writes assets/images/icon/."""
import math, struct, zlib, os

def png(size, pixels):
    raw = b''.join(b'\x00' + bytes(pixels[y * size * 4:(y + 1) * size * 4]) for y in range(size))
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))

def draw(size, ring, fill, mark):
    """A filled disc with a ring; mark 'none', 'dot' (system proxy) or 'shield' (TUN) in white."""
    ss = 4
    px = []
    for y in range(size):
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(ss):
                for sx in range(ss):
                    u = (x + (sx + 0.5) / ss) / size * 2 - 1
                    v = (y + (sy + 0.5) / ss) / size * 2 - 1
                    r = math.hypot(u, v)
                    c = None
                    if r <= 0.94:
                        c = ring if r > 0.78 else fill
                        if mark == 'dot' and r < 0.34:
                            c = (255, 255, 255)
                        if mark == 'shield':
                            inside = abs(u) < 0.42 and -0.5 < v < 0.5 - (abs(u) * 0.9 if v > 0 else 0)
                            if inside and v < 0.55:
                                c = (255, 255, 255)
                    if c:
                        acc[0] += c[0]; acc[1] += c[1]; acc[2] += c[2]; acc[3] += 255
            n = ss * ss
            a = acc[3] / n
            if a:
                px += [int(acc[0] / (acc[3] / 255)), int(acc[1] / (acc[3] / 255)), int(acc[2] / (acc[3] / 255)), int(a)]
            else:
                px += [0, 0, 0, 0]
    return png(size, px)

def ico(images):
    head = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b'', b''
    for size, data in images:
        entries += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        blobs += data
    return head + entries + blobs

looks = {
    'status_1': ((120, 124, 130), (170, 174, 180), 'none'),   # not connected
    'status_2': ((35, 92, 180), (66, 133, 230), 'dot'),       # connected through the system proxy
    'status_3': ((24, 128, 80), (46, 170, 110), 'shield'),    # connected through TUN
}
os.makedirs('assets/images/icon', exist_ok=True)
for name, (ring, fill, mark) in looks.items():
    with open(f'assets/images/icon/{name}.ico', 'wb') as f:
        f.write(ico([(s, draw(s, ring, fill, mark)) for s in (16, 32, 64)]))
