#!/usr/bin/env python3
"""Draws the 16x16 action icons of the tree views and the main window, and
the 32x32 program icon, into SCADA/DoziridizovoMVC/Resources/.

Plain shapes on a transparent background, written as RGBA PNG with zlib and
struct only, so the script needs nothing beyond the standard library.

    scripts/draw-tree-icons.py [output folder]        (default: the Resources folder)
    scripts/draw-tree-icons.py --preview FILE         (all icons, 8x, in one row)
"""

import math
import os
import struct
import sys
import zlib

SIZE = 16

OUTLINE = (40, 48, 60, 255)
PLUS_FILL = (46, 160, 67, 255)
PLUS_EDGE = (20, 90, 35, 255)
WHITE = (255, 255, 255, 255)


class Canvas:
    def __init__(self, size=SIZE):
        self.size = size
        self.px = [[(0, 0, 0, 0) for _ in range(size)] for _ in range(size)]

    def put(self, x, y, rgba):
        if not (0 <= x < self.size and 0 <= y < self.size):
            return
        r, g, b, a = rgba
        if a == 255:
            self.px[y][x] = rgba
            return
        br, bg, bb, ba = self.px[y][x]
        out_a = a + ba * (255 - a) // 255
        if out_a == 0:
            self.px[y][x] = (0, 0, 0, 0)
            return

        def mix(c, bc):
            return (c * a + bc * ba * (255 - a) // 255) // out_a

        self.px[y][x] = (mix(r, br), mix(g, bg), mix(b, bb), out_a)

    def fill_rect(self, x0, y0, x1, y1, rgba):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, rgba)

    def rect(self, x0, y0, x1, y1, fill, edge=OUTLINE):
        self.fill_rect(x0, y0, x1, y1, edge)
        self.fill_rect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, fill)

    def hline(self, x0, x1, y, rgba):
        self.fill_rect(x0, y, x1, y, rgba)

    def vline(self, x, y0, y1, rgba):
        self.fill_rect(x, y0, x, y1, rgba)

    def line(self, x0, y0, x1, y1, rgba):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            t = i / steps
            self.put(round(x0 + (x1 - x0) * t), round(y0 + (y1 - y0) * t), rgba)

    def disc(self, cx, cy, radius, fill, edge=None):
        for y in range(self.size):
            for x in range(self.size):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if edge is not None and radius - 1.0 <= d <= radius:
                    self.put(x, y, edge)
                elif d < radius - 1.0 or (edge is None and d <= radius):
                    self.put(x, y, fill)

    def ring(self, cx, cy, radius, width, rgba, skip=None):
        """A ring; skip(angle in degrees, 0 at the right, counter-clockwise) leaves a gap."""
        for y in range(self.size):
            for x in range(self.size):
                dx, dy = x + 0.5 - cx, y + 0.5 - cy
                d = math.hypot(dx, dy)
                if radius - width <= d <= radius:
                    angle = math.degrees(math.atan2(-dy, dx)) % 360
                    if skip is None or not skip(angle):
                        self.put(x, y, rgba)

    def plus_badge(self):
        """The green "add" cross in the lower right corner."""
        self.fill_rect(10, 8, 14, 15, PLUS_EDGE)
        self.fill_rect(8, 10, 15, 14, PLUS_EDGE)
        self.fill_rect(11, 9, 13, 14, PLUS_FILL)
        self.fill_rect(9, 11, 14, 13, PLUS_FILL)
        self.hline(10, 13, 12, WHITE)
        self.vline(12, 10, 13, WHITE)
        self.put(12, 12, WHITE)

    def png(self):
        return encode_png(self.size, self.size, self.px)


def encode_png(width, height, rows):
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def add_plc(c):
    # Controller rack: grey body, a row of module slots, a status lamp.
    c.rect(0, 2, 12, 12, (190, 196, 204, 255))
    for x in (2, 5, 8):
        c.rect(x, 4, x + 2, 10, (120, 130, 145, 255))
    c.put(10, 4, (60, 200, 80, 255))
    c.plus_badge()


def add_protocol(c):
    # Two opposite arrows: messages going both ways.
    blue = (40, 110, 200, 255)
    orange = (230, 130, 30, 255)
    c.hline(1, 10, 4, blue)
    c.line(8, 2, 10, 4, blue)
    c.line(8, 6, 10, 4, blue)
    c.hline(1, 10, 9, orange)
    c.line(1, 9, 3, 7, orange)
    c.line(1, 9, 3, 11, orange)
    c.plus_badge()


