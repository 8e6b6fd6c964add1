#!/usr/bin/env python3
"""Draws the PNG images of the QML resource set: the logo mark and the three glow backgrounds.

Standard library only. Writes into the folder given as the first argument (default: qml/).
"""
import math
import os
import struct
import sys
import zlib


def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a); 8-bit RGBA, each row 'Up'-filtered."""
    rows = []
    previous = bytes(width * 4)
    for y in range(height):
        row = bytearray()
        for x in range(width):
            row.extend(pixel(x, y))
        rows.append(b'\x02' + bytes((row[i] - previous[i]) & 0xFF for i in range(len(row))))
        previous = bytes(row)

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)
    with open(path, 'wb') as out:
        out.write(b'\x89PNG\r\n\x1a\n')
        out.write(chunk(b'IHDR', header))
        out.write(chunk(b'IDAT', zlib.compress(b''.join(rows), 9)))
        out.write(chunk(b'IEND', b''))


def hex_distance(x, y):
    """Distance in a pointy-top hexagon metric: 1.0 on the edge of a hexagon of circumradius 1."""
    ax, ay = abs(x), abs(y)
    return max(ax / math.cos(math.pi / 6), (ax * 0.5 / math.cos(math.pi / 6) + ay))


def logo(size, color):
    """A hexagon outline holding a V, drawn with 4x4 supersampling."""
    samples = [(i + 0.5) / 4 for i in range(4)]

    def inside(px, py):
        x = (px - size / 2) / (size / 2)
        y = (py - size / 2) / (size / 2)
        d = hex_distance(x, y)
        if 0.80 <= d <= 0.94:
            return True
        # The V: two strokes from the upper corners to the bottom centre.
        for sx in (-1, 1):
            ax, ay, bx, by = sx * 0.42, -0.38, 0.0, 0.42
            t = max(0.0, min(1.0, ((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / ((bx - ax) ** 2 + (by - ay) ** 2)))
            if math.hypot(x - (ax + t * (bx - ax)), y - (ay + t * (by - ay))) <= 0.09:
                return True
        return False

    def pixel(x, y):
        hits = sum(inside(x + sx, y + sy) for sx in samples for sy in samples)
        return (*color, round(255 * hits / 16))
    return pixel


def glow(size, color):
    """A soft hexagonal ring of light fading into a faint inner fill, transparent outside."""
    def pixel(x, y):
        d = hex_distance((x + 0.5 - size / 2) / (size / 2), (y + 0.5 - size / 2) / (size / 2))
        ring = math.exp(-((d - 0.62) / 0.16) ** 2)
        fill = 0.25 * max(0.0, 1.0 - d / 0.62) if d < 0.62 else 0.0
        alpha = min(1.0, 0.7 * ring + fill)
        return (*color, round(255 * alpha))
    return pixel


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'qml')
    write_png(os.path.join(folder, 'icon-y.png'), 48, 48, logo(48, (0x00, 0xA8, 0x8E)))
    for name, color in (('protected', (0x1D, 0xA1, 0x89)), ('warning', (0xF5, 0xA6, 0x23)),
                        ('critical', (0xDB, 0x35, 0x45))):
        write_png(os.path.join(folder, 'infotab-%s.png' % name), 1024, 1024, glow(1024, color))


if __name__ == '__main__':
    main()
