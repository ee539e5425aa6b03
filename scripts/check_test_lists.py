#!/usr/bin/env python3
"""Every test that a GoogleTest program lists is run by ctest.

    scripts/check_test_lists.py BUILD_DIR

ctest learns a program's tests from its --gtest_list_tests output
(gtest_discover_tests). That output names each parameterised row with a
comment holding the row's printed value, and CMake reads it line by line:
a value whose text ends in a backslash joins the next row to its own line,
and that row is never run, silently. This check runs each program's own
listing (through the command ctest runs it with, e.g. Wine's) and fails
naming every test that no ctest entry's filter selects.
"""

import collections
import fnmatch
import json
import subprocess
import sys

FILTER = "--gtest_filter="


def ctest_entries(build_dir):
    out = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build_dir, check=True,
                         capture_output=True, text=True).stdout
    programs = collections.defaultdict(set)  # launch command -> filters
    for test in json.loads(out)["tests"]:
        command = test.get("command") or []
        for i, arg in enumerate(command):
            if arg.startswith(FILTER):
                programs[tuple(command[:i])].add(arg[len(FILTER):])
                break
    return programs


def runs(test_filter, name):
    """Whether a --gtest_filter value selects the test `name`."""
    positive, _, negative = test_filter.partition("-")
    chosen = any(fnmatch.fnmatchcase(name, p) for p in (positive or "*").split(":"))
    return chosen and not any(fnmatch.fnmatchcase(name, p) for p in negative.split(":") if p)


def listed_tests(launch):
    out = subprocess.run(list(launch) + ["--gtest_list_tests"], capture_output=True,
                         text=True, errors="replace", timeout=300).stdout
    names, suite = [], ""
    for line in out.splitlines():
        if not line.strip():
            continue
        name = line.split("#")[0].strip()
        if line.startswith(" "):
            names.append(suite + name)
        else:
            suite = name
    return names


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    programs = ctest_entries(sys.argv[1])
    if not programs:
        print("ctest runs no GoogleTest program here: nothing was checked")
        return 1
    lost = 0
    for launch, filters in sorted(programs.items()):
        names = listed_tests(launch)
        if not names:
            print("%s lists no tests" % launch[-1])
            lost += 1
        for name in names:
            if name not in filters and not any(runs(f, name) for f in filters):
                print("%s: %s is run by no ctest entry" % (launch[-1], name))
                lost += 1
    return 1 if lost else 0


if __name__ == "__main__":
    sys.exit(main())
