#!/usr/bin/env python3
# Draws the editor's background artwork, resources/BgImage.png (640 x 640):
# a dark blue-grey gradient with two soft glows in the layer colours and a few
# faint wave lines. Uses only the standard library, so anyone can redraw it:
#   python3 scripts/make-background.py
import math
import random
import struct
import zlib
from pathlib import Path

SIZE = 640
random.seed(20240612)

TOP = (0x1d, 0x1f, 0x2f)
BOTTOM = (0x15, 0x16, 0x23)
GLOWS = [  # centre x, centre y, radius, colour, strength
    (0.86, 0.08, 0.55, (0x26, 0xc6, 0xda), 0.10),
    (0.08, 0.92, 0.60, (0xb9, 0x94, 0xf6), 0.09),
    (0.55, 0.55, 0.45, (0x8d, 0xd9, 0xcc), 0.035),
]
WAVES = [  # base y, amplitude, wavelength, phase, colour, alpha
    (0.70, 0.030, 0.90, 0.0, (0x8b, 0xd5, 0xca), 0.10),
    (0.76, 0.024, 0.70, 1.7, (0x26, 0xc6, 0xda), 0.08),
    (0.82, 0.036, 1.10, 3.1, (0xb9, 0x94, 0xf6), 0.08),
    (0.30, 0.018, 1.30, 0.6, (0xb7, 0xbd, 0xf8), 0.05),
]


def pixel(x, y):
    u, v = x / (SIZE - 1), y / (SIZE - 1)
    colour = [TOP[i] + (BOTTOM[i] - TOP[i]) * v for i in range(3)]
    for gx, gy, radius, glow, strength in GLOWS:
        d = math.hypot(u - gx, v - gy) / radius
        if d < 1.0:
            weight = strength * (1.0 - d * d) ** 2
            colour = [c + (g - c) * weight for c, g in zip(colour, glow)]
    for base, amplitude, wavelength, phase, wave, alpha in WAVES:
        centre = base + amplitude * math.sin(2 * math.pi * u / wavelength + phase)
        distance = abs(v - centre) * SIZE
        if distance < 2.5:
            weight = alpha * (1.0 - distance / 2.5)
            colour = [c + (w - c) * weight for c, w in zip(colour, wave)]
    noise = random.uniform(-0.6, 0.6)
    return bytes(max(0, min(255, int(round(c + noise)))) for c in colour)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


rows = bytearray()
for y in range(SIZE):
    rows.append(0)
    for x in range(SIZE):
        rows += pixel(x, y)

png = b"\x89PNG\r\n\x1a\n"
png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
png += chunk(b"IEND", b"")

out = Path(__file__).resolve().parent.parent / "resources" / "BgImage.png"
out.write_bytes(png)
print(f"wrote {out} ({len(png)} bytes)")
