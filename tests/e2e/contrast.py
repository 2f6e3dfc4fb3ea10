#!/usr/bin/python3
"""Measures, in a screenshot of the installer window, the contrast of each named element against
the background it actually lies on, as WCAG 2 defines the ratio, and holds each to its least ratio.

    contrast.py <screenshot> <layout> <name>:<kind>...
    contrast.py <screenshot> <layout> --focus <screenshot without the focus> <name>
    contrast.py <screenshot> <layout> --drawn <name>...

<layout> has the lines "name x y width height" of window_layout. Kinds: text (4.5:1) and symbol
(3:1). An element's background is its most frequent colour (for an option's symbol its option's,
as a checked symbol is mostly accent); its ink is the colour of highest contrast to that among its
pixels, counting only colours that at least MIN_PIXELS pixels have, so that a stray pixel of
antialiasing decides nothing. Inside the button only its face counts, not its border. With --focus the ink is that of the pixels that the focus changed (symbol level).
With --drawn the exit code says whether every element has been painted (has an ink at all).
Prints one line per element; exits 1 when one falls short."""

import subprocess
import sys
from collections import Counter

MIN_PIXELS = 3
REQUIRED = {"text": 4.5, "symbol": 3.0}
BUTTON_BORDER = 4


def load(path):
    """The picture as (width, height, rows of (r, g, b))."""
    data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True, capture_output=True).stdout
    fields, position = [], 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    width, height = int(fields[1]), int(fields[2])
    pixels = data[position + 1:]
    rows = [[tuple(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)] for y in range(height)]
    return width, height, rows


def luminance(colour):
    def linear(channel):
        c = channel / 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in colour)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def ratio(first, second):
    a, b = luminance(first), luminance(second)
    return (max(a, b) + 0.05) / (min(a, b) + 0.05)


def read_layout(path):
    layout = {}
    with open(path) as lines:
        for line in lines:
            name, *numbers = line.replace("\r", "").split()
            layout[name] = tuple(int(n) for n in numbers)
    return layout


def area(picture, rect, inset=0):
    x, y, width, height = rect
    rows = picture[2]
    return [rows[j][i] for j in range(y + inset, y + height - inset) for i in range(x + inset, x + width - inset)]


def ink(pixels, background):
    """The colour of highest contrast to the background that enough pixels have, or None."""
    counts = Counter(pixels)
    inks = [colour for colour, count in counts.items() if count >= MIN_PIXELS and colour != background]
    return max(inks, key=lambda colour: ratio(colour, background), default=None)


def hex_of(colour):
    return "#%02X%02X%02X" % colour if colour else "none"


def measure(name, kind, pixels, background):
    colour = ink(pixels, background)
    measured = ratio(colour, background) if colour else 1.0
    ok = measured >= REQUIRED[kind]
    print("%-22s %-6s ink %s on %s: %5.2f:1 (at least %.1f:1) %s"
          % (name, kind, hex_of(colour), hex_of(background), measured, REQUIRED[kind], "ok" if ok else "TOO LOW"))
    return ok


def main(arguments):
    picture = load(arguments[0])
    layout = read_layout(arguments[1])
    rest = arguments[2:]
    if rest[0] == "--drawn":
        return 0 if all(ink(area(picture, layout[name]), Counter(area(picture, layout[name])).most_common(1)[0][0])
                        for name in rest[1:]) else 1
    if rest[0] == "--focus":
        before, name = load(rest[1]), rest[2]
        old, new = area(before, layout[name]), area(picture, layout[name])
        background = Counter(old).most_common(1)[0][0]
        changed = [after for earlier, after in zip(old, new) if earlier != after]
        return 0 if measure(name + " focus", "symbol", changed, background) else 1
    failures = 0
    for element in rest:
        name, kind = element.split(":")
        inset = BUTTON_BORDER if name == "button" else 0
        pixels = area(picture, layout[name], inset)
        around = area(picture, layout.get(name.removesuffix("-symbol"), layout[name]), inset)
        background = Counter(around).most_common(1)[0][0]
        failures += not measure(name, kind, pixels, background)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
