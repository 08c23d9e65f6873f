#!/usr/bin/python3
# Draws the completion list's three 16x16 icons (variable, function,
# operator) into this folder. Run again after changing a shape.
import struct
import zlib

SIZE = 16


def png(path, pixels):
    raw = b''.join(b'\x00' + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)

    header = struct.pack('>IIBBBBB', SIZE, SIZE, 8, 6, 0, 0, 0)
    with open(path, 'wb') as out:
        out.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header)
                  + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def canvas():
    return [[(0, 0, 0, 0)] * SIZE for _ in range(SIZE)]


def box(pixels, fill, edge):
    for y in range(2, 14):
        for x in range(2, 14):
            border = x in (2, 13) or y in (2, 13)
            pixels[y][x] = edge if border else fill


def strokes(pixels, points, colour):
    for x, y in points:
        pixels[y][x] = colour


white = (255, 255, 255, 255)

var = canvas()
box(var, (60, 110, 200, 255), (20, 60, 140, 255))
# a small "v"
strokes(var, [(5, 5), (5, 6), (6, 7), (6, 8), (7, 9), (7, 10), (8, 10), (8, 9),
              (9, 8), (9, 7), (10, 6), (10, 5)], white)
png('var.png', var)

func = canvas()
box(func, (150, 60, 170, 255), (100, 30, 120, 255))
# a small "f"
strokes(func, [(7, y) for y in range(5, 12)] + [(8, 4), (9, 4), (10, 5), (5, 7), (6, 7), (8, 7), (9, 7)],
        white)
png('func.png', func)

oper = canvas()
box(oper, (60, 160, 80, 255), (30, 110, 50, 255))
# a plus sign
strokes(oper, [(7, y) for y in range(4, 12)] + [(8, y) for y in range(4, 12)]
        + [(x, 7) for x in range(4, 12)] + [(x, 8) for x in range(4, 12)], white)
png('oper.png', oper)