def add_interface(c):
    # A network port: socket frame with contacts and a cable.
    c.rect(1, 2, 11, 10, (225, 225, 215, 255))
    c.fill_rect(3, 4, 9, 7, (70, 70, 80, 255))
    for x in (4, 6, 8):
        c.put(x, 4, (230, 190, 60, 255))
    c.fill_rect(5, 11, 7, 15, (70, 110, 190, 255))
    c.plus_badge()


def add_device(c):
    # A small field device: blue box with a display and two buttons.
    c.rect(1, 1, 11, 12, (90, 140, 210, 255))
    c.rect(3, 3, 9, 6, (200, 235, 200, 255), edge=(30, 60, 110, 255))
    c.put(4, 9, WHITE)
    c.put(8, 9, (240, 80, 60, 255))
    c.plus_badge()


def add_soft_plc(c):
    # A chip with pins: the software controller section.
    body = (235, 150, 40, 255)
    c.rect(3, 3, 10, 10, body)
    for p in (4, 6, 8):
        c.vline(p + 1, 1, 2, OUTLINE)
        c.vline(p + 1, 11, 12, OUTLINE)
        c.hline(1, 2, p + 1, OUTLINE)
        c.hline(11, 12, p + 1, OUTLINE)
    c.fill_rect(5, 5, 8, 8, (255, 215, 140, 255))
    c.plus_badge()


def add_script(c):
    # A sheet with a folded corner and lines of text.
    paper = (250, 250, 245, 255)
    c.rect(1, 0, 11, 14, paper)
    for y in range(0, 4):
        c.fill_rect(8 + y + 1, y, 11, y, (0, 0, 0, 0))
    c.line(8, 0, 11, 3, OUTLINE)
    c.fill_rect(8, 1, 8, 3, (205, 205, 195, 255))
    c.fill_rect(8, 3, 10, 3, (205, 205, 195, 255))
    c.put(8, 0, OUTLINE)
    c.vline(11, 3, 14, OUTLINE)
    ink = (60, 90, 170, 255)
    for y, x1 in ((5, 8), (7, 9), (9, 6), (11, 8)):
        c.hline(3, x1, y, ink)
    c.plus_badge()


def add_global(c):
    # A globe: blue disc with a meridian and two parallels.
    c.disc(6.5, 6.5, 6.5, (80, 160, 230, 255), edge=(30, 80, 150, 255))
    land = (60, 170, 90, 255)
    c.fill_rect(3, 3, 5, 5, land)
    c.fill_rect(7, 7, 9, 10, land)
    grid = (220, 240, 255, 200)
    c.vline(6, 1, 11, grid)
    c.hline(1, 11, 6, grid)
    c.plus_badge()


def add_channel(c):
    # A signal trace on a dark strip: the data channel.
    c.rect(0, 1, 12, 11, (45, 55, 70, 255))
    wave = (90, 230, 120, 255)
    points = [(1, 6), (3, 3), (5, 8), (7, 3), (9, 8), (11, 5)]
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        c.line(x0, y0, x1, y1, wave)
    c.plus_badge()


def refresh(c):
    # A circular arrow running clockwise, its head at the gap on the top.
    green = (40, 150, 60, 255)
    c.ring(8, 8.5, 7, 2.4, green, skip=lambda a: 15 <= a <= 80)
    for x in range(9, 14):
        half = 13 - x
        c.vline(x, 2 - half, 2 + half, green)


def browse(c):
    # An open folder with a magnifying glass.
    c.rect(0, 3, 12, 13, (240, 200, 90, 255), edge=(150, 110, 30, 255))
    c.fill_rect(1, 2, 5, 3, (150, 110, 30, 255))
    c.fill_rect(2, 3, 4, 3, (250, 220, 130, 255))
    c.disc(10.5, 9.5, 3.5, (210, 235, 250, 255), edge=(40, 48, 60, 255))
    c.line(13, 12, 15, 14, OUTLINE)
    c.line(12, 13, 14, 15, OUTLINE)


