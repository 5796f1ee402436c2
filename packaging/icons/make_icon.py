#!/usr/bin/env python3
"""Draws the updaters' icon: a chip with an arrow coming down into it.

Writes updater.ico (the 32x32 and 16x16 drawings in 16 colours, and the same two with the
32-pixel drawing at 48 and 256 pixels at 8 bits per channel), the same two pictures as
updater-32.png and updater-16.png, and the 32-pixel drawing at 48, 64, 128 and 256 pixels as
updater-SIZE.png for the desktop's icon theme, all beside this script (or in the folder
given). Standard library only; the output is the same on every run, so the committed files
can be checked against it.
"""
import struct
import sys
from pathlib import Path

# The classic 16-colour palette.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, DARK_GREEN, SILVER, GREY, LIME, WHITE = 0, 2, 7, 8, 10, 15
CLEAR = None


def blank(size):
    return [[CLEAR] * size for _ in range(size)]


def fill(img, x0, y0, x1, y1, colour):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            img[y][x] = colour


def chip(img, x0, y0, x1, y1, pin_rows, pin_len):
    """A dark package with an outline, silver pins left and right, and a pin-1 dot."""
    for y in pin_rows:
        fill(img, x0 - pin_len, y, x0 - 1, y + (1 if pin_len > 2 else 0), SILVER)
        fill(img, x1 + 1, y, x1 + pin_len, y + (1 if pin_len > 2 else 0), SILVER)
    fill(img, x0, y0, x1, y1, BLACK)
    fill(img, x0 + 1, y0 + 1, x1 - 1, y1 - 1, GREY)
    dot = 2 if pin_len > 2 else 1
    fill(img, x0 + dot, y1 - dot - (1 if pin_len > 2 else 0), x0 + dot + (1 if pin_len > 2 else 0),
         y1 - dot, WHITE)


def arrow(img, cx0, cx1, top, head_top, head_half, outline=True):
    """A downward arrow: a shaft between columns cx0..cx1, then a head narrowing to a point."""
    shape = set()
    for y in range(top, head_top):
        for x in range(cx0, cx1 + 1):
            shape.add((x, y))
    row = 0
    while True:
        left, right = cx0 - head_half + row, cx1 + head_half - row
        if left > right:
            break
        for x in range(left, right + 1):
            shape.add((x, head_top + row))
        row += 1
    if outline:
        edge = set()
        for (x, y) in shape:
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                n = (x + dx, y + dy)
                if n not in shape and 0 <= n[0] < len(img) and 0 <= n[1] < len(img):
                    edge.add(n)
        for (x, y) in edge:
            img[y][x] = DARK_GREEN
    for (x, y) in shape:
        img[y][x] = LIME


def icon32():
    img = blank(32)
    chip(img, 8, 10, 23, 29, pin_rows=(12, 16, 20, 24), pin_len=4)
    arrow(img, 14, 17, 1, 11, head_half=6)
    return img


def icon16():
    img = blank(16)
    chip(img, 4, 6, 11, 15, pin_rows=(7, 9, 11, 13), pin_len=2)
    arrow(img, 7, 8, 0, 5, head_half=3, outline=False)
    return img


LARGE_SIZES = (48, 64, 128, 256)


def icon_large(size):
    """The 32-pixel drawing at another size: every length scaled, outlines as thick as a
    32-pixel one scaled, still in the 16 colours and without blending."""
    s = size / 32

    def px(v):
        return int(round(v * s))

    img = blank(size)
    x0, y0, x1, y1 = px(8), px(10), px(24) - 1, px(30) - 1
    for row in (12, 16, 20, 24):
        fill(img, px(4), px(row), x0 - 1, px(row + 2) - 1, SILVER)
        fill(img, x1 + 1, px(row), px(28) - 1, px(row + 2) - 1, SILVER)
    fill(img, x0, y0, x1, y1, BLACK)
    line = max(1, px(1))
    fill(img, x0 + line, y0 + line, x1 - line, y1 - line, GREY)
    fill(img, px(10), px(26), px(12) - 1, px(28) - 1, WHITE)

    # The arrow: a shaft over columns 14..17 from row 1, then a head from row 11 whose sides
    # close in one column a row, as in the 32-pixel drawing.
    shape = set()
    for y in range(px(1), px(11)):
        for x in range(px(14), px(18)):
            shape.add((x, y))
    for y in range(px(11), size):
        k = (y + 0.5) / s - 11
        left, right = (8 + k) * s, (24 - k) * s
        if left >= right:
            break
        for x in range(size):
            if left <= x + 0.5 < right:
                shape.add((x, y))
    edge = set()
    ring = set(shape)
    for _ in range(line):
        grown = set()
        for (x, y) in ring:
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                n = (x + dx, y + dy)
                if n not in shape and n not in edge and 0 <= n[0] < size and 0 <= n[1] < size:
                    grown.add(n)
        edge |= grown
        ring = grown
    for (x, y) in edge:
        img[y][x] = DARK_GREEN
    for (x, y) in shape:
        img[y][x] = LIME
    return img


def dib(img):
    """BITMAPINFOHEADER, palette, 4-bit colour rows and the 1-bit mask, bottom row first."""
    size = len(img)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(bytes((b, g, r, 0)) for (r, g, b) in PALETTE)
    colour_rows, mask_rows = b"", b""
    for row in reversed(img):
        nibbles = [0 if c is CLEAR else c for c in row]
        packed = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, size, 2))
        colour_rows += packed + b"\0" * (-len(packed) % 4)
        bits = 0
        for c in row:
            bits = (bits << 1) | (1 if c is CLEAR else 0)
        mask = bits.to_bytes(size // 8, "big")
        mask_rows += mask + b"\0" * (-len(mask) % 4)
    return header + palette + colour_rows + mask_rows


def rgba(img):
    """The picture as rows of RGBA bytes, a clear pixel transparent black."""
    return [[v for c in row for v in ((0, 0, 0, 0) if c is CLEAR else PALETTE[c] + (255,))]
            for row in img]


def main():
    # The same icon format as a device maker's icon gets (icon_set.py).
    from icon_set import encode_png, windows_icon

    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent
    big, small = icon32(), icon16()
    pictures = {32: rgba(big), 16: rgba(small)}
    for size in LARGE_SIZES:
        pictures[size] = rgba(icon_large(size))
    (out / "updater.ico").write_bytes(windows_icon(pictures, {32: dib(big), 16: dib(small)}))
    for size, rows in pictures.items():
        (out / f"updater-{size}.png").write_bytes(encode_png(size, rows))


if __name__ == "__main__":
    main()
