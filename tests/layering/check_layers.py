#!/usr/bin/env python3
"""Checks the includes of src/ against the layers of docs/ARCHITECTURE.md.

src/ holds two libraries, src/core and src/gui; each folder of a library is a layer, and its
headers are named from the library's folder ("os/os.h", "desktop/file_icons.h"). A file may
include headers of its own layer and of the layers before it in LAYERS, never of a later one.
The core layers include no Qt header at all. Every offence is printed as "file:line: ..." and
the exit status is 1 when there is one.
"""

import pathlib
import re
import sys

# Lowest first, as docs/ARCHITECTURE.md lists them.
LAYERS = [
    "os",
    "messages",
    "paths",
    "tray",
    "settings",
    "transfer",
    "commands",
    "desktop",
    "dialogs",
    "app",
]
CORE = {"os", "messages", "paths", "tray", "settings", "transfer", "commands"}
# The library each layer lies in: its folder under src/.
LIBRARY = {layer: ("core" if layer in CORE else "gui") for layer in LAYERS}

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".cxx"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
# <QWidget>, <QtCore/QObject>, <QtDBus>, <qpa/...>, <qtimer.h>: anything of Qt's.
QT_HEADER = re.compile(r"^(Q[A-Za-z0-9_]*|qt[A-Za-z0-9_]*|qpa)(/|\.h$|$)")


def layer_of_header(header):
    """The layer a header named from its library's folder falls in, or None."""
    for layer in LAYERS:
        if header.startswith(layer + "/"):
            return layer
    return None


def layer_of(relative):
    """The layer a path relative to src/ falls in, or None for one outside every layer (or in
    the other library's folder)."""
    library, _, rest = relative.partition("/")
    layer = layer_of_header(rest)
    return layer if layer is not None and LIBRARY[layer] == library else None


def offences(src):
    rank = {layer: i for i, layer in enumerate(LAYERS)}
    found = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        relative = path.relative_to(src).as_posix()
        layer = layer_of(relative)
        if layer is None:
            found.append(f"{path}:1: {relative} is in no layer; add its folder to the layers")
            continue
        with path.open(encoding="utf-8", errors="replace") as lines:
            for number, line in enumerate(lines, start=1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                bracket, header = match.groups()
                closing = ">" if bracket == "<" else '"'
                where = f"{path}:{number}: {layer} includes {bracket}{header}{closing}"
                if layer in CORE and bracket == "<" and QT_HEADER.match(header):
                    found.append(f"{where}: a core layer includes no Qt header")
                    continue
                # Quoted names are relative to a library's folder unless the header stands
                # beside the file.
                if bracket == '"' and (path.parent / header).is_file() and "/" not in header:
                    target = layer
                else:
                    target = layer_of_header(header)
                if target is None:
                    continue
                if layer in CORE and target not in CORE:
                    found.append(f"{where}: a core layer includes no GUI layer")
                elif rank[target] > rank[layer]:
                    found.append(f"{where}: {target} is a layer above {layer}")
    return found


def main(argv):
    if len(argv) != 2:
        print(f"usage: {argv[0]} SRC_FOLDER", file=sys.stderr)
        return 2
    src = pathlib.Path(argv[1])
    if not src.is_dir():
        print(f"{src}: no such folder", file=sys.stderr)
        return 2
    found = offences(src)
    for offence in found:
        print(offence)
    if found:
        print(f"{len(found)} include(s) break the layers of docs/ARCHITECTURE.md")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
