#!/usr/bin/env python3
"""Makes the programs' icon files from a device maker's icon, a square PNG or an ICO.

    icon_set.py ICON OUT_DIR

Writes OUT_DIR/updater.ico, the Windows programs' icon: 16, 32, 48 and 256 pixels at 8 bits
per channel with alpha, and the 16-colour 32 and 16 pixel pair of the classic palette for a
display of few colours; and OUT_DIR/updater-SIZE.png for the desktop's icon theme at 16, 32,
48, 64, 128 and 256 pixels. Smaller pictures are the large one scaled down (the average of
the pixels each covers), unless an ICO holds a picture of that size itself.

Takes a square PNG of 256 to 1024 pixels, 8 or 16 bits per channel (grey, grey and alpha,
RGB, RGBA; 16 made 8) or a palette, not interlaced; or an ICO holding a square picture of 256 pixels (or one
of each size above). Standard library only, the same bytes on every run. Exits 1 with a
message naming what it takes on anything else.
"""
import struct
import sys
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from make_icon import PALETTE, CLEAR, dib  # noqa: E402  the 16-colour pictures' format

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
WINDOWS_SIZES = (16, 32, 48, 256)
CLASSIC_SIZES = (32, 16)
THEME_SIZES = (16, 32, 48, 64, 128, 256)
LARGEST = 1024
TAKES = (f"a square PNG of 256 to {LARGEST} pixels at 8 or 16 bits per channel (grey, grey "
         "and alpha, RGB, RGBA) or with a palette of up to 8 bits, not interlaced; or an ICO with a 256 x 256 picture "
         "(or one each of 16, 32, 48 and 256)")


class BadIcon(Exception):
    pass


# --- PNG ------------------------------------------------------------------------------------


def png_chunks(data):
    at = len(PNG_SIGNATURE)
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if len(body) != length:
            raise BadIcon("a PNG cut short")
        yield kind, body
        at += 12 + length
        if kind == b"IEND":
            return
    raise BadIcon("a PNG without its end")


