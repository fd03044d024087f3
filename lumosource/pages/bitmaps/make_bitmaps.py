#!/usr/bin/env python3
"""Writes the pages' two bitmaps beside this script:

grey_ramp.bmp  256 x 4, 24-bit: column x has grey level x (black at the left, white at the right).
about.bmp      249 x 72, 8-bit palette: the About page's picture, a ringed star on a night band
               and the module's name, drawn with a small 5 x 7 capital font.

Run it again after changing a picture; the build uses the committed files.
"""
import math
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent


def bmp(width, height, bits, palette, rows):
    """A bottom-up BMP; rows are given top first, as bytes already packed for the depth."""
    stride = (width * bits + 31) // 32 * 4
    pixels = b"".join(row.ljust(stride, b"\0") for row in reversed(rows))
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    offset = 14 + 40 + len(colours)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(pixels), 2835, 2835,
                       len(palette), 0)
    return header + info + colours + pixels


def grey_ramp():
    row = b"".join(bytes((x, x, x)) for x in range(256))
    return bmp(256, 4, 24, [], [row] * 4)


# 5 x 7 capitals: each glyph is seven rows of five bits, the leftmost pixel the highest bit.
FONT = {
    "A": (0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11), "B": (0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E),
    "C": (0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E), "D": (0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E),
    "E": (0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F), "F": (0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10),
    "G": (0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F), "H": (0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11),
    "I": (0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E), "K": (0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11),
    "L": (0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F), "M": (0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11),
    "N": (0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11), "O": (0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E),
    "P": (0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10), "R": (0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11),
    "S": (0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E), "T": (0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04),
    "U": (0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E), "V": (0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04),
    "W": (0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A), "Y": (0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04),
    " ": (0, 0, 0, 0, 0, 0, 0),
}

WIDTH, HEIGHT = 249, 72
BAND = 64  # width of the night band at the left
# Palette: 0 background (the transparent colour: the first pixel), 1 title, 2 tagline, 3 star,
# then the band's 48 shades from deep blue at the top to teal at the bottom.
PALETTE = [(255, 255, 255), (24, 40, 92), (70, 96, 130), (255, 236, 170)]
SHADES = 48
PALETTE += [(10 + 10 * i // SHADES, 20 + 60 * i // SHADES, 60 + 50 * i // SHADES) for i in range(SHADES)]
RING = len(PALETTE)
PALETTE.append((150, 190, 230))


def about():
    pixels = [[0] * WIDTH for _ in range(HEIGHT)]
    for y in range(HEIGHT):
        for x in range(BAND):
            pixels[y][x] = 4 + y * SHADES // HEIGHT
    # A star with a ring round it, centred in the band.
    cx, cy = BAND // 2, HEIGHT // 2
    for y in range(HEIGHT):
        for x in range(BAND):
            r = math.hypot(x - cx, y - cy)
            if abs(r - 20) < 0.8:
                pixels[y][x] = RING
            if r < 3 or (abs(x - cx) < 1 and r < 12) or (abs(y - cy) < 1 and r < 12):
                pixels[y][x] = 3
    # A few faint background stars.
    for x, y in ((8, 9), (52, 14), (12, 58), (55, 61), (44, 5), (6, 33)):
        pixels[y][x] = 3

    def text(string, left, top, scale, colour):
        for n, ch in enumerate(string):
            for row, bits in enumerate(FONT[ch]):
                for col in range(5):
                    if bits >> (4 - col) & 1:
                        for dy in range(scale):
                            for dx in range(scale):
                                pixels[top + row * scale + dy][left + n * 6 * scale + col * scale + dx] = colour

    text("KELVARIN", 74, 8, 2, 1)
    text("LUMOSOURCE", 74, 26, 2, 1)
    text("BALOR VIDEO CAPTURE", 74, 50, 1, 2)
    rows = [bytes(row) for row in pixels]
    return bmp(WIDTH, HEIGHT, 8, PALETTE, rows)


(HERE / "grey_ramp.bmp").write_bytes(grey_ramp())
(HERE / "about.bmp").write_bytes(about())
