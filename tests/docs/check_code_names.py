#!/usr/bin/env python3
"""Every name a document puts in backticks exists in the tree.

check_code_names.py --root TREE DOC...

A span is read as one of:
- a path (it has a "/" or ends in a file's extension or ".*"): a file or folder of that path,
  or one ending in that path (posix/unique_fd.h is base/posix/unique_fd.h); "name.*" is any file of that stem; a span
  starting with "_" is the end of a file's name;
- a test's name (Layers.Something): a test the build adds;
- a code name (FindTheHid, hid::HidApi, UpdateSession::Run): each part a word of the sources.
Anything else (a command line, a value with spaces) is not a name and is left alone.
"""

import argparse
import fnmatch
import os
import re
import sys

SKIPPED_DIRS = {".git", "build", "node_modules", "__pycache__"}
SOURCE_SUFFIXES = (".h", ".cpp", ".cmake", ".txt", ".in", ".rc", ".py", ".sh")
FILE_SUFFIX = re.compile(r"\.(\*|[A-Za-z0-9]{1,5})$")
CODE_NAME = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_~][A-Za-z0-9_]*)*$")
TEST_NAME = re.compile(r"^[A-Z][A-Za-z0-9]*\.[A-Z][A-Za-z0-9]*$")


def tree_files(root):
    files = []
    for folder, dirs, names in os.walk(root):
        dirs[:] = [d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("build")]
        rel = os.path.relpath(folder, root)
        for name in names:
            files.append(os.path.normpath(os.path.join(rel, name)).replace(os.sep, "/"))
    return files


def spans(text):
    """(line number, text) of each inline code span outside fenced blocks."""
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if fenced:
            continue
        for match in re.finditer(r"(`+)(.+?)\1", line):
            yield number, match.group(2).strip()


def path_exists(span, files, folders):
    if span.endswith("/"):
        wanted = span.rstrip("/")
        return any(f == wanted or f.endswith("/" + wanted) for f in folders)
    if span.startswith("_"):
        return any(f.endswith(span) for f in files)
    # A path may be given from its library's folder (posix/unique_fd.h in base/).
    return any(fnmatch.fnmatchcase(f, span) or fnmatch.fnmatchcase(f, "*/" + span) for f in files)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("docs", nargs="+")
    args = parser.parse_args()

    files = tree_files(args.root)
    folders = sorted({f.rsplit("/", 1)[0] for f in files if "/" in f} |
                     {"/".join(f.split("/")[:i]) for f in files for i in range(1, f.count("/"))})
    words = set()
    tests = set()
    for f in files:
        if not f.endswith(SOURCE_SUFFIXES) or f.startswith("docs/"):
            continue
        with open(os.path.join(args.root, f), encoding="utf-8", errors="replace") as source:
            text = source.read()
        words.update(re.findall(r"[A-Za-z_][A-Za-z0-9_]*", text))
        if f.endswith(("CMakeLists.txt", ".cmake")):
            tests.update(re.findall(r"add_test\(NAME\s+([A-Za-z0-9_.]+)", text))

    missing = []
    for doc in args.docs:
        with open(doc, encoding="utf-8") as page:
            text = page.read()
        shown = os.path.relpath(doc, args.root)
        for number, span in spans(text):
            if "/" in span or (FILE_SUFFIX.search(span) and not TEST_NAME.match(span)):
                if " " not in span and not path_exists(span, files, folders):
                    missing.append(f"{shown}:{number}: `{span}`: no such file or folder")
            elif TEST_NAME.match(span):
                if span not in tests:
                    missing.append(f"{shown}:{number}: `{span}`: no test of that name")
            elif CODE_NAME.match(span):
                absent = [part for part in span.split("::") if part not in words]
                if absent:
                    missing.append(f"{shown}:{number}: `{span}`: {', '.join(absent)} "
                                   "is in no source")
    if missing:
        print("Names in the documents that the tree does not have:", file=sys.stderr)
        for line in missing:
            print("  " + line, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
