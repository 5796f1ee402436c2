#!/usr/bin/env python3
"""Prints the strings of a Windows executable's version block, one "Name=Value" a line, read
from its resource section the way the block is laid out (VS_VERSIONINFO, StringFileInfo,
StringTable, String), so that a packaging check can compare them with the build's settings
without running Windows.

    version_strings.py EXE
"""
import struct
import sys


def resource_section(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + optional_size
    for i in range(sections):
        name, _vsize, vaddr, raw_size, raw_at = struct.unpack_from("<8sIIII", data, table + 40 * i)
        if name.rstrip(b"\0") == b".rsrc":
            return data[raw_at:raw_at + raw_size], vaddr
    raise ValueError("no resource section")


def version_block(rsrc, base):
    """The data of the first RT_VERSION (16) resource."""
    def directory(at):
        named, numbered = struct.unpack_from("<HH", rsrc, at + 12)
        for i in range(named + numbered):
            ident, target = struct.unpack_from("<II", rsrc, at + 16 + 8 * i)
            yield ident, target

    for ident, target in directory(0):
        if ident == 16 and target & 0x80000000:
            level = target & 0x7FFFFFFF
            while True:
                _, target = next(directory(level))
                if not target & 0x80000000:
                    rva, size = struct.unpack_from("<II", rsrc, target)
                    return rsrc[rva - base:rva - base + size]
                level = target & 0x7FFFFFFF
    raise ValueError("no version block")


def strings(block):
    """(name, value) of every String in the block's StringFileInfo."""
    def nodes(at, end):
        while at + 6 <= end:
            length, value_length, kind = struct.unpack_from("<HHH", block, at)
            if length == 0:
                return
            key_end = at + 6
            while block[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = block[at + 6:key_end].decode("utf-16-le")
            value_at = (key_end + 2 + 3) & ~3
            yield key, at, at + length, value_at, value_length, kind
            at = (at + length + 3) & ~3

    out = []
    _, start, end, value_at, value_length, _ = next(nodes(0, len(block)))
    children = (value_at + value_length + 3) & ~3
    for key, _at, info_end, info_value, _vl, _kind in nodes(children, end):
        if key != "StringFileInfo":
            continue
        for _table, _t, table_end, table_value, _tvl, _tk in nodes(info_value, info_end):
            for name, _s, _e, text_at, text_length, _k in nodes(table_value, table_end):
                text = block[text_at:text_at + 2 * text_length].decode("utf-16-le").rstrip("\0")
                out.append((name, text))
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    data = open(sys.argv[1], "rb").read()
    rsrc, base = resource_section(data)
    for name, value in strings(version_block(rsrc, base)):
        sys.stdout.buffer.write(f"{name}={value}\n".encode())


if __name__ == "__main__":
    main()
