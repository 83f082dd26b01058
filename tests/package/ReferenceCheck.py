#!/usr/bin/env python3
"""The reference shipped in the package cannot drift from the executable:

1. dist/sdk/doc/strings.md and settings.md are what the sources generate today;
2. the string table lists exactly the string ids of the block inside the packaged kelvarn.exe,
   each with its English text there (read back with the resource tool);
3. the settings table lists exactly the built-in settings of the code (printed by the settings
   dump, a program linked with the settings code), in its order, with their types, defaults and
   registry values below the code's own settings key;
4. REFERENCE.md names every export of Exports.h and every IGui operation of IGui.h, and the
   tables it links to are shipped beside it.

    ReferenceCheck.py --dist DIST --sources TREE --res-tool TOOL --wine-run WINE_RUN
                      --settings-dump EXE

TOOL is the resource tool kelvarn-res of the host build, or the Windows one (a name ending in
".exe", run under Wine). Every finding is printed; exit code 0 when none.
"""

import argparse
import filecmp
import os
import re
import subprocess
import sys
import tempfile

findings = []


def finding(text):
    findings.append(text)
    print("FAIL: " + text)


def table_rows(path):
    """The cells of every data row of the Markdown table in `path`."""
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line.startswith("| ") or line.startswith("|---"):
                continue
            cells = [c.strip() for c in re.split(r"(?<!\\)\|", line)[1:-1]]
            if cells and cells[0] in ("Id", "Setting"):
                continue
            rows.append(cells)
    return rows


def code_text(cell):
    """The text of a `...` cell as the string sources write it."""
    if cell == "(empty)":
        return ""
    if not (cell.startswith("`") and cell.endswith("`")):
        return None
    return cell[1:-1].replace("\\|", "|")


def check_generated(args, doc):
    generator = os.path.join(args.sources, "cmake", "GenerateTables.py")
    strings = os.path.join(args.sources, "res", "strings")
    with tempfile.TemporaryDirectory() as work:
        runs = {
            "strings.md": [generator, "strings", strings],
            "settings.md": [generator, "settings", os.path.join(args.sources, "config", "portable",
                                                               "ConfigSnapshot.cpp"),
                            os.path.join(args.sources, "sdk", "doc", "settings-meaning.txt"), strings],
        }
        for name, command in runs.items():
            out = os.path.join(work, name)
            result = subprocess.run([sys.executable] + command + [out], capture_output=True, text=True)
            if result.returncode != 0:
                finding(f"generating {name} from the sources failed: {result.stderr.strip()}")
            elif not os.path.exists(os.path.join(doc, name)):
                finding(f"the package lacks sdk/doc/{name}")
            elif not filecmp.cmp(out, os.path.join(doc, name), shallow=False):
                finding(f"sdk/doc/{name} is not what the sources generate today (rebuild the package)")


def check_strings(args, doc):
    rows = table_rows(os.path.join(doc, "strings.md"))
    table = {}
    for cells in rows:
        text = code_text(cells[1])
        if text is None:
            finding(f"strings.md: malformed row {cells}")
            continue
        table[int(cells[0], 16)] = text
    windows = args.res_tool.lower().endswith(".exe")
    tool = [args.wine_run, args.res_tool] if windows else [args.res_tool]
    path = (lambda p: "Z:" + os.path.abspath(p).replace("/", "\\")) if windows else (lambda p: p)
    with tempfile.TemporaryDirectory() as work:
        result = subprocess.run(tool + ["extract-strings", path(os.path.join(args.dist, "kelvarn.exe")), "-d",
                                        path(work)], capture_output=True, text=True)
        if result.returncode != 0:
            finding(f"the resource tool could not read the strings of kelvarn.exe: {result.stderr.strip()}")
            return
        executable = {}
        with open(os.path.join(work, "0x0409.txt"), encoding="utf-8-sig") as f:
            for line in f:
                line = line.rstrip("\r\n")
                if line.startswith("#") or "\t" not in line:
                    continue
                string_id, text = line.split("\t", 1)
                executable[int(string_id, 16)] = text
    for string_id in sorted(set(executable) - set(table)):
        finding(f"string 0x{string_id:04X} of kelvarn.exe is missing from strings.md")
    for string_id in sorted(set(table) - set(executable)):
        finding(f"strings.md lists 0x{string_id:04X}, which kelvarn.exe does not have")
    for string_id in sorted(set(table) & set(executable)):
        if table[string_id] != executable[string_id]:
            finding(f"string 0x{string_id:04X}: strings.md says {table[string_id]!r}, kelvarn.exe has "
                    f"{executable[string_id]!r}")
    print(f"string table: {len(table)} ids, {len(executable)} in kelvarn.exe")


