#!/usr/bin/env python3
"""Fails when a library of src/ links or includes one in a higher layer.

Usage: check-layers.py LAYERS SOURCE_ROOT LINK_TABLE

LAYERS is cmake/layers.txt. LINK_TABLE is written at configure time, one line per library:
"target|folder|dep;dep;...", the folder relative to SOURCE_ROOT and the deps the target's
direct link libraries. Each `#include "folder/..."` of a file below SOURCE_ROOT counts as a use
of the folder it names. Prints every upward pair and exits with 1.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def read_layers(path):
    layers = []
    for line in pathlib.Path(path).read_text(encoding='utf-8').splitlines():
        line = line.strip()
        if not line or line.startswith('#'):
            continue
        name, folders = line.split(':', 1)
        layers.append((name.strip(), folders.split()))
    return layers


def layer_of(folder, layers):
    parts = folder.split('/')
    if not folder:
        return None
    for index, (name, folders) in enumerate(layers):
        for prefix in folders:
            if parts[:len(prefix.split('/'))] == prefix.split('/'):
                return index, name
    return None


def main():
    layers = read_layers(sys.argv[1])
    root = pathlib.Path(sys.argv[2])
    targets = {}
    for line in pathlib.Path(sys.argv[3]).read_text(encoding='utf-8').splitlines():
        if line.strip():
            target, folder, deps = line.split('|')
            targets[target] = (folder, [d for d in deps.split(';') if d])

    problems = []
    for target, (folder, _) in sorted(targets.items()):
        if layer_of(folder, layers) is None:
            problems.append(f'{target} ({folder}) is in no layer of {sys.argv[1]}')
    for target, (folder, deps) in sorted(targets.items()):
        own = layer_of(folder, layers)
        for dep in deps:
            if dep not in targets or own is None:
                continue
            other = layer_of(targets[dep][0], layers)
            if other is not None and other[0] > own[0]:
                problems.append(f'{target} ({own[1]}) links {dep} ({other[1]})')

    for path in sorted(root.rglob('*')):
        if path.suffix not in ('.cpp', '.h') or not path.is_file():
            continue
        folder = path.parent.relative_to(root).as_posix()
        own = layer_of(folder, layers)
        if own is None:
            continue
        for match in INCLUDE.finditer(path.read_text(encoding='utf-8', errors='replace')):
            included = match.group(1)
            other = layer_of(included.rpartition('/')[0], layers)
            if other is not None and other[0] > own[0]:
                where = path.relative_to(root).as_posix()
                problems.append(f'{where} ({own[1]}) includes "{included}" ({other[1]})')

    for problem in problems:
        print(problem)
    if problems:
        print(f'{len(problems)} use(s) against the layers; see {sys.argv[1]}')
        return 1
    print(f'{len(targets)} libraries, every link and include points down or sideways')
    return 0


if __name__ == '__main__':
    sys.exit(main())
