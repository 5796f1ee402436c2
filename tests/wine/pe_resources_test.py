#!/usr/bin/env python3
"""What Windows reads out of each built exe before and around running it, read the same way.

Wine pads or forgives much of what Windows' loader refuses: a manifest whose assembly version
has three parts starts under Wine and fails on Windows with error 14001. So the resources are
read here straight from the PE files, with the rules Windows applies:

- RT_MANIFEST, ID 1: one well-formed XML document; the root `assembly` in the asm.v1
  namespace with manifestVersion 1.0; assemblyIdentity of type win32 with a name and a
  version of four parts, each 0 to 65535; requestedExecutionLevel asInvoker without UI
  access; the Common Controls 6 dependency; per-monitor (v2) dpi awareness with the
  system-aware fallback.
- RT_VERSION, ID 1: a VS_VERSIONINFO whose fixed part carries the same four numbers as the
  manifest and the project's version, for an application.
- RT_GROUP_ICON, ID 1: 16, 32, 48 and 256 pixel icons at 8 bits per channel with alpha, and
  the 32 and 16 pixel pair in 16 colours; each an RT_ICON present in the file whose picture
  is what the group says (a PNG or a bitmap of that size and depth).

  pe_resources_test.py --version X.Y.Z --arch x64|x86 EXE...   checks the exes
  pe_resources_test.py --self-test                             shows each rule refusing a
                                                              manifest that breaks it
"""
import argparse
import os
import struct
import sys
import xml.etree.ElementTree as ET

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
MACHINES = {"x64": (0x8664, 0x20B), "x86": (0x14C, 0x10B)}

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
WS_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
WS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"
COMMON_CONTROLS = {
    "type": "win32",
    "name": "Microsoft.Windows.Common-Controls",
    "version": "6.0.0.0",
    "publicKeyToken": "6595b64144ccf1df",
}


class Refused(Exception):
    pass


# --- The PE file ----------------------------------------------------------------------------


