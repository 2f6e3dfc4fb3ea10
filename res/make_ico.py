#!/usr/bin/env python3
"""Draws res/ov_ni.ico from res/icon.svg: one 128 x 128 image at 24 bits per pixel, with a mask
for the rounded corners. Run it after changing the picture; the .ico is kept in the repository so
that building needs no image tools. Needs ImageMagick (convert)."""
import os
import struct
import subprocess

size = 128
here = os.path.dirname(os.path.abspath(__file__))
rgba = subprocess.run(
    ["convert", "-background", "none", "-density", "300", os.path.join(here, "icon.svg"),
     "-resize", f"{size}x{size}!", "-depth", "8", "rgba:-"],
    check=True, stdout=subprocess.PIPE).stdout
assert len(rgba) == size * size * 4

pixels = bytearray()
mask = bytearray()
for row in reversed(range(size)):  # bottom-up, as bitmaps are stored
    bits = 0
    mask_row = bytearray()
    for column in range(size):
        r, g, b, a = rgba[(row * size + column) * 4:(row * size + column) * 4 + 4]
        # Corners become transparent through the mask; their colour bits are black.
        transparent = a < 128
        pixels += bytes((0, 0, 0)) if transparent else bytes((b, g, r))
        bits = bits << 1 | transparent
        if column % 8 == 7:
            mask_row.append(bits)
            bits = 0
    mask += mask_row + bytes(-len(mask_row) % 4)

header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 24, 0, len(pixels) + len(mask), 0, 0, 0, 0)
image = header + pixels + mask
directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", size, size, 0, 0, 1, 24, len(image), 6 + 16)
with open(os.path.join(here, "ov_ni.ico"), "wb") as ico:
    ico.write(directory + image)
