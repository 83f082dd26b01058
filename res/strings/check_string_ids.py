#!/usr/bin/env python3
"""Checks StringIds.h against the English string source.

Every id the header names must be defined in 0x0409.txt, and the comment beside it must be
the start of its English text, so that a renumbered or reworded string cannot leave the code
asking for the wrong text.

    check_string_ids.py HEADER ENGLISH_SOURCE [STAMP]

Prints each mismatch and exits 1; writes STAMP when everything holds.
"""
import re
import sys

CONSTANT = re.compile(r"^\s*constexpr unsigned int (k\w+) = (0x[0-9A-Fa-f]{4});\s*//(.*)$")
SOURCE_LINE = re.compile(r"^(0x[0-9A-Fa-f]{4})\t(.*)$")


def main(header, source, stamp=None):
    texts = {}
    with open(source, encoding="utf-8") as f:
        for line in f:
            match = SOURCE_LINE.match(line.rstrip("\n"))
            if match:
                texts[int(match.group(1), 16)] = match.group(2)
    problems = []
    names = {}
    with open(header, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            match = CONSTANT.match(line.rstrip("\n"))
            if not match:
                continue
            name, value, comment = match.group(1), int(match.group(2), 16), match.group(3).strip()
            where = f"{header}:{number}: {name}"
            if value in names:
                problems.append(f"{where}: 0x{value:04X} is also {names[value]}")
            names[value] = name
            if value not in texts:
                problems.append(f"{where}: 0x{value:04X} is not defined in {source}")
            elif not texts[value].startswith(comment):
                problems.append(f"{where}: the English text of 0x{value:04X} is \"{texts[value][:60]}\", "
                                f"not \"{comment}\"")
    for problem in problems:
        print(problem)
    if problems:
        return 1
    if stamp:
        with open(stamp, "w", encoding="utf-8") as f:
            f.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
