#!/usr/bin/env python3
"""Holds docs/protocol.md against the figures of the built programs: protocol_figures prints
their report IDs and lengths and every wait, measured on the simulator's clock. This checks
the page's table of figures row by row; every wait in milliseconds the page names, section by
section (a Zuzev section may name only Zuzev's waits, an OrvexUpdate section only
OrvexUpdate's); and each report ID, record length and limit it states in its text.

Usage: check_protocol_figures.py --figures PROTOCOL_FIGURES --page docs/protocol.md
"""
import argparse
import re
import subprocess
import sys

# The figures table: row -> (Zuzev's figure, OrvexUpdate's figure, how the page writes it).
# None: the program has no such wait ("none").
TABLE = {
    "first look for the bootloader, after the entry report":
        ("zuzev-first-look-ms", "orvex-first-look-ms", "ms"),
    "between two looks while the device is away":
        ("zuzev-look-interval-ms", "orvex-look-interval-ms", "ms"),
    "rest once the bootloader is found": (None, "orvex-rest-ms", "ms"),
    "a look before each attempt": (None, "orvex-look-before-attempt-ms", "ms"),
    "before the manufacturer string": (None, "orvex-pause-before-manufacturer-ms", "ms"),
    "after each data report":
        ("zuzev-pause-after-data-report-ms", "orvex-pause-after-data-report-ms", "ms"),
    "between the looks after the last record": (None, "orvex-looks-after-last-interval-ms", "ms"),
    "entry report ID": ("entry-report-id", "entry-report-id", "id"),
    "data report ID": ("zuzev-data-report-id", "orvex-data-report-id", "id"),
    "shortest entry report, ID byte included":
        ("entry-report-smallest", "entry-report-smallest", "number"),
    "shortest data report, ID byte included":
        ("data-report-smallest", "data-report-smallest", "number"),
    "record": ("record-bytes", "record-bytes", "bytes"),
    "most records an image holds": ("records-largest", "records-largest", "number"),
    "largest image": ("image-bytes-largest", "image-bytes-largest", "bytes"),
}
# Waits the page names that are the device's or the emulator's, not the programs': the
# emulator's restart after the entry report (its --reset-after-ms).
DEVICE_WAITS_MS = {20}

failures = []


def fail(what):
    failures.append(what)


def figures(program):
    out = subprocess.run([program], check=True, capture_output=True, text=True).stdout
    return {name: int(value) for name, value in (line.split() for line in out.splitlines())}


def written(value, how):
    if how == "ms":
        return "none" if value == 0 else f"{value} ms"
    if how == "id":
        return "none (lead byte 0x00)" if value == 0 else f"0x{value:02X}"
    if how == "bytes":
        return f"{value:,} bytes"
    return f"{value:,}"


def check_table(page, f):
    section = re.search(r"^## The programs' figures\n(.*?)(?=^## )", page, re.S | re.M)
    if not section:
        return fail("no section \"The programs' figures\"")
    seen = set()
    for row in re.findall(r"^\| (.+?) \| (.+?) \| (.+?) \|$", section.group(1), re.M):
        label, zuzev, orvex = row
        if label in ("Figure", "---") or set(label) <= {"-"}:
            continue
        if label not in TABLE:
            fail(f"the figures table has a row '{label}' that no figure of the programs backs")
            continue
        seen.add(label)
        zuzev_figure, orvex_figure, how = TABLE[label]
        for program, cell, figure in (("Zuzev", zuzev, zuzev_figure),
                                      ("OrvexUpdate", orvex, orvex_figure)):
            want = "none" if figure is None else written(f[figure], how)
            if cell != want:
                fail(f"figures table, '{label}', {program}: the page says '{cell}', "
                     f"the program '{want}'")
    for label in TABLE:
        if label not in seen:
            fail(f"the figures table lacks the row '{label}'")


def sections(page):
    """(heading, text) of each section and subsection."""
    parts = re.split(r"^(#{2,3} .*)$", page, flags=re.M)
    yield "", parts[0]
    for i in range(1, len(parts), 2):
        yield parts[i], parts[i + 1]


