#!/usr/bin/env python3
"""Checks every JSON line the console programs printed in the simulator tests against the
documented schema, and that every event the schema names was seen at least once.

Usage: check_json_lines.py SCHEMA FOLDER
"""
import json
import pathlib
import sys

try:
    import jsonschema
except ImportError:
    print("the JSON schema check needs python3-jsonschema (Debian's package of that name)")
    sys.exit(1)


def main():
    schema = json.loads(pathlib.Path(sys.argv[1]).read_text(encoding="utf-8"))
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    files = sorted(pathlib.Path(sys.argv[2]).glob("*.jsonl"))
    if not files:
        print("no JSON lines were kept: the console tests did not run")
        return 1
    seen = set()
    failures = 0
    lines = 0
    for path in files:
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            lines += 1
            try:
                value = json.loads(line)
            except json.JSONDecodeError as error:
                print(f"{path.name}:{number}: not JSON ({error}): {line}")
                failures += 1
                continue
            errors = sorted(validator.iter_errors(value), key=lambda e: list(e.path))
            for error in errors:
                print(f"{path.name}:{number}: {error.message}: {line}")
                failures += 1
            if isinstance(value, dict):
                seen.add(value.get("event"))
    named = {branch["properties"]["event"]["const"] for branch in schema["oneOf"]}
    for missing in sorted(named - seen):
        print(f"no test printed the event {missing!r}")
        failures += 1
    print(f"{lines} lines in {len(files)} files, {len(named)} events, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
