#!/usr/bin/env python3
"""Writes the string table and the settings table of the SDK reference.

    GenerateTables.py strings SOURCES_DIR OUT.md
    GenerateTables.py settings SNAPSHOT_CPP MEANINGS_TXT STRINGS_DIR OUT.md

strings:  every string id of the English source (SOURCES_DIR/0x0409.txt) with its text, its
          inserts, the comment above it, and the languages that translate it (languages.txt and
          the other language files).
settings: every entry of the built-in settings table of the code (kBuiltInSettings in
          SNAPSHOT_CPP: name, type, default), with the registry values it is read from and its
          meaning from MEANINGS_TXT ("<name><TAB><meaning>"). A setting without a meaning, or a
          meaning of a setting the code does not have, is an error: the table cannot fall behind
          the code.
Exit code 0, or 1 with the reason on stderr.
"""

import os
import re
import sys

INSERT = re.compile(r"%(\d{1,2})(?:!([^!]*)!)?")
ENTRY = re.compile(r"^(0x[0-9A-Fa-f]+|\d+)\t(.*)$")
SETTINGS_KEY = "SOFTWARE\\Ostravel\\Brenwick\\Keys\\Settings"


def fail(message):
    sys.stderr.write("GenerateTables: " + message + "\n")
    sys.exit(1)