def png_header(data):
    if not data.startswith(PNG_SIGNATURE) or data[12:16] != b"IHDR" or len(data) < 29:
        raise BadIcon("a PNG without its header")
    return struct.unpack(">IIBBBBB", data[16:29])


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode_png(data):
    """(width, rows of RGBA bytes) of a PNG that TAKES describes, or BadIcon naming why not."""
    width, height, depth, kind, _compression, _filter, interlace = png_header(data)
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(kind)
    if channels is None:
        raise BadIcon(f"a PNG of colour type {kind}")
    if not (depth in (8, 16) if kind != 3 else depth in (1, 2, 4, 8)):
        raise BadIcon(f"a PNG of {depth} bits per channel")
    if interlace:
        raise BadIcon("an interlaced PNG")
    palette, transparency, packed = [], b"", b""
    for chunk, body in png_chunks(data):
        if chunk == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body) - 2, 3)]
        elif chunk == b"tRNS":
            transparency = body
        elif chunk == b"IDAT":
            packed += body
    try:
        raw = zlib.decompress(packed)
    except zlib.error as problem:
        raise BadIcon(f"a PNG whose pixels do not unpack ({problem})") from None
    stride = (width * channels * depth + 7) // 8
    if len(raw) < (stride + 1) * height:
        raise BadIcon("a PNG with fewer pixels than its header says")
    step = max(1, channels * depth // 8)
    previous = bytearray(stride)
    rows = []
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind_of_filter, row = line[0], bytearray(line[1:])
        for x in range(stride):
            left = row[x - step] if x >= step else 0
            up = previous[x]
            corner = previous[x - step] if x >= step else 0
            if kind_of_filter == 1:
                row[x] = (row[x] + left) & 255
            elif kind_of_filter == 2:
                row[x] = (row[x] + up) & 255
            elif kind_of_filter == 3:
                row[x] = (row[x] + (left + up) // 2) & 255
            elif kind_of_filter == 4:
                row[x] = (row[x] + paeth(left, up, corner)) & 255
            elif kind_of_filter != 0:
                raise BadIcon(f"a PNG row of filter {kind_of_filter}")
        previous = row
        if depth == 16:
            # Windows shows no icon of 16 bits per channel: the high byte of each is kept.
            row = row[0::2]
        rows.append(rgba_row(row, width, kind, depth, palette, transparency))
    return width, rows


def rgba_row(row, width, kind, depth, palette, transparency):
    out = []
    for x in range(width):
        if kind == 6:
            out += row[4 * x:4 * x + 4]
        elif kind == 2:
            out += row[3 * x:3 * x + 3] + b"\xff"
        elif kind == 4:
            out += [row[2 * x]] * 3 + [row[2 * x + 1]]
        elif kind == 0:
            out += [row[x]] * 3 + [255]
        else:
            per_byte = 8 // depth
            shift = 8 - depth * (x % per_byte + 1)
            index = (row[x // per_byte] >> shift) & ((1 << depth) - 1)
            if index >= len(palette):
                raise BadIcon("a PNG pixel beyond its palette")
            alpha = transparency[index] if index < len(transparency) else 255
            out += list(palette[index]) + [alpha]
    return out


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def encode_png(width, rows):
    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, len(rows), 8, 6, 0, 0, 0)
    return (PNG_SIGNATURE + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", zlib.compress(raw, 9))
            + png_chunk(b"IEND", b""))


# --- Scaling ----------------------------------------------------------------------------------


def weights(source, target):
    """For each target pixel, the source pixels it covers and how much of each."""
    scale = source / target
    out = []
    for i in range(target):
        start, end = i * scale, (i + 1) * scale
        cover = []
        j = int(start)
        while j < end and j < source:
            part = min(end, j + 1) - max(start, j)
            if part > 0:
                cover.append((j, part / scale))
            j += 1
        out.append(cover)
    return out


def scale_down(width, rows, size):
    """RGBA rows of SIZE pixels: each the average of the pixels it covers, colours weighted by
    their alpha so that a transparent pixel's colour does not bleed into the edge."""
    if size == width:
        return rows
    cover = weights(width, size)
    # Premultiplied, one pass across and one down.
    across = []
    for row in rows:
        line = []
        for taken in cover:
            r = g = b = a = 0.0
            for j, w in taken:
                alpha = row[4 * j + 3] * w
                r += row[4 * j] * alpha
                g += row[4 * j + 1] * alpha
                b += row[4 * j + 2] * alpha
                a += alpha
            line.append((r, g, b, a))
        across.append(line)
    out = []
    for taken in cover:
        row = []
        for x in range(size):
            r = g = b = a = 0.0
            for j, w in taken:
                pr, pg, pb, pa = across[j][x]
                r, g, b, a = r + pr * w, g + pg * w, b + pb * w, a + pa * w
            if a <= 0:
                row += [0, 0, 0, 0]
            else:
                row += [min(255, round(r / a)), min(255, round(g / a)), min(255, round(b / a)),
                        min(255, round(a))]
        out.append(row)
    return out


# --- ICO --------------------------------------------------------------------------------------


def decode_bitmap(data, width):
    """An ICO's bitmap picture (BITMAPINFOHEADER, colours, AND mask) as rows of RGBA bytes."""
    if len(data) < 40:
        raise BadIcon("a bitmap picture shorter than its header")
    size, w, h2, _planes, bits = struct.unpack("<IiiHH", data[:16])
    height = h2 // 2
    if w != width or height != width or bits not in (1, 4, 8, 24, 32):
        raise BadIcon(f"a bitmap picture of {w} x {height} pixels, {bits} bits a pixel")
    colours = struct.unpack("<I", data[32:36])[0] or (1 << bits if bits <= 8 else 0)
    palette_at = size
    pixels_at = palette_at + 4 * colours
    stride = ((w * bits + 31) // 32) * 4
    mask_stride = ((w + 31) // 32) * 4
    mask_at = pixels_at + stride * height
    if len(data) < mask_at + mask_stride * height:
        raise BadIcon("a bitmap picture cut short")

    def colour(index):
        b, g, r = data[palette_at + 4 * index:palette_at + 4 * index + 3]
        return r, g, b

    rows = []
    for y in range(height):
        line = data[pixels_at + (height - 1 - y) * stride:]
        mask = data[mask_at + (height - 1 - y) * mask_stride:]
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
    """{size: (bits, RGBA rows, raw picture)} of the ICO's square pictures, the richest of each
    size (a PNG counts as 32 bits)."""
    if len(data) < 6 or data[:4] != b"\x00\x00\x01\x00":
        raise BadIcon("not an ICO file")
    count = struct.unpack("<H", data[4:6])[0]
    best, classic = {}, {}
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
            width, rows = decode_png(picture)
            if width != w:
                continue
            bits = 32
        else:
            bits = struct.unpack("<H", picture[14:16])[0] if len(picture) >= 16 else 0
            rows = decode_bitmap(picture, w)
            if bits == 4 and w in CLASSIC_SIZES:
                classic[w] = picture
        if w not in best or bits > best[w][0]:
            best[w] = (bits, rows)
    return best, classic


# --- The icon set ------------------------------------------------------------------------------


def bgra_dib(rows):
    """A 32-bit BITMAPINFOHEADER picture with its AND mask, bottom row first."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels, mask = b"", b""
    mask_stride = ((size + 31) // 32) * 4
    for row in reversed(rows):
        bits = 0
        for x in range(size):
            r, g, b, a = row[4 * x:4 * x + 4]
            pixels += bytes((b, g, r, a))
            bits = (bits << 1) | (1 if a == 0 else 0)
        mask += (bits << (8 * mask_stride - size)).to_bytes(mask_stride, "big")
    return header + pixels + mask


def classic_picture(rows):
    """The picture in the 16 colours, each pixel the nearest; a mostly transparent one clear."""
    out = []
    for row in rows:
        line = []
        for x in range(len(rows)):
            r, g, b, a = row[4 * x:4 * x + 4]
            if a < 128:
                line.append(CLEAR)
                continue
            line.append(min(range(len(PALETTE)), key=lambda i: (PALETTE[i][0] - r) ** 2
                            + (PALETTE[i][1] - g) ** 2 + (PALETTE[i][2] - b) ** 2))
        out.append(line)
    return out


def ico_file(entries):
    """ENTRIES: (size, colours, bits, picture bytes)."""
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for size, colours, bits, picture in entries:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, colours, 0, 1, bits, len(picture),
                           offset)
        offset += len(picture)
    return out + b"".join(picture for _, _, _, picture in entries)


def icon_set(data):
    """(ICO bytes, {size: PNG bytes}) from the maker's icon."""
    classic = {}
    if data.startswith(PNG_SIGNATURE):
        width, height, depth, kind, *_ = png_header(data)
        if width != height or not 256 <= width <= LARGEST:
            raise BadIcon(f"a PNG of {width} x {height} pixels")
        width, rows = decode_png(data)
        pictures = {width: rows}
    else:
        best, classic = pictures_of_ico(data)
        pictures = {size: rows for size, (_bits, rows) in best.items()}
    largest = max(pictures, default=0)
    missing = [size for size in set(WINDOWS_SIZES + THEME_SIZES) - set(pictures) if size > largest]
    if missing:
        found = ", ".join(str(size) for size in sorted(pictures)) or "no square picture"
        raise BadIcon(f"an ICO of {found} pixels")

    def at(size):
        if size in pictures:
            return pictures[size]
        source = min(s for s in pictures if s > size)
        return scale_down(source, pictures[source], size)

    scaled = {size: at(size) for size in sorted(set(WINDOWS_SIZES + THEME_SIZES))}
    theme = {size: encode_png(size, scaled[size]) for size in THEME_SIZES}
    return windows_icon(scaled, classic), theme


def windows_icon(scaled, classic):
    """The ICO of the RGBA pictures SCALED ({size: rows}, each of WINDOWS_SIZES), and the
    16-colour pictures CLASSIC ({size: picture bytes}) or, where it has none, SCALED's in the
    16 colours."""
    entries = []
    for size in WINDOWS_SIZES:
        # The large one as PNG, as Windows stores it; the small ones as bitmaps, which every
        # Windows draws.
        picture = encode_png(size, scaled[size]) if size == 256 else bgra_dib(scaled[size])
        entries.append((size, 0, 32, picture))
    for size in CLASSIC_SIZES:
        entries.append((size, 16, 4, classic.get(size) or dib(classic_picture(scaled[size]))))
    return ico_file(entries)


def main(icon, out_dir):
    ico, pictures = icon_set(Path(icon).read_bytes())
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
        sys.exit(f"{sys.argv[1]}: {problem}; it takes {TAKES}")
