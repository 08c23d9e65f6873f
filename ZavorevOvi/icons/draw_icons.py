#!/usr/bin/python3
"""Draws the package manager's four icons as 32x32 RGBA PNG files.

Run from this folder (or give the output folder as the argument); the PNG
files beside this script are its output and are committed with it.
Only the standard library and the tree icons' PNG writer
(scripts/draw-tree-icons.py): shapes are sampled 4x4 per pixel for smooth edges.
"""
import importlib.util
import math
import os
import sys

SIZE = 32
SUB = 4


def png_bytes(rows):
    """rows of [r, g, b, a, r, g, b, a, ...] through the tree icons' PNG writer."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "draw-tree-icons.py")
    spec = importlib.util.spec_from_file_location("draw_tree_icons", script)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    pixels = [[tuple(row[i:i + 4]) for i in range(0, len(row), 4)] for row in rows]
    return module.encode_png(SIZE, SIZE, pixels)


def render(layers):
    """layers: list of (inside(x, y) -> bool, (r, g, b)), painted in order."""
    rows = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            r = g = b = a = 0.0
            for sy in range(SUB):
                for sx in range(SUB):
                    x = px + (sx + 0.5) / SUB
                    y = py + (sy + 0.5) / SUB
                    colour = None
                    for inside, rgb in layers:
                        if inside(x, y):
                            colour = rgb
                    if colour is not None:
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
                        a += 1
            n = SUB * SUB
            if a:
                row += [round(r / a), round(g / a), round(b / a), round(255 * a / n)]
            else:
                row += [0, 0, 0, 0]
        rows.append(row)
    return rows


def polygon(points):
    def inside(x, y):
        hit = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit
    return inside


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def ring(cx, cy, outer, inner, start_deg, end_deg):
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if not inner <= d <= outer:
            return False
        angle = math.degrees(math.atan2(cy - y, x - cx)) % 360
        return start_deg <= angle <= end_deg
    return inside


def package_icon():
    front = (150, 100, 50)
    side = (120, 78, 38)
    top = (196, 146, 90)
    tape = (236, 214, 160)
    return [
        (polygon([(4, 11), (16, 16), (16, 30), (4, 25)]), front),
        (polygon([(16, 16), (28, 11), (28, 25), (16, 30)]), side),
        (polygon([(4, 11), (16, 6), (28, 11), (16, 16)]), top),
        (polygon([(9, 8.9), (12, 7.7), (24, 12.6), (21, 13.8)]), tape),
        (polygon([(21, 13.8), (24, 12.6), (24, 17.5), (21, 18.7)]), tape),
    ]


def arrow_icon(up):
    tray = (70, 80, 95)
    arrow = (40, 150, 60) if not up else (40, 110, 190)
    if up:
        shaft = rect(13, 11, 19, 22)
        head = polygon([(6, 12), (16, 2), (26, 12)])
    else:
        shaft = rect(13, 2, 19, 14)
        head = polygon([(6, 13), (26, 13), (16, 23)])
    return [
        (polygon([(3, 20), (7, 20), (7, 25), (25, 25), (25, 20), (29, 20), (29, 29), (3, 29)]), tray),
        (shaft, arrow),
        (head, arrow),
    ]


def refresh_icon():
    blue = (40, 120, 200)
    return [
        (ring(16, 16, 12, 8, 40, 330), blue),
        # the arrow head at the ring's open end, pointing along the turn
        (polygon([(21.5, 3.5), (30.5, 10.5), (20.5, 14.5)]), blue),
    ]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    icons = {
        "Package-icon.png": package_icon(),
        "Refresh-icon.png": refresh_icon(),
        "download-icon.png": arrow_icon(False),
        "upload-icon.png": arrow_icon(True),
    }
    for name, layers in icons.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(png_bytes(render(layers)))


if __name__ == "__main__":
    main()