def check_waits(page, f):
    zuzev = {v for k, v in f.items() if k.startswith("zuzev-") and k.endswith("-ms")}
    orvex = {v for k, v in f.items() if k.startswith("orvex-") and k.endswith("-ms")}
    for heading, text in sections(page):
        if heading.startswith("### Zuzev"):
            allowed, whose = zuzev, "Zuzev's"
        elif heading.startswith("### OrvexUpdate"):
            allowed, whose = orvex, "OrvexUpdate's"
        else:
            allowed, whose = zuzev | orvex | DEVICE_WAITS_MS, "the programs'"
        for match in re.finditer(r"\b(\d[\d,]*)\s+ms\b", text):
            value = int(match.group(1).replace(",", ""))
            if value not in allowed:
                line = text[:match.start()].count("\n")
                fail(f"{heading or 'the introduction'}: '{match.group(0)}' (line {line + 1} of "
                     f"the section) is none of {whose} waits {sorted(allowed)}")
    orvex_text = "".join(t for h, t in sections(page) if h.startswith("### OrvexUpdate"))
    words = {"One": 1, "Two": 2, "Three": 3, "Four": 4, "Five": 5, "Six": 6, "Seven": 7}
    for word in re.findall(r"\b(\w+) seconds of rest", orvex_text):
        if words.get(word.capitalize(), -1) * 1000 != f["orvex-rest-ms"]:
            fail(f"OrvexUpdate's rest is '{word} seconds', the program rests "
                 f"{f['orvex-rest-ms']} ms")


def check_text(page, f):
    record = f["record-bytes"]
    ids = {f["entry-report-id"], f["orvex-data-report-id"]}
    for match in re.findall(r"report\s+ID\s+\*\*(0x[0-9A-Fa-f]+|\d+)\*\*", page):
        if int(match, 0) not in ids:
            fail(f"'report ID {match}' is neither the entry report's nor a data report's ID")
    if not re.search(rf"report ID \*\*{f['entry-report-id']}\*\*", page):
        fail(f"the page does not give the entry report's ID {f['entry-report-id']}")
    if not re.search(rf"report ID \*\*0x{f['orvex-data-report-id']:02X}\*\*", page):
        fail(f"the page does not give OrvexUpdate's data report ID")
    for match in re.findall(r"\b(\d+)-byte record", page):
        if int(match) != record:
            fail(f"'{match}-byte record': a record is {record} bytes")
    for match in re.findall(r"\b(\d+)\s+bytes\s+(?:per\s+feature\s+report|of\s+the\s+image)", page):
        if int(match) != record:
            fail(f"'{match} bytes per report': a record is {record} bytes")
    for a, b in re.findall(r"bytes (\d+)k to (\d+)k \+ (?:\d+)", page):
        if int(a) != record or int(b) != record:
            fail(f"'bytes {a}k to {b}k': a record is {record} bytes")
    limits = re.findall(r"at most\s+([\d,]+)\s+records\s+\(([\d,]+)\s+bytes\)", page)
    if not limits:
        fail("the page does not say how many records an image holds at most")
    for records, size in limits:
        if int(records.replace(",", "")) != f["records-largest"] or \
                int(size.replace(",", "")) != f["image-bytes-largest"]:
            fail(f"'at most {records} records ({size} bytes)': the programs take "
                 f"{f['records-largest']:,} records, {f['image-bytes-largest']:,} bytes")
    smallest = {f["entry-report-smallest"], f["data-report-smallest"]}
    for match in re.findall(r"\| at least (\d+)\b", page):
        if int(match) not in smallest:
            fail(f"a report length 'at least {match}' is neither shortest report {sorted(smallest)}")
    for match in re.findall(r"at least (\d+)\s+payload bytes", page):
        if int(match) + 1 not in smallest:
            fail(f"'at least {match} payload bytes' is no shortest report less its ID byte")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--figures", required=True)
    parser.add_argument("--page", required=True)
    args = parser.parse_args()
    f = figures(args.figures)
    page = open(args.page, encoding="utf-8").read()
    check_table(page, f)
    check_waits(page, f)
    check_text(page, f)
    for failure in failures:
        print(f"FAIL {failure}")
    if not failures:
        print(f"ok   {args.page}: every figure is the programs'")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
