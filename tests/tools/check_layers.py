#!/usr/bin/env python3
"""Holds the includes of the tree to the layer table in layers.txt.

Every `#include "folder/file.h"` in a source of a layer must name the layer itself or one the
table allows below it; an include of a system header that only the platform layer may use
(SDL, ncurses, POSIX) must stand in the folders the table's `system-headers` line names.
Prints each offending include as FILE:LINE and exits 1 when there is one.

Usage: check_layers.py [ROOT]   (ROOT defaults to the repository holding this script)
"""
import pathlib
import re
import sys

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}
LOCAL_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]*"', re.M)
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s+<((?:SDL2?/|n?curses|unistd|dirent|fcntl|termios|signal\.h'
                            r'|poll\.h|sys/|pwd\.h|glob\.h|fnmatch|spawn\.h|dlfcn\.h)[^>]*)>', re.M)


def read_table(path):
    allowed, system_folders = {}, set()
    for raw in path.read_text().splitlines():
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        name, _, rest = line.partition(":")
        name, targets = name.strip(), rest.split()
        if name == "system-headers":
            system_folders.update(targets)
        else:
            allowed[name] = set(targets) | {name}
    return allowed, system_folders


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def violations(root):
    allowed, system_folders = read_table(root / "layers.txt")
    found = []
    for folder in sorted(allowed):
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            text = path.read_text(errors="replace")
            rel = path.relative_to(root)
            for m in LOCAL_INCLUDE.finditer(text):
                target = m.group(1)
                if target in allowed and target not in allowed[folder]:
                    found.append(f"{rel}:{line_of(text, m.start())}: includes {target}/, "
                                 f"which {folder}/ may not reach")
            if folder not in system_folders:
                for m in SYSTEM_INCLUDE.finditer(text):
                    found.append(f"{rel}:{line_of(text, m.start())}: includes <{m.group(1)}>, "
                                 f"which only {', '.join(sorted(system_folders))}/ may use")
    return found


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2])
    found = violations(root)
    for v in found:
        print(v)
    if found:
        print(f"{len(found)} include(s) against layers.txt")
        return 1
    print("layers: every include runs down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
