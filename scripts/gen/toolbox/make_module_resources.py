#!/usr/bin/env python3
"""Writes the module's small resources: the 16 x 16 toolbox bitmap and the string table.

toolbox.bmp: the picture a container's toolbox shows for the control, a raised frame around a
black plot with green spectrum bars, 4 bits per pixel over the sixteen classic colours. An
ordinary .bmp file (14-byte file header, 40-byte information header, 16-entry colour table,
bottom-up rows of 8 bytes, two pixels a byte, the left one in the high nibble); the build strips
the file header when it embeds it.

strings.bin: the string table block that holds string 100, the project name. Strings live in
blocks of sixteen, block (id / 16) + 1, each string a 16-bit length and that many UTF-16 code
units, empty slots a zero length.

Usage: make_module_resources.py [OUTPUT_DIR]   (default: the resources folder of the repository)
"""

import os
import struct
import sys

# The classic sixteen colours, in their usual order.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
    (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
    (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
KEY = {"K": 0, "D": 2, "S": 7, "G": 8, "L": 10, "Y": 11, "W": 15}

# Bar heights over the plot's twelve columns, and the plot's twelve rows.
BARS = [3, 6, 9, 11, 8, 10, 7, 5, 8, 4, 6, 2]
PLOT = 12
GRID_ROW = 6  # a dark green grid line where no bar covers it


def toolbox_rows():
    """The picture top-down, one character per pixel."""
    rows = ["W" * 15 + "K", "W" + "S" * 13 + "GK"]
    for r in range(PLOT):
        height = PLOT - r  # bars reaching this row are at least this tall
        line = ""
        for bar in BARS:
            if bar == height:
                line += "Y"
            elif bar > height:
                line += "L"
            elif r == GRID_ROW:
                line += "D"
            else:
                line += "K"
        rows.append("WS" + line + "GK")
    rows += ["W" + "G" * 14 + "K", "K" * 16]
    assert len(rows) == 16 and all(len(row) == 16 for row in rows)
    return rows


def toolbox_file():
    pixels = b""
    for row in reversed(toolbox_rows()):
        indices = [KEY[c] for c in row]
        pixels += bytes((indices[i] << 4) | indices[i + 1] for i in range(0, 16, 2))
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    info = struct.pack("<IiiHHIIiiII", 40, 16, 16, 1, 4, 0, len(pixels), 3780, 3780, 16, 0)
    offset = 14 + len(info) + len(table)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return header + info + table + pixels


STRINGS = {100: "OndrelSpectrel2"}


def string_block(block):
    out = b""
    for slot in range(16):
        text = STRINGS.get((block - 1) * 16 + slot, "")
        units = text.encode("utf-16-le")
        out += struct.pack("<H", len(units) // 2) + units
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "..", "resources")
    blocks = sorted({i // 16 + 1 for i in STRINGS})
    assert blocks == [7], "the build embeds block 7 alone"
    outputs = {"toolbox.bmp": toolbox_file(), "strings.bin": string_block(7)}
    for name, data in outputs.items():
        path = os.path.join(out, name)
        with open(path, "wb") as f:
            f.write(data)
        print(os.path.normpath(path))


if __name__ == "__main__":
    main()
