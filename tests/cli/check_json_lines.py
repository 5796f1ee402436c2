#!/usr/bin/env python3
"""Checks every JSON line the console programs printed in the simulator tests against the
documented schema, and that every event the schema names was seen at least once.

The schema is open, as the documentation promises readers: any object may carry fields it does
not list, and an event it does not name passes its last branch. The lines are checked against a
closed copy, so that a field or an event the programs print but the schema lacks fails here.

Usage: check_json_lines.py SCHEMA FOLDER
"""
import copy
import json
import pathlib
import sys

try:
    import jsonschema
except ImportError:
    print("the JSON schema check needs python3-jsonschema (Debian's package of that name)")
    sys.exit(1)


def is_later_event(branch):
    return "const" not in branch["properties"]["event"]


def closed(schema):
    """The schema with no field beyond those it lists and no event beyond those it names."""
    strict = copy.deepcopy(schema)
    strict["oneOf"] = [b for b in strict["oneOf"] if not is_later_event(b)]
    for part in strict["oneOf"] + list(strict["$defs"].values()):
        if part.get("type", "object") == "object" and "properties" in part:
            part["additionalProperties"] = False
    return strict


def open_problems(schema):
    """Where the published schema is not as open as the documentation says."""
    problems = []
    text = json.dumps(schema)
    if '"additionalProperties": false' in text:
        problems.append("the schema closes an object with additionalProperties: false")
    later = [b for b in schema["oneOf"] if is_later_event(b)]
    named = {b["properties"]["event"]["const"] for b in schema["oneOf"] if not is_later_event(b)}
    if len(later) != 1:
        problems.append("the schema has no one branch for the events of a later version")
    elif set(later[0]["properties"]["event"]["not"]["enum"]) != named:
        problems.append("the branch for later events does not leave out exactly the named ones")
    return problems


def main():
    schema = json.loads(pathlib.Path(sys.argv[1]).read_text(encoding="utf-8"))
    jsonschema.Draft202012Validator.check_schema(schema)
    problems = open_problems(schema)
    for problem in problems:
        print(problem)
    validator = jsonschema.Draft202012Validator(closed(schema))
    files = sorted(pathlib.Path(sys.argv[2]).glob("*.jsonl"))
    if not files:
        print("no JSON lines were kept: the console tests did not run")
        return 1
    seen = set()
    failures = len(problems)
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
    named = {b["properties"]["event"]["const"] for b in schema["oneOf"] if not is_later_event(b)}
    for missing in sorted(named - seen):
        print(f"no test printed the event {missing!r}")
        failures += 1
    print(f"{lines} lines in {len(files)} files, {len(named)} events, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
