#!/usr/bin/env python3
"""Makes the programs' icon files from a device maker's icon, a square PNG or an ICO.

    icon_set.py ICON OUT_DIR

Writes OUT_DIR/updater.ico (the Windows programs' icon) and OUT_DIR/updater-SIZE.png for each
size the icon holds that the desktop's icon theme has (the Linux window and the packages).
A PNG goes into the ICO as it is (Windows Vista and later read PNG icons); the pictures of an
ICO are written out as PNG, stored ones as they are and bitmaps converted. Standard library
only, and the same bytes on every run. Exits 1 with a message on an icon it cannot read.
"""
import struct
import sys
import zlib
from pathlib import Path

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
THEME_SIZES = {16, 22, 24, 32, 36, 48, 64, 72, 96, 128, 192, 256}


class BadIcon(Exception):
    pass


def png_size(data):
    if not data.startswith(PNG_SIGNATURE) or data[12:16] != b"IHDR" or len(data) < 24:
        raise BadIcon("a PNG without its header")
    return struct.unpack(">II", data[16:24])


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def encode_png(width, height, rgba_rows):
    raw = b"".join(b"\x00" + bytes(row) for row in rgba_rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (PNG_SIGNATURE + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", zlib.compress(raw, 9))
            + png_chunk(b"IEND", b""))


def decode_bitmap(data, width):
    """An ICO's bitmap picture (BITMAPINFOHEADER, colours, AND mask) as rows of RGBA bytes."""
    if len(data) < 40:
        raise BadIcon("a bitmap picture shorter than its header")
    size, w, h2, _planes, bits = struct.unpack("<IiiHH", data[:16])
    height = h2 // 2
    if w != width or height <= 0 or bits not in (1, 4, 8, 24, 32):
        raise BadIcon(f"a bitmap picture of {w} x {height} pixels, {bits} bits a pixel")
    colours = struct.unpack("<I", data[32:36])[0] or (1 << bits if bits <= 8 else 0)
    palette_at = size
    pixels_at = palette_at + 4 * colours
    stride = ((w * bits + 31) // 32) * 4
    mask_stride = ((w + 31) // 32) * 4
    mask_at = pixels_at + stride * height
    if len(data) < mask_at + (mask_stride * height if bits != 32 else 0):
        raise BadIcon("a bitmap picture cut short")

    def colour(index):
        b, g, r = data[palette_at + 4 * index:palette_at + 4 * index + 3]
        return r, g, b

    rows = []
    for y in range(height):
        line = data[pixels_at + (height - 1 - y) * stride:]
        mask = data[mask_at + (height - 1 - y) * mask_stride:] if bits != 32 else b""
        row = []
        for x in range(w):
            if bits == 32:
                b, g, r, a = line[4 * x:4 * x + 4]
            elif bits == 24:
                b, g, r = line[3 * x:3 * x + 3]
                a = 255
            else:
                per_byte = 8 // bits
                byte = line[x // per_byte]
                shift = 8 - bits * (x % per_byte + 1)
                r, g, b = colour((byte >> shift) & ((1 << bits) - 1))
                a = 255
            if bits != 32 and (mask[x // 8] >> (7 - x % 8)) & 1:
                a = 0
            row += [r, g, b, a]
        rows.append(row)
    return rows


def pictures_of_ico(data):
    """{size: PNG bytes} of the ICO's square pictures, the richest one of each size."""
    if len(data) < 6 or data[:4] != b"\x00\x00\x01\x00":
        raise BadIcon("not an ICO file")
    count = struct.unpack("<H", data[4:6])[0]
    best = {}
    for i in range(count):
        entry = data[6 + 16 * i:22 + 16 * i]
        if len(entry) < 16:
            raise BadIcon("an ICO directory cut short")
        w, h, _colours, _reserved, _planes, bits, length, offset = struct.unpack("<BBBBHHII", entry)
        w, h = w or 256, h or 256
        picture = data[offset:offset + length]
        if len(picture) != length or w != h:
            continue
        if picture.startswith(PNG_SIGNATURE):
            if png_size(picture) != (w, h):
                continue
            png, rank = picture, 64
        else:
            png, rank = encode_png(w, h, decode_bitmap(picture, w)), bits
        if w not in best or rank > best[w][0]:
            best[w] = (rank, png)
    return {size: png for size, (_rank, png) in best.items()}


def ico_of_png(png, size):
    entry = struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(png), 6 + 16)
    return b"\x00\x00\x01\x00" + struct.pack("<H", 1) + entry + png


def main(icon, out_dir):
    data = Path(icon).read_bytes()
    if data.startswith(PNG_SIGNATURE):
        width, height = png_size(data)
        if width != height or width not in THEME_SIZES:
            raise BadIcon(f"a PNG of {width} x {height} pixels")
        ico, pictures = ico_of_png(data, width), {width: data}
    else:
        ico, pictures = data, pictures_of_ico(data)
    pictures = {size: png for size, png in pictures.items() if size in THEME_SIZES}
    if not pictures:
        raise BadIcon("no square picture of a size the icon theme has")
    out = Path(out_dir)
    out.mkdir(parents=True, exist_ok=True)
    for old in out.glob("updater-*.png"):
        old.unlink()
    (out / "updater.ico").write_bytes(ico)
    for size, png in sorted(pictures.items()):
        (out / f"updater-{size}.png").write_bytes(png)
    print(" ".join(str(size) for size in sorted(pictures)))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    try:
        main(sys.argv[1], sys.argv[2])
    except (BadIcon, OSError, struct.error) as problem:
        sys.exit(f"icon_set.py: {sys.argv[1]}: {problem}")
