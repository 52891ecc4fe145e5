#!/usr/bin/env python3
"""Writes the three gradient strips of the bar displays as 1 x 185 bitmaps.

Each strip is described per channel by knots (strip row, value), counted top-down from row 1;
row 0 is given on its own, as a lighter tint of row 1. Between the knots the channels follow a
monotone cubic (Fritsch-Carlson), so they pass exactly through every knot, change gradually and
never overshoot: a run of equal knots is a plateau, a knot higher than both neighbours a smooth
peak.

The files are ordinary .bmp files (14-byte file header, 40-byte information header, 24 bits per
pixel, bottom-up rows of 4 bytes); the build strips the file header when it embeds them.

Usage: make_gradients.py [OUTPUT_DIR]   (default: the resources folder of the repository)
"""

import os
import struct
import sys

HEIGHT = 185

# name: (row 0 as R, G, B;  knots of R;  knots of G;  knots of B)
STRIPS = {
    # Red through orange to yellow and a pale cream; pure yellow at rows 148 to 152.
    "fire": (
        (227, 85, 78),
        [(1, 219), (20, 227), (40, 237), (60, 241), (80, 244), (100, 248), (120, 252),
         (137, 255), (184, 255)],
        [(1, 42), (20, 98), (40, 147), (60, 167), (80, 183), (100, 201), (120, 219),
         (140, 239), (148, 246), (152, 246), (160, 248), (180, 251), (183, 252), (184, 254)],
        [(1, 31), (20, 62), (40, 100), (43, 106), (60, 99), (80, 87), (100, 68), (120, 18),
         (122, 0), (152, 0), (160, 85), (180, 174), (183, 187), (184, 213)],
    ),
    # Greyish violet, saturated azure in the middle, white at the bottom.
    "glass": (
        (167, 160, 199),
        [(1, 141), (20, 113), (40, 76), (59, 0), (123, 0), (140, 90), (160, 152), (180, 232),
         (183, 244), (184, 255)],
        [(1, 133), (20, 137), (40, 143), (60, 145), (80, 148), (95, 148), (100, 153),
         (120, 169), (140, 188), (160, 210), (180, 244), (183, 250), (184, 255)],
        [(1, 184), (20, 191), (40, 199), (60, 207), (80, 216), (100, 224), (120, 231),
         (140, 238), (160, 244), (180, 253), (183, 254), (184, 255)],
    ),
    # Green through yellow-green and yellow to white.
    "kryptonite": (
        (56, 170, 106),
        [(1, 0), (20, 73), (40, 147), (60, 181), (80, 220), (97, 255), (184, 255)],
        [(1, 147), (20, 176), (40, 201), (60, 215), (80, 231), (100, 246), (120, 247),
         (140, 249), (160, 251), (180, 254), (183, 255), (184, 255)],
        [(1, 63), (20, 51), (40, 30), (57, 0), (108, 0), (120, 77), (140, 127), (160, 172),
         (180, 236), (183, 246), (184, 255)],
    ),
}


def monotone_cubic(knots):
    """Values at every row knots[0][0] .. knots[-1][0], through the knots, without overshoot."""
    xs = [float(x) for x, _ in knots]
    ys = [float(y) for _, y in knots]
    n = len(knots)
    secants = [(ys[i + 1] - ys[i]) / (xs[i + 1] - xs[i]) for i in range(n - 1)]
    slopes = [0.0] * n
    slopes[0] = secants[0]
    slopes[-1] = secants[-1]
    for i in range(1, n - 1):
        a, b = secants[i - 1], secants[i]
        if a * b <= 0.0:
            slopes[i] = 0.0  # a peak, a trough or the edge of a plateau stays flat
        else:
            # Weighted harmonic mean keeps each piece monotone (Fritsch-Butland form).
            h0, h1 = xs[i] - xs[i - 1], xs[i + 1] - xs[i]
            w0, w1 = 2.0 * h1 + h0, h1 + 2.0 * h0
            slopes[i] = (w0 + w1) / (w0 / a + w1 / b)
    for i in range(n - 1):
        if secants[i] == 0.0:
            slopes[i] = slopes[i + 1] = 0.0
    values = {}
    for i in range(n - 1):
        x0, x1, y0, y1 = xs[i], xs[i + 1], ys[i], ys[i + 1]
        h = x1 - x0
        low, high = min(y0, y1), max(y0, y1)
        # A flat end (peak, trough, plateau edge) is reached at its knot and not a row earlier:
        # rounding must not touch it inside the piece.
        if y0 != y1:
            if slopes[i] == 0.0:
                low, high = (low + 1, high) if y0 < y1 else (low, high - 1)
            if slopes[i + 1] == 0.0:
                low, high = (low, high - 1) if y0 < y1 else (low + 1, high)
        for row in range(int(x0), int(x1) + 1):
            t = (row - x0) / h
            h00 = (1 + 2 * t) * (1 - t) ** 2
            h10 = t * (1 - t) ** 2
            h01 = t * t * (3 - 2 * t)
            h11 = t * t * (t - 1)
            v = int(h00 * y0 + h10 * h * slopes[i] + h01 * y1 + h11 * h * slopes[i + 1] + 0.5)
            if x0 < row < x1 and low <= high:
                v = min(int(high), max(int(low), v))
            values[row] = v
    return [min(255, max(0, values[row])) for row in range(int(xs[0]), int(xs[-1]) + 1)]


def strip_rows(description):
    """The strip's rows top-down as (R, G, B)."""
    top, red, green, blue = description
    channels = [monotone_cubic(k) for k in (red, green, blue)]
    rows = [tuple(top)]
    rows += [(channels[0][r], channels[1][r], channels[2][r]) for r in range(HEIGHT - 1)]
    assert len(rows) == HEIGHT
    for knots, index in ((red, 0), (green, 1), (blue, 2)):
        for row, value in knots:
            assert rows[row][index] == value, (row, index)
    return rows


def bitmap_file(rows):
    pixels = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in reversed(rows))
    info = struct.pack("<IiiHHIIiiII", 40, 1, HEIGHT, 1, 24, 0, len(pixels), 3780, 3780, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return header + info + pixels


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "..", "resources")
    for name, description in STRIPS.items():
        path = os.path.join(out, "gradient_%s.bmp" % name)
        with open(path, "wb") as f:
            f.write(bitmap_file(strip_rows(description)))
        print(os.path.normpath(path))


if __name__ == "__main__":
    main()