class PeFile:
    def __init__(self, data, arch):
        self.data = data
        if data[:2] != b"MZ":
            raise Refused("no MZ header")
        pe = self.u32(0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise Refused("no PE signature")
        machine, sections = struct.unpack_from("<HH", data, pe + 4)
        optional_size = struct.unpack_from("<H", data, pe + 20)[0]
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        if (machine, magic) != MACHINES[arch]:
            raise Refused(f"machine {machine:#x}, optional header {magic:#x}: not an {arch} exe")
        directories = optional + (112 if magic == 0x20B else 96)
        self.resource_rva, self.resource_size = struct.unpack_from("<II", data, directories + 2 * 8)
        if self.resource_rva == 0:
            raise Refused("no resources")
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            vsize, vaddr, rawsize, rawptr = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            self.sections.append((vaddr, max(vsize, rawsize), rawptr, rawsize))
        self.root = self.offset(self.resource_rva)

    def u32(self, offset):
        return struct.unpack_from("<I", self.data, offset)[0]

    def offset(self, rva):
        for vaddr, size, rawptr, rawsize in self.sections:
            if vaddr <= rva < vaddr + size and rva - vaddr < rawsize:
                return rawptr + rva - vaddr
        raise Refused(f"RVA {rva:#x} lies in no section")

    def entries(self, directory):
        named, ids = struct.unpack_from("<HH", self.data, directory + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", self.data, directory + 16 + 8 * i)
            key = None if name & 0x80000000 else name  # named entries are not ours
            yield key, target & 0x7FFFFFFF, bool(target & 0x80000000)

    def resources(self, kind):
        """{id: bytes} of every resource of a type, in any language (Windows takes any)."""
        found = {}
        for key, target, is_dir in self.entries(self.root):
            if key != kind or not is_dir:
                continue
            for name, name_target, name_is_dir in self.entries(self.root + target):
                if not name_is_dir:
                    raise Refused(f"type {kind}: a resource without a language level")
                for _, leaf, leaf_is_dir in self.entries(self.root + name_target):
                    if leaf_is_dir:
                        raise Refused(f"type {kind}: too deep a resource tree")
                    rva, size = struct.unpack_from("<II", self.data, self.root + leaf)
                    start = self.offset(rva)
                    if start + size > len(self.data):
                        raise Refused(f"type {kind}, id {name}: data past the end of the file")
                    found.setdefault(name, []).append(self.data[start:start + size])
        for name, copies in found.items():
            if len(copies) != 1:
                raise Refused(f"type {kind}, id {name}: {len(copies)} languages, Windows would pick one")
        return {name: copies[0] for name, copies in found.items()}


# --- The manifest ----------------------------------------------------------------------------


def four_part_version(text, what):
    parts = text.split(".")
    if len(parts) != 4 or not all(p.isdigit() for p in parts):
        raise Refused(f"{what} version '{text}' is not four numbers (error 14001 on Windows)")
    numbers = tuple(int(p) for p in parts)
    if any(n > 65535 for n in numbers):
        raise Refused(f"{what} version '{text}' has a part above 65535 (error 14001 on Windows)")
    return numbers


def only(parent, path, what):
    found = parent.findall(path)
    if len(found) != 1:
        raise Refused(f"{len(found)} {what}, not one")
    return found[0]


def check_manifest(raw, project_version=None):
    """The manifest's four version numbers, or Refused with the rule it breaks."""
    if raw.startswith(b"\xef\xbb\xbf"):
        raw = raw[3:]
    try:
        root = ET.fromstring(raw)
    except ET.ParseError as error:
        raise Refused(f"the manifest is not well-formed XML: {error}")
    if root.tag != f"{{{ASM_V1}}}assembly":
        raise Refused(f"the root is {root.tag}, not assembly in {ASM_V1}")
    if root.get("manifestVersion") != "1.0":
        raise Refused("manifestVersion is not 1.0")

    identity = only(root, f"{{{ASM_V1}}}assemblyIdentity", "assemblyIdentity elements")
    if identity.get("type") != "win32":
        raise Refused(f"assemblyIdentity type is {identity.get('type')!r}, not 'win32'")
    if not identity.get("name"):
        raise Refused("assemblyIdentity has no name")
    version = four_part_version(identity.get("version") or "", "assemblyIdentity")
    if project_version is not None and version != project_version:
        raise Refused(f"assemblyIdentity version {version} is not the project's {project_version}")

    level = only(root, f"{{{ASM_V3}}}trustInfo/{{{ASM_V3}}}security/{{{ASM_V3}}}requestedPrivileges/"
                 f"{{{ASM_V3}}}requestedExecutionLevel", "requestedExecutionLevel elements")
    if level.get("level") != "asInvoker":
        raise Refused(f"requestedExecutionLevel is {level.get('level')!r}, not 'asInvoker'")
    if level.get("uiAccess", "false") != "false":
        raise Refused("the manifest asks for UI access")

    dependencies = root.findall(f"{{{ASM_V1}}}dependency/{{{ASM_V1}}}dependentAssembly/"
                                f"{{{ASM_V1}}}assemblyIdentity")
    controls = [d for d in dependencies if d.get("name") == COMMON_CONTROLS["name"]]
    if len(controls) != 1:
        raise Refused("no dependency on Common Controls 6")
    for attribute, value in COMMON_CONTROLS.items():
        if controls[0].get(attribute) != value:
            raise Refused(f"Common Controls dependency: {attribute} is "
                          f"{controls[0].get(attribute)!r}, not {value!r}")
    four_part_version(controls[0].get("version"), "Common Controls dependency")
    if controls[0].get("processorArchitecture") not in ("*", None):
        raise Refused("the Common Controls dependency names one architecture")

    settings = f"{{{ASM_V3}}}application/{{{ASM_V3}}}windowsSettings"
    aware = only(root, f"{settings}/{{{WS_2005}}}dpiAware", "dpiAware elements")
    if (aware.text or "").strip().lower() != "true/pm":
        raise Refused(f"dpiAware is {aware.text!r}, not true/pm: older systems would scale the window "
                      "blurred, and Windows 8.1 and 10 before 1703 stretch it on a monitor of another scale")
    awareness = only(root, f"{settings}/{{{WS_2016}}}dpiAwareness", "dpiAwareness elements")
    values = [v.strip().lower() for v in (awareness.text or "").split(",")]
    if values != ["permonitorv2", "system"]:
        raise Refused(f"dpiAwareness is {awareness.text!r}, not per monitor v2 then system")
    return version


# --- The version block and the icons --------------------------------------------------------


def version_node(raw, offset):
    """One node of a version block: (key, value bytes, children)."""
    length, value_length, kind = struct.unpack_from("<HHH", raw, offset)
    end = offset + length
    if length < 6 or end > len(raw):
        raise Refused("a version block node runs past its resource")
    key_end = offset + 6
    while raw[key_end:key_end + 2] != b"\0\0":
        key_end += 2
        if key_end >= end:
            raise Refused("a version block key has no end")
    key = raw[offset + 6:key_end].decode("utf-16-le")
    value_start = (key_end + 2 + 3) & ~3
    value = raw[value_start:value_start + value_length * (2 if kind == 1 else 1)]
    children, child = [], (value_start + len(value) + 3) & ~3
    while child < end:
        children.append(version_node(raw, child))
        child = (child + struct.unpack_from("<H", raw, child)[0] + 3) & ~3
    return key, value, children


def check_version_block(raw, manifest_version, project_text):
    key, fixed, children = version_node(raw, 0)
    if key != "VS_VERSION_INFO" or len(fixed) < 52:
        raise Refused("the version resource is no VS_VERSIONINFO with a fixed part")
    (signature, _, file_ms, file_ls, product_ms, product_ls, mask, flags, _, file_type) = \
        struct.unpack_from("<10I", fixed, 0)
    if signature != 0xFEEF04BD:
        raise Refused("the fixed part's signature is wrong")
    numbers = (file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF)
    if numbers != manifest_version:
        raise Refused(f"FileVersion {numbers} is not the manifest's {manifest_version}")
    if (product_ms, product_ls) != (file_ms, file_ls):
        raise Refused("ProductVersion differs from FileVersion")
    if file_type != 1:  # VFT_APP
        raise Refused("the version block does not describe an application")
    if flags & mask:
        raise Refused("a debug or pre-release version block")
    strings = {}
    for name, _, tables in children:
        if name == "StringFileInfo":
            for _, _, entries in tables:
                for entry, value, _ in entries:
                    strings[entry] = value.decode("utf-16-le").rstrip("\0")
    for entry in ("FileVersion", "ProductVersion"):
        if strings.get(entry) != project_text:
            raise Refused(f"{entry} string is {strings.get(entry)!r}, not {project_text!r}")


def check_icons(groups, icons):
    if 1 not in groups:
        raise Refused("no icon group with ID 1")
    raw = groups[1]
    reserved, kind, count = struct.unpack_from("<HHH", raw, 0)
    if reserved != 0 or kind != 1 or len(raw) < 6 + 14 * count:
        raise Refused("the icon group is no GRPICONDIR")
    found = set()
    for i in range(count):
        width, height, _, _, _, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", raw, 6 + 14 * i)
        if icon_id not in icons or len(icons[icon_id]) != size:
            raise Refused(f"the icon group names icon {icon_id}, which is not in the file as listed")
        width, height = width or 256, height or 256
        picture = icons[icon_id]
        if picture.startswith(b"\x89PNG\r\n\x1a\n") and len(picture) >= 26:
            shown = struct.unpack_from(">IIBB", picture, 16)
            # 8 bits per channel, RGBA: what Windows draws of a PNG icon.
            if shown != (width, height, 8, 6):
                raise Refused(f"icon {icon_id}, listed as {width}x{height}, is a PNG of "
                              f"{shown[0]}x{shown[1]}, {shown[2]} bits, colour type {shown[3]}")
            shown_bits = 32
        elif len(picture) >= 16:
            w, h2, _, shown_bits = struct.unpack_from("<iiHH", picture, 4)
            if (w, h2) != (width, 2 * height):
                raise Refused(f"icon {icon_id}, listed as {width}x{height}, is a bitmap of "
                              f"{w}x{h2 // 2}")
        else:
            raise Refused(f"icon {icon_id} is neither a PNG nor a bitmap")
        if shown_bits != bits:
            raise Refused(f"icon {icon_id} is listed at {bits} bits, its picture has {shown_bits}")
        found.add((width, bits))
    wanted = [(size, 32) for size in (16, 32, 48, 256)] + [(32, 4), (16, 4)]
    for size, bits in wanted:
        if (size, bits) not in found:
            kind = "in 16 colours" if bits == 4 else "at 8 bits per channel"
            raise Refused(f"the icon group has no {size}x{size} icon {kind}")


def check_exe(path, arch, project_text):
    with open(path, "rb") as f:
        pe = PeFile(f.read(), arch)
    manifests = pe.resources(RT_MANIFEST)
    if list(manifests) != [1]:
        raise Refused(f"manifest IDs {sorted(manifests)}: Windows reads ID 1 only, and once")
    project = tuple(int(p) for p in (project_text.split(".") + ["0"] * 4)[:4])
    version = check_manifest(manifests[1], project)
    versions = pe.resources(RT_VERSION)
    if 1 not in versions:
        raise Refused("no version block with ID 1")
    check_version_block(versions[1], version, project_text)
    check_icons(pe.resources(RT_GROUP_ICON), pe.resources(RT_ICON))
    return version


# --- Each rule refuses what breaks it --------------------------------------------------------

GOOD = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <assemblyIdentity type="win32" name="FirmwareUpdate.Updater" version="1.2.3.0"/>
  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3"><security><requestedPrivileges>
    <requestedExecutionLevel level="asInvoker" uiAccess="false"/>
  </requestedPrivileges></security></trustInfo>
  <dependency><dependentAssembly>
    <assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0"
      processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"/>
  </dependentAssembly></dependency>
  <application xmlns="urn:schemas-microsoft-com:asm.v3"><windowsSettings>
    <dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>
    <dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2, System</dpiAwareness>
  </windowsSettings></application>
</assembly>
"""

BROKEN = [
    ("a three-part version", 'version="1.2.3.0"/>', 'version="1.2.3"/>'),
    ("a part above 65535", 'version="1.2.3.0"/>', 'version="1.65536.3.0"/>'),
    ("five parts", 'version="1.2.3.0"/>', 'version="1.2.3.0.0"/>'),
    ("a version that is no number", 'version="1.2.3.0"/>', 'version="1.2.x.0"/>'),
    ("no version", ' version="1.2.3.0"/>', "/>"),
    ("not the project's version", 'version="1.2.3.0"/>', 'version="1.2.4.0"/>'),
    ("malformed XML", "</assembly>", "</assembly"),
    ("the root in no namespace", ' xmlns="urn:schemas-microsoft-com:asm.v1"', ""),
    ("the wrong manifestVersion", 'manifestVersion="1.0"', 'manifestVersion="2.0"'),
    ("the wrong assembly type", 'type="win32" name="FirmwareUpdate', 'type="win64" name="FirmwareUpdate'),
    ("no assembly name", ' name="FirmwareUpdate.Updater"', ""),
    ("trustInfo in the wrong namespace", 'trustInfo xmlns="urn:schemas-microsoft-com:asm.v3"',
     'trustInfo xmlns="urn:schemas-microsoft-com:asm.v9"'),
    ("an elevating execution level", 'level="asInvoker"', 'level="requireAdministrator"'),
    ("UI access", 'uiAccess="false"', 'uiAccess="true"'),
    ("no Common Controls 6", 'version="6.0.0.0"', 'version="5.82.0.0"'),
    ("a wrong public key token", "6595b64144ccf1df", "6595b64144ccf1de"),
    ("no dpi awareness", ">true/pm</dpiAware>", ">false</dpiAware>"),
    ("system-aware only where per monitor v2 is missing", ">true/pm</dpiAware>", ">true</dpiAware>"),
    ("system awareness only", ">PerMonitorV2, System<", ">System<"),
    ("per monitor v2 without a fallback", ">PerMonitorV2, System<", ">PerMonitorV2<"),
]


def ico_as_resources(data):
    """An ICO file as the resource compiler stores it: one RT_GROUP_ICON (ID 1) whose entries
    name RT_ICONs 1, 2, ..."""
    count = struct.unpack_from("<H", data, 4)[0]
    group, icons = struct.pack("<HHH", 0, 1, count), {}
    for i in range(count):
        entry = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        length, offset = entry[6], entry[7]
        icons[i + 1] = data[offset:offset + length]
        group += struct.pack("<BBBBHHIH", *entry[:7], i + 1)
    return {1: group}, icons


def icon_cases(ico):
    """(what, groups, icons) of the project's icon and of icons that break a rule."""
    groups, icons = ico_as_resources(ico)
    yield "the project's icon", groups, icons, True
    sizes = [(struct.unpack_from("<B", groups[1], 6 + 14 * i)[0] or 256,
              struct.unpack_from("<H", groups[1], 6 + 14 * i + 6)[0]) for i in range(len(icons))]
    for dropped, (size, bits) in enumerate(sizes):
        group = bytearray(groups[1])
        struct.pack_into("<H", group, 4, len(sizes) - 1)
        del group[6 + 14 * dropped:6 + 14 * dropped + 14]
        yield f"no {size} px icon of {bits} bits", {1: bytes(group)}, icons, False
    big = next(i for i, (size, _) in enumerate(sizes) if size == 256) + 1
    png = bytearray(icons[big])
    png[24] = 16
    yield "a 256 px PNG of 16 bits per channel", groups, {**icons, big: bytes(png)}, False
    group = bytearray(groups[1])
    struct.pack_into("<H", group, 6 + 14 * (big - 1) + 6, 8)
    yield "a 32-bit picture listed at 8 bits", {1: bytes(group)}, icons, False


def self_test():
    failures = 0
    ico = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging",
                            "icons", "updater.ico"), "rb").read()
    for what, groups, icons, good in icon_cases(ico):
        try:
            check_icons(groups, icons)
            if not good:
                print(f"FAIL icons, {what}: accepted")
                failures += 1
        except Refused as error:
            if good:
                print(f"FAIL icons, {what}: refused: {error}")
                failures += 1
            else:
                print(f"ok   icons, {what}: {error}")
    try:
        check_manifest(GOOD.encode(), (1, 2, 3, 0))
    except Refused as error:
        print(f"FAIL the good manifest is refused: {error}")
        failures += 1
    for what, old, new in BROKEN:
        assert old in GOOD, what
        try:
            check_manifest(GOOD.replace(old, new, 1).encode(), (1, 2, 3, 0))
            print(f"FAIL {what}: accepted")
            failures += 1
        except Refused as error:
            print(f"ok   {what}: {error}")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--self-test", action="store_true")
    parser.add_argument("--version")
    parser.add_argument("--arch", choices=sorted(MACHINES))
    parser.add_argument("exes", nargs="*")
    args = parser.parse_args()
    if args.self_test:
        return 1 if self_test() else 0
    if not args.exes or not args.version or not args.arch:
        parser.error("give --version, --arch and the exes")
    failures = 0
    for exe in args.exes:
        try:
            version = check_exe(exe, args.arch, args.version)
            print(f"ok   {exe}: manifest {'.'.join(map(str, version))}, version block, icons")
        except (Refused, struct.error) as error:
            print(f"FAIL {exe}: {error}")
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
