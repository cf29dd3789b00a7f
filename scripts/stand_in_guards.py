#!/usr/bin/env python3
"""Checks that every function a vendor stand-in exports is guarded (sdk/entry_guard.h).

    stand_in_guards.py EXPORTS SOURCE_DIR [EXPORTS SOURCE_DIR ...]

EXPORTS is a built stand-in (its exported functions are read with nm -D) or a .txt file of
names, one a line. Each exported function must be defined in SOURCE_DIR/*.cpp as a
function-try-block closed by SIM_CATCH_ALL(...). Prints each one that is not and exits 1.
"""
import pathlib
import re
import subprocess
import sys


def exported(path):
    if path.suffix == ".txt":
        return [n.strip() for n in path.read_text().splitlines() if n.strip()]
    out = subprocess.run(["nm", "-D", "--defined-only", str(path)], check=True,
                         capture_output=True, text=True).stdout
    names = []
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] == "T" and not fields[2].startswith("_"):
            names.append(fields[2])
    return names


def matching(text, i):
    """The index just past the brace that closes the one at text[i], skipping literals and
    comments."""
    depth, n = 0, len(text)
    while i < n:
        c = text[i]
        if c in "\"'":
            i += 1
            while i < n and text[i] != c:
                i += 2 if text[i] == "\\" else 1
        elif text.startswith("//", i):
            i = text.find("\n", i)
            i = n if i < 0 else i
        elif text.startswith("/*", i):
            i = text.find("*/", i) + 1
        elif c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return n


def definitions(source_dir):
    """name -> whether its definition is guarded, for top-level definitions in the sources."""
    found = {}
    for source in sorted(pathlib.Path(source_dir).glob("*.cpp")):
        text = source.read_text()
        for m in re.finditer(r"^[A-Za-z_][\w \*]*?\b(\w+)\(", text, re.M):
            depth, i = 1, m.end()
            while i < len(text) and depth:
                depth += {"(": 1, ")": -1}.get(text[i], 0)
                i += 1
            brace = text.find("{", i)
            head = text[i:brace if brace >= 0 else len(text)]
            if brace < 0 or ";" in head:
                continue  # a declaration
            after = text[matching(text, brace):]
            guarded = (re.fullmatch(r"\s*try\s*", head) is not None and
                       after.lstrip().startswith("SIM_CATCH_ALL("))
            found[m.group(1)] = found.get(m.group(1), True) and guarded
    return found


def main(args):
    if not args or len(args) % 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    bad = []
    for exports, source_dir in zip(args[::2], args[1::2]):
        defined = definitions(source_dir)
        for name in exported(pathlib.Path(exports)):
            if name not in defined:
                bad.append(f"{exports}: {name}: no definition in {source_dir}")
            elif not defined[name]:
                bad.append(f"{exports}: {name}: not guarded (function-try-block and "
                           "SIM_CATCH_ALL)")
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
