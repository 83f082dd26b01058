#!/usr/bin/env python3
"""Runs the examples of the partner README shipped in the package and compares what they print
with what the README says they print, so that a wrong example fails the suite.

    PartnerReadmeCheck.py --dist DIST --wine-run WINE_RUN --shots KELVARN_SHOTS_EXE --work DIR

The README (DIST/partner/README.md) holds two examples, each followed by the output it promises:

- the program: a code block that starts with "kelvarn-partner " is run from DIST/partner; the
  next code block lists lines it prints, each of which must appear in its output, in that order;
- the library: the ```cpp block with "wmain" is written to a file and built with the ```sh block
  that follows it, from a folder where "sdk" is the package's SDK (so its include paths must
  resolve against DIST/sdk/include); the program is run with the path of DIST/kelvarn.exe, and
  the next code block after "prints" must be exactly what it prints.

Both examples show the error window of request 3007; the window driver presses "Exit" in it, as
the README says the user does. Every finding is printed; exit code 0 when none.
"""

import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys

findings = []


def finding(text):
    findings.append(text)
    print("FAIL: " + text)


def blocks(readme):
    """[(language, text, position)] of every fenced code block."""
    return [(m.group(1), m.group(2), m.start()) for m in re.finditer(r"^```(\w*)\n(.*?)^```", readme, re.S | re.M)]


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_with_windows(args, program, arguments):
    """PROGRAM's output lines, with "Exit" pressed in the error window; and the driver's verdict."""
    command = [args.wine_run, args.shots, "flow", "--process", "kelvarn.exe", "--step", "Error report", "-", "Exit",
               "--", winpath(program)] + arguments
    result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=240)
    text = result.stdout.decode("utf-8", "replace").replace("\r", "")
    print(text)
    lines = [line[4:] for line in text.splitlines() if line.startswith("  | ")]
    return lines, "kelvarn-shots: flow result 0" in text


def in_order(expected, lines):
    """The first expected line that does not appear in `lines` after the previous one, or None."""
    position = 0
    for line in expected:
        while position < len(lines) and lines[position] != line:
            position += 1
        if position == len(lines):
            return line
        position += 1
    return None


def check_program(args, readme, found):
    commands = [(text, pos) for lang, text, pos in found if text.startswith("kelvarn-partner ") and "[" not in text]
    if len(commands) != 1:
        finding(f"the README has {len(commands)} kelvarn-partner examples, expected 1")
        return
    command, position = commands[0]
    following = [text for lang, text, pos in found if pos > position]
    if not following:
        finding("the kelvarn-partner example is not followed by its output")
        return
    expected = [line for line in following[0].splitlines() if line.strip()]
    arguments = shlex.split(command.strip())[1:]
    lines, driver_ok = run_with_windows(args, os.path.join(args.dist, "partner", "kelvarn-partner.exe"), arguments)
    missing = in_order(expected, lines)
    if missing is not None:
        finding(f"kelvarn-partner did not print, in the README's order: {missing}")
    if "session went as asked" not in lines or not driver_ok:
        finding("the kelvarn-partner example did not go as asked")


def check_library(args, readme, found):
    programs = [(text, pos) for lang, text, pos in found if lang == "cpp" and "wmain" in text]
    if len(programs) != 1:
        finding(f"the README has {len(programs)} complete library programs, expected 1")
        return
    source, position = programs[0]
    builds = [text for lang, text, pos in found if lang == "sh" and pos > position]
    outputs = [(text, pos) for lang, text, pos in found if lang == "" and pos > position]
    if not builds or not outputs:
        finding("the library program lacks its build command or its output")
        return
    build = builds[0].replace("\\\n", " ")
    expected = [line for line in outputs[0][0].splitlines() if line.strip()]

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    os.symlink(os.path.join(os.path.abspath(args.dist), "sdk"), os.path.join(args.work, "sdk"))
    names = re.findall(r"-o\s+(\S+)\s+(\S+\.cpp)", build)
    if not names:
        finding(f"the build command names no program and source: {build}")
        return
    executable, source_name = names[0]
    with open(os.path.join(args.work, source_name), "w", encoding="utf-8") as f:
        f.write(source)
    result = subprocess.run(["bash", "-c", build], cwd=args.work, capture_output=True, text=True)
    if result.returncode != 0:
        finding(f"the library program does not build with the README's command:\n{result.stderr}")
        return
    lines, driver_ok = run_with_windows(args, os.path.join(args.work, executable),
                                        [winpath(os.path.join(args.dist, "kelvarn.exe"))])
    if lines != expected:
        finding(f"the library program printed {lines}, the README says {expected}")
    if not driver_ok:
        finding("the library program's session did not end as the README says")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--shots", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    path = os.path.join(args.dist, "partner", "README.md")
    if not os.path.exists(path):
        finding("the package has no partner/README.md")
        return 1
    with open(path, encoding="utf-8") as f:
        readme = f.read()
    found = blocks(readme)
    check_program(args, readme, found)
    check_library(args, readme, found)
    if findings:
        print(f"{len(findings)} findings")
        return 1
    print("partner README: both examples print what the README says")
    return 0


if __name__ == "__main__":
    sys.exit(main())