def folder_open(c):
    # An open folder: the back wall and the flap tilted towards the viewer.
    edge = (150, 110, 30, 255)
    c.rect(0, 3, 13, 13, (225, 180, 70, 255), edge=edge)
    c.fill_rect(1, 2, 5, 3, edge)
    c.fill_rect(2, 3, 4, 3, (250, 220, 130, 255))
    flap = (250, 215, 110, 255)
    for y in range(7, 14):
        x0 = 3 - (y - 7) // 3
        c.hline(x0, 15 - (y - 7) // 3, y, flap)
    c.line(3, 7, 15, 7, edge)
    c.line(3, 7, 1, 13, edge)
    c.line(15, 7, 13, 13, edge)
    c.hline(1, 13, 13, edge)


def save(c):
    # A floppy disk: blue body, metal shutter on top, white label below.
    c.rect(1, 1, 14, 14, (50, 100, 180, 255), edge=(25, 50, 100, 255))
    c.rect(4, 1, 11, 6, (200, 205, 215, 255), edge=(25, 50, 100, 255))
    c.fill_rect(8, 2, 9, 5, (60, 70, 90, 255))
    c.rect(3, 9, 12, 14, (250, 250, 245, 255), edge=(25, 50, 100, 255))
    c.hline(5, 10, 11, (150, 160, 175, 255))


def zip_archive(c):
    # A packed archive: a carton with a zip running down its middle.
    c.rect(1, 2, 14, 14, (215, 170, 110, 255), edge=(120, 80, 35, 255))
    c.hline(2, 13, 5, (170, 125, 70, 255))
    for y in range(3, 14):
        c.put(7 if y % 2 else 8, y, (70, 70, 80, 255))
    c.rect(6, 8, 9, 11, (230, 230, 235, 255), edge=(70, 70, 80, 255))


def snapshot(c):
    # A camera: grey body, a raised viewfinder and a round lens.
    c.rect(0, 4, 15, 14, (120, 128, 140, 255))
    c.rect(4, 2, 9, 4, (120, 128, 140, 255))
    c.fill_rect(12, 5, 13, 6, (250, 230, 120, 255))
    c.disc(8, 9.5, 4, (60, 110, 170, 255), edge=OUTLINE)
    c.disc(7, 8.5, 1.2, (220, 235, 250, 255))


def program(c):
    # The program's own icon: a controller linked to three field nodes.
    c.disc(16, 16, 15.5, (40, 90, 160, 255), edge=(20, 45, 90, 255))
    link = (220, 235, 250, 255)
    nodes = [(16, 6), (7, 22), (25, 22)]
    for x, y in nodes:
        c.line(16, 16, x, y, link)
        c.line(17, 16, x + 1, y, link)
    c.rect(11, 12, 21, 20, (190, 196, 204, 255))
    for x in (13, 16, 19):
        c.vline(x, 14, 18, (120, 130, 145, 255))
    for x, y in nodes:
        c.disc(x + 0.5, y + 0.5, 3, (250, 200, 60, 255), edge=OUTLINE)


ICONS = [
    ("add-PLC.png", add_plc),
    ("add-protocol.png", add_protocol),
    ("add-interface.png", add_interface),
    ("add-device.png", add_device),
    ("add-softPLC.png", add_soft_plc),
    ("AddScript.png", add_script),
    ("add-global.png", add_global),
    ("add-channel.png", add_channel),
    ("Refresh-icon.png", refresh),
    ("browse.png", browse),
    ("folder_open.png", folder_open),
    ("save.png", save),
    ("Mimetypes-zip-icon.png", zip_archive),
    ("snapshot-icon.png", snapshot),
]

# Larger icons drawn on their own canvas size.
BIG_ICONS = [
    ("icon2.png", 32, program),
]


def draw(fn):
    c = Canvas()
    fn(c)
    return c


def preview(path, scale=8):
    """All icons side by side on white, scaled up for a look."""
    cell = (SIZE + 2) * scale
    width = len(ICONS) * cell
    rows = [[(255, 255, 255, 255)] * width for _ in range(SIZE * scale)]
    for i, (_, fn) in enumerate(ICONS):
        c = draw(fn)
        for y in range(SIZE * scale):
            for x in range(SIZE * scale):
                r, g, b, a = c.px[y // scale][x // scale]
                rows[y][i * cell + x] = tuple((v * a + 255 * (255 - a)) // 255 for v in (r, g, b)) + (255,)
    with open(path, "wb") as f:
        f.write(encode_png(width, SIZE * scale, rows))


def main(argv):
    if len(argv) == 3 and argv[1] == "--preview":
        preview(argv[2])
        return 0
    here = os.path.dirname(os.path.abspath(__file__))
    folder = argv[1] if len(argv) > 1 else os.path.join(here, "..", "SCADA", "DoziridizovoMVC", "Resources")
    for name, fn in ICONS:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(draw(fn).png())
    for name, size, fn in BIG_ICONS:
        c = Canvas(size)
        fn(c)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(c.png())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