def check_settings(args, doc):
    result = subprocess.run([args.wine_run, args.settings_dump], capture_output=True, text=True)
    if result.returncode != 0:
        finding(f"the settings dump failed: {result.stderr.strip()}")
        return
    lines = [line.rstrip("\r") for line in result.stdout.splitlines() if line.strip()]
    key = lines[0].split("\t", 1)[1].rstrip("\\")
    code = [line.split("\t") for line in lines[1:]]
    rows = table_rows(os.path.join(doc, "settings.md"))
    names = [cells[0].strip("`") for cells in rows]
    if names != [c[0] for c in code]:
        finding(f"settings.md lists {names}, the code {[c[0] for c in code]}")
        return
    for cells, (name, kind, default) in zip(rows, code):
        parts = name.split(".")
        path = "\\".join([key] + parts[:-1])
        registry = f"`{path}` value `{parts[-1]}`"
        if cells[1] != registry:
            finding(f"{name}: registry value {cells[1]}, expected {registry}")
        expected_type = "REG_DWORD" if kind == "integer" else "REG_SZ"
        if cells[2] != expected_type:
            finding(f"{name}: type {cells[2]}, the code's is {kind} ({expected_type})")
        value = int(default, 16)
        if kind == "integer":
            if cells[3] != str(value):
                finding(f"{name}: default {cells[3]}, the code's is {value}")
        elif value == 0:
            if cells[3] != "empty":
                finding(f"{name}: default {cells[3]}, the code's is the empty text")
        elif not cells[3].startswith(f"text 0x{value:04X} "):
            finding(f"{name}: default {cells[3]}, the code's is text 0x{value:04X}")
        if not cells[4]:
            finding(f"{name}: no meaning")
    print(f"settings table: {len(rows)} settings, as in the code")


def check_reference(args, doc):
    with open(os.path.join(doc, "REFERENCE.md"), encoding="utf-8") as f:
        reference = f.read()
    include = os.path.join(args.dist, "sdk", "include")
    with open(os.path.join(include, "Exports.h"), encoding="utf-8") as f:
        exports = set(re.findall(r"KELVARN_API[^;]*?\b((?:PS[ECA]_\w+)|ProtectSdkVersion)\s*[\[(]", f.read()))
    with open(os.path.join(include, "IGui.h"), encoding="utf-8") as f:
        operations = set(re.findall(r"virtual [^;(]*?\b(\w+)\s*\(", f.read()))
    if len(exports) < 30 or len(operations) < 15:
        finding(f"only {len(exports)} exports and {len(operations)} IGui operations found in the headers")
    for name in sorted(exports | operations | {"PSU_CreateObjects", "PSU_DeleteObjects"}):
        if not re.search(r"\b" + re.escape(name) + r"\b", reference):
            finding(f"REFERENCE.md does not describe {name}")
    for link in set(re.findall(r"\]\(([\w.-]+\.md)\)", reference)):
        if not os.path.exists(os.path.join(doc, link)):
            finding(f"REFERENCE.md links to {link}, which is not shipped beside it")
    print(f"REFERENCE.md: {len(exports)} exports, {len(operations)} IGui operations")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True)
    parser.add_argument("--sources", required=True)
    parser.add_argument("--res-tool", required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--settings-dump", required=True)
    args = parser.parse_args()
    doc = os.path.join(args.dist, "sdk", "doc")
    check_generated(args, doc)
    check_strings(args, doc)
    check_settings(args, doc)
    check_reference(args, doc)
    if findings:
        print(f"{len(findings)} findings")
        return 1
    print("reference: the tables are generated, current and match the executable")
    return 0


if __name__ == "__main__":
    sys.exit(main())
