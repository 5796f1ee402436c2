#!/usr/bin/env python3
"""Holds every table of the programs' messages in the documentation against what the programs
say: message_table runs each program on the simulator, clicks each button in each situation
that stops an update, and prints what the button then reads. For each table this checks that
it lists exactly the captions the programs show, in the programs' order; that it says on which
buttons each one appears; and that each caption's explanation names every situation in which
the programs show it (a missing image in a folder that cannot be written among them).

Usage: check_message_tables.py --table MESSAGE_TABLE --readme README.md --cli docs/cli.md
         [--man PROGRAM=PAGE.1 ...] [--readme-txt PROGRAM=README.txt ...]
"""
import argparse
import collections
import re
import subprocess
import sys

# What an explanation must say for each situation, in words a reader finds there.
SITUATION_WORDS = {
    "image-empty": r"\bempty\b",
    "image-shorter-than-a-record": r"shorter than 40|no whole (40-byte )?record",
    "image-missing": r"\bmissing\b",
    "image-missing-in-a-folder-that-cannot-be-written":
        r"missing.*(folder|directory).*(may not|cannot|can't) (be )?writ",
    "image-too-large": r"1,310,679",
    "image-not-a-file": r"not a (regular|plain) file|no regular file",
    "image-not-readable": r"cannot be read|no (read )?access|may not be read",
    "device-caps-unreadable": r"capabilit|report (sizes|lengths)",
    "device-reports-too-short": r"too short",
}

failures = []


def fail(where, what):
    failures.append(f"{where}: {what}")


def observed(table):
    lines = subprocess.run([table], check=True, capture_output=True, text=True).stdout
    problems = collections.OrderedDict()  # caption -> {"buttons": {program: set}, "situations": set}
    statuses = collections.OrderedDict()  # caption -> programs
    for line in lines.splitlines():
        program, button, situation, caption = line.split("\t")
        if program == "table":
            problems[caption] = {"buttons": collections.defaultdict(set), "situations": set()}
            continue
        if caption == "-":
            continue
        if situation == "update":
            statuses.setdefault(caption, set()).add(program)
            continue
        if situation not in SITUATION_WORDS:
            fail("message_table", f"a situation this check does not know: {situation}")
            continue
        if caption not in problems:
            fail("message_table", f'{program} shows "{caption}", which is not in its table')
            continue
        problems[caption]["buttons"][program].add(button)
        problems[caption]["situations"].add(situation)
    for caption, entry in problems.items():
        if not entry["situations"]:
            fail("message_table", f'"{caption}" of the table is shown in no situation tried')
    return problems, statuses


def quoted(text):
    return [" ".join(q.split()) for q in re.findall(r'"([^"]+)"', text)]


def check_entries(where, entries, problems, buttons_of):
    """ENTRIES: [(caption, shown_on_text, meaning)] as the document lists them; BUTTONS_OF:
    caption -> the set of buttons on which it is shown, as the programs do it."""
    listed = [caption for caption, _, _ in entries]
    if listed != list(problems):
        fail(where, f"lists {listed}; the programs show {list(problems)}, in this order")
    for caption, shown_on, meaning in entries:
        if caption not in problems:
            continue
        expected = buttons_of(caption)
        if set(quoted(shown_on)) != expected:
            fail(where, f'"{caption}" is said to appear on {sorted(set(quoted(shown_on)))}; '
                 f"the programs show it on {sorted(expected)}")
        flat = " ".join(meaning.split()).lower()
        for situation in sorted(problems[caption]["situations"]):
            if not re.search(SITUATION_WORDS[situation], flat):
                fail(where, f'"{caption}" does not say that the programs show it when '
                     f"{situation.replace('-', ' ')}: {meaning!r}")


def all_buttons(problems):
    return lambda caption: set().union(*problems[caption]["buttons"].values())


def program_buttons(problems, program):
    return lambda caption: problems[caption]["buttons"].get(program, set())


def readme_md(path, problems):
    text = open(path, encoding="utf-8").read()
    rows = re.findall(r'^\| "([^"]+)" \| ([^|]+) \| ([^|]+) \|$', text, re.M)
    if not rows:
        fail(path, "holds no table of the captions (| \"Caption\" | shown on | meaning |)")
    check_entries(path, rows, problems, all_buttons(problems))


def roff_text(text):
    text = text.replace("\\(lq", '"').replace("\\(rq", '"').replace("\\-", "-")
    text = re.sub(r"\\f[BIRP]", "", text)
    return re.sub(r"^\.(B|I|BR|IR|RB|RI) ", "", text, flags=re.M)


def man_page(program, path, problems):
    page = open(path, encoding="utf-8").read()
    match = re.search(r"^\.SH DIAGNOSTICS\n(.*?)(?=^\.SH )", page, re.M | re.S)
    if not match:
        fail(path, "has no DIAGNOSTICS")
        return
    intro, *items = re.split(r"^\.TP\n", match.group(1), flags=re.M)
    entries = []
    for item in items:
        lines = item.split("\n", 1)
        caption = roff_text(lines[0]).strip()
        entries.append((caption, roff_text(intro), roff_text(lines[1] if len(lines) > 1 else "")))
    check_entries(path, entries, problems, program_buttons(problems, program))


def readme_txt(program, path, problems):
    text = open(path, encoding="utf-8").read().replace("\r\n", "\n")
    match = re.search(r"^WHEN THE BUTTON SHOWS A MESSAGE\n\n(.*?)\n\n(.*?)(?=\n\n[A-Z][A-Z ,]+\n)", text, re.M | re.S)
    if not match:
        fail(path, "has no part WHEN THE BUTTON SHOWS A MESSAGE")
        return
    intro, body = match.groups()
    entries = []
    for block in re.split(r'\n(?=")', body):
        found = re.match(r'"([^"]+)"\s+(.*)', block, re.S)
        if found:
            entries.append((found.group(1), intro, found.group(2)))
    check_entries(path, entries, problems, program_buttons(problems, program))


def cli_md(path, statuses):
    text = open(path, encoding="utf-8").read()
    match = re.search(r"status lines \(the window's button captions: (.*?)\)", text, re.S)
    if not match:
        fail(path, "does not list the window's button captions")
        return
    listed = quoted(match.group(1))
    if listed != list(statuses):
        fail(path, f"lists the captions {listed}; the programs show {list(statuses)} on the way")


def pairs(values):
    for value in values:
        program, _, path = value.partition("=")
        yield program, path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--table", required=True)
    parser.add_argument("--readme")
    parser.add_argument("--cli")
    parser.add_argument("--man", action="append", default=[])
    parser.add_argument("--readme-txt", action="append", default=[])
    args = parser.parse_args()
    problems, statuses = observed(args.table)
    if len(problems) < 5 or not statuses:
        fail("message_table", f"printed too little: {list(problems)}, {list(statuses)}")
    if args.readme:
        readme_md(args.readme, problems)
    if args.cli:
        cli_md(args.cli, statuses)
    for program, path in pairs(args.man):
        man_page(program, path, problems)
    for program, path in pairs(args.readme_txt):
        readme_txt(program, path, problems)
    checked = (bool(args.readme) + bool(args.cli) + len(args.man) + len(args.readme_txt))
    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"message tables: {checked} documents against {len(problems)} captions and "
          f"{len(statuses)} stages, {len(failures)} disagreements")
    return 1 if failures or not checked else 0


if __name__ == "__main__":
    sys.exit(main())
