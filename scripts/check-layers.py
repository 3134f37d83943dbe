#!/usr/bin/env python3
"""Checks the layer order of the source folders.

README.md's layout table lists the folders from the bottom to the top; a file
includes its own folder and the folders listed before it. An include of a
folder listed after its own is an upward include and fails the check unless
README.md's "Allowed upward includes" table names the file with that include
(a header, or a folder ending in "/" for any header under it). tests/ and
bench/ sit on top and may include anything.

Usage: check-layers.py [ROOT]       check the tree at ROOT (default: the repo)
       check-layers.py --self-test  first check that the fixture tree
                                    tests/scripts/layers-fixture/ fails on
                                    exactly its one unlisted upward include,
                                    then check the repo
Exit status 0 when no unlisted upward include exists, 1 otherwise.
"""

import os
import re
import sys

TOP = {"tests", "bench"}
SOURCE_ENDINGS = (".cpp", ".h", ".hpp", ".c", ".cc", ".inl", ".mm")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
TICKED = re.compile(r"`([^`]+)`")


def top_folder(path):
    return path.split("/", 1)[0] if "/" in path else ""


def table_rows(lines, first_header):
    """The cells of the markdown table whose header row starts with first_header."""
    rows = []
    inside = False
    for line in lines:
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if not inside:
            inside = line.startswith("|") and cells[0] == first_header
            continue
        if not line.startswith("|"):
            break
        if set(cells[0]) <= {"-", ":"}:
            continue
        rows.append(cells)
    return rows


def read_order(root):
    """(layers bottom to top, {file: [allowed targets]}) from ROOT/README.md."""
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    layers = []
    for cells in table_rows(lines, "folder"):
        folder = top_folder(cells[0])
        if folder and folder not in layers:
            layers.append(folder)
    allowed = {}
    for cells in table_rows(lines, "file"):
        names = TICKED.findall(cells[0])
        if len(names) != 1 or len(cells) < 3:
            raise ValueError(f"README.md: allowed upward include row without one file: {cells}")
        allowed.setdefault(names[0], []).extend(TICKED.findall(cells[1]))
    if not layers:
        raise ValueError("README.md: no layout table (a header row '| folder | what |')")
    return layers, allowed


def resolve(root, including, name):
    """Root-relative path of a quoted include, or None when it is not ours."""
    for candidate in (os.path.join(os.path.dirname(including), name), name):
        path = os.path.normpath(candidate).replace(os.sep, "/")
        if not path.startswith("../") and os.path.isfile(os.path.join(root, path)):
            return path
    return None


def source_files(root, folders):
    for folder in folders:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith("."))
            for name in sorted(filenames):
                if name.endswith(SOURCE_ENDINGS):
                    yield os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")


def is_allowed(allowed, path, target):
    for entry in allowed.get(path, []):
        if target == entry or (entry.endswith("/") and target.startswith(entry)):
            return True
    return False


def upward_includes(root):
    """Every (file, line number, included file) that breaks the order."""
    layers, allowed = read_order(root)
    rank = {name: i for i, name in enumerate(layers)}
    found = []
    for path in source_files(root, [l for l in layers if l not in TOP]):
        own = top_folder(path)
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                target = resolve(root, path, match.group(1)) if match else None
                if target is None:
                    continue
                other = top_folder(target)
                if other in rank and rank[other] > rank[own] and not is_allowed(allowed, path, target):
                    found.append((path, number, target))
    return found


def check(root):
    found = upward_includes(root)
    for path, number, target in found:
        print(f"{path}:{number}: includes {target}, from a folder above "
              f"{top_folder(path)}/ in the layer order (README.md, Layout)")
    return not found


def self_test(fixture):
    """The fixture lists lower/ below upper/; lower/Listed.h's upward include
    is allowed, lower/Bad.h's is not, upper/ includes lower/ freely."""
    found = [(path, target) for path, _, target in upward_includes(fixture)]
    expected = [("lower/Bad.h", "upper/Upper.h")]
    if found != expected:
        print(f"check-layers self-test: expected {expected} in {fixture}, found {found}")
        return False
    return True


def main(argv):
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if len(argv) > 1 and argv[1] == "--self-test":
        if not self_test(os.path.join(repo, "tests", "scripts", "layers-fixture")):
            return 1
        root = repo
    else:
        root = argv[1] if len(argv) > 1 else repo
    return 0 if check(root) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