def unescape(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            out.append({"r": "\r", "n": "\n", "t": "\t", "\\": "\\"}.get(text[i + 1], "\\" + text[i + 1]))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def read_source(path):
    """[(id, text, comment)] of one language file, in file order."""
    entries, comment = [], []
    with open(path, encoding="utf-8-sig") as f:
        for raw in f:
            line = raw.rstrip("\r\n")
            if line.startswith("#"):
                body = line[1:].strip()
                if body.startswith("---") or not body:
                    comment = []
                else:
                    comment.append(body)
                continue
            if not line.strip():
                comment = []
                continue
            m = ENTRY.match(line)
            if not m:
                fail(f"{path}: malformed line: {line!r}")
            entries.append((int(m.group(1), 0), unescape(m.group(2)), " ".join(comment)))
            comment = []
    return entries


def cell(text):
    """A text as a Markdown table cell: escapes written as in the sources, | escaped."""
    shown = text.replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n").replace("\t", "\\t")
    shown = shown.replace("|", "\\|")
    return "`" + shown.replace("`", "'") + "`" if shown else "(empty)"


def inserts(text):
    found = []
    for m in INSERT.finditer(text.replace("%%", "")):
        conversion = m.group(2) or "s"
        name = f"%{m.group(1)}" + (f"!{m.group(2)}!" if m.group(2) else "")
        kind = {"s": "text", "d": "number", "u": "number", "X": "hexadecimal", "02X": "hexadecimal, 2 digits",
                "08X": "hexadecimal, 8 digits"}.get(conversion, conversion)
        entry = f"`{name}` ({kind})"
        if entry not in found:
            found.append(entry)
    return ", ".join(found) if found else "—"


def strings_table(sources, out):
    english = read_source(os.path.join(sources, "0x0409.txt"))
    languages = []
    with open(os.path.join(sources, "languages.txt"), encoding="utf-8-sig") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if line and not line.startswith("#"):
                fields = line.split("\t")
                languages.append((fields[0], fields[1] if len(fields) > 1 else fields[0]))
    translated = {}
    for language, _ in languages:
        path = os.path.join(sources, language + ".txt")
        if language == "0x0409" or not os.path.exists(path):
            continue
        for string_id, text, _ in read_source(path):
            translated.setdefault(string_id, []).append(language)
    lines = [
        "# String table",
        "",
        "Generated at build time from the English string source of kelvarn.exe (`res/strings/0x0409.txt`);",
        "it lists every string id of the string block built into the executable. Texts are shown with",
        "the escapes of the sources (`\\r\\n` a line break); `{b}…{\\b}` is bold and `{hN}…{\\h}` hyperlink N",
        "in the rich-text windows. Inserts follow the Win32 FormatMessage grammar and must be kept, with",
        "the same count, in a translation (your own `tavix.msg`, built with `kelvarn-res compile-strings`).",
        "Ask for a text with `PSE_LoadString(id)` in a plug-in, or request 2100 in a session.",
        "",
        "Languages of the block: " + ", ".join(f"{lid} {name}" for lid, name in languages) + ".",
        "A language without a text of its own for an id shows the English text.",
        "",
        "| Id | English text | Inserts | Translated in | What it is |",
        "|---|---|---|---|---|",
    ]
    for string_id, text, comment in english:
        langs = translated.get(string_id, [])
        lines.append(f"| 0x{string_id:04X} | {cell(text)} | {inserts(text)} | {len(langs)} of "
                     f"{len(languages) - 1} | {comment.replace('|', '/')} |")
    return "\n".join(lines) + "\n"


BUILT_IN = re.compile(r'\{LW\("([^"]+)"\),\s*Config::k(Integer|String)Setting,\s*(0x[0-9A-Fa-f]+|\d+)\}')


def settings_table(snapshot, meanings_path, sources, out):
    with open(snapshot, encoding="utf-8") as f:
        code = f.read()
    table = re.search(r"kBuiltInSettings\[\]\s*=\s*\{(.*?)\n\};", code, re.S)
    if not table:
        fail(f"{snapshot}: no kBuiltInSettings table")
    rows = BUILT_IN.findall(table.group(1))
    listed = [line.strip() for line in table.group(1).splitlines() if line.strip().startswith("{")]
    if len(rows) != len(listed) or not rows:
        fail(f"{snapshot}: {len(listed)} entries in kBuiltInSettings, {len(rows)} understood")
    meanings = {}
    with open(meanings_path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if line and not line.startswith("#"):
                name, _, meaning = line.partition("\t")
                meanings[name] = meaning.strip()
    names = [r[0] for r in rows]
    missing = [n for n in names if not meanings.get(n)]
    unknown = [n for n in meanings if n not in names]
    if missing or unknown:
        fail(f"{meanings_path}: no meaning for {missing}; meanings of settings the code lacks: {unknown}")
    english = {i: t for i, t, _ in read_source(os.path.join(sources, "0x0409.txt"))}
    lines = [
        "# Settings table",
        "",
        "Generated at build time from the table of built-in settings in the code of kelvarn.exe. Each",
        "dotted name is one registry value: the components before the last one are the key path below",
        f"`{SETTINGS_KEY}`, the last one is the value name. kelvarn.exe reads the value from",
        "HKEY_CURRENT_USER first and from HKEY_LOCAL_MACHINE only when the user's value is missing or of",
        "another type (value by value); a value of another type counts as missing. The settings are read",
        "when kelvarn.exe starts and again when the user picks another language. Integer settings are",
        "REG_DWORD, string settings REG_SZ. A default \"text 0x…\" is that string of the string table in",
        "the current language (English unless your own `tavix.msg` translates it).",
        "",
        "| Setting | Registry value (HKCU, then HKLM) | Type | Default | Meaning |",
        "|---|---|---|---|---|",
    ]
    for name, kind, default in rows:
        parts = name.split(".")
        key = SETTINGS_KEY + "\\" + "\\".join(parts[:-1])
        registry = f"`{key}` value `{parts[-1]}`"
        value = int(default, 0)
        if kind == "Integer":
            shown, reg = str(value), "REG_DWORD"
        elif value == 0:
            shown, reg = "empty", "REG_SZ"
        else:
            text = english.get(value, "")
            shown = f"text 0x{value:04X} ({cell(text) if text else 'empty'})"
            reg = "REG_SZ"
        lines.append(f"| `{name}` | {registry} | {reg} | {shown} | {meanings[name]} |")
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) == 4 and argv[1] == "strings":
        text = strings_table(argv[2], argv[3])
    elif len(argv) == 6 and argv[1] == "settings":
        text = settings_table(argv[2], argv[3], argv[4], argv[5])
    else:
        fail("usage: GenerateTables.py strings SOURCES OUT | settings SNAPSHOT_CPP MEANINGS STRINGS OUT")
    out = argv[-1]
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
