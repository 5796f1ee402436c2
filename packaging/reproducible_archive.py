#!/usr/bin/env python3
"""Sets what an archive would otherwise take from the builder, in place: the owner (user and
group 0) and, in a .deb's outer ar archive, the members' modes (0644), which cpack takes from
the files it wrote under the builder's umask. Nothing else changes: sizes, times and the
members' bytes stay as they are.

Usage: reproducible_archive.py FILE.deb|FILE.ddeb|FILE.zip ...
"""
import struct
import sys


def fix_ar(data: bytearray) -> None:
    if data[:8] != b"!<arch>\n":
        raise ValueError("not an ar archive")
    at = 8
    while at < len(data):
        header = data[at:at + 60]
        if len(header) != 60 or header[58:60] != b"`\n":
            raise ValueError(f"no member header at {at}")
        data[at + 28:at + 34] = b"0".ljust(6)  # user
        data[at + 34:at + 40] = b"0".ljust(6)  # group
        data[at + 40:at + 48] = b"100644".ljust(8)  # mode
        size = int(header[48:58].decode("ascii").strip())
        at += 60 + size + (size & 1)


def zero_unix_owner(data: bytearray, start: int, length: int) -> None:
    """Zeroes the user and group of the Info-ZIP Unix extra field (0x7875) in an extra block."""
    at, end = start, start + length
    while at + 4 <= end:
        tag, size = struct.unpack_from("<HH", data, at)
        body = at + 4
        if tag == 0x7875 and size >= 3:
            uid_size = data[body + 1]
            uid_at = body + 2
            data[uid_at:uid_at + uid_size] = bytes(uid_size)
            gid_size = data[uid_at + uid_size]
            gid_at = uid_at + uid_size + 1
            data[gid_at:gid_at + gid_size] = bytes(gid_size)
        elif tag == 0x7855 and size >= 4:  # the older Unix field: user and group, 2 bytes each
            data[body:body + 4] = bytes(4)
        at = body + size


def fix_zip(data: bytearray) -> None:
    end = data.rfind(b"PK\x05\x06")
    if end < 0:
        raise ValueError("no end of central directory")
    entries, directory_size, directory_at = struct.unpack_from("<HII", data, end + 10)
    at = directory_at
    for _ in range(entries):
        if data[at:at + 4] != b"PK\x01\x02":
            raise ValueError(f"no central directory entry at {at}")
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, at + 28)
        local_at = struct.unpack_from("<I", data, at + 42)[0]
        zero_unix_owner(data, at + 46 + name_len, extra_len)
        if data[local_at:local_at + 4] != b"PK\x03\x04":
            raise ValueError(f"no local header at {local_at}")
        local_name_len, local_extra_len = struct.unpack_from("<HH", data, local_at + 26)
        zero_unix_owner(data, local_at + 30 + local_name_len, local_extra_len)
        at += 46 + name_len + extra_len + comment_len


def main() -> int:
    for path in sys.argv[1:]:
        with open(path, "rb") as file:
            data = bytearray(file.read())
        if path.endswith(".zip"):
            fix_zip(data)
        elif path.endswith((".deb", ".ddeb")):
            fix_ar(data)
        else:
            print(f"{path}: neither a zip nor a .deb", file=sys.stderr)
            return 1
        with open(path, "r+b") as file:
            file.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
