#!/usr/bin/env python3
"""Lists the string-table keys that the sources look up with a literal key.

Usage: collect-text-keys.py OUTPUT SOURCE_ROOT

Finds Localization lookups (`.string("…")`, `.format("…", …)`, also through `->` and with
QStringLiteral or u"…"), the same through a helper of the name string, format or text
(`text("…", …)`), and keys marked with textKey("…") where a table keeps them, in the C++ and
QML files below SOURCE_ROOT, and writes them, sorted and each once, as a C++ initializer list
of QStrings. Only dotted keys count ("status.ok"): settings keys, which share the getter names,
have no dot.
"""
import pathlib
import re
import sys

CALL = re.compile(
    r'(?:(?<!::)\b(?:string|format|text)|\btextKey)\s*\(\s*(?:QStringLiteral\s*\(\s*|u)?"([^"\\]*)"'
)
KEY = re.compile(r'^[a-z][A-Za-z0-9_]*(?:\.[A-Za-z0-9_]+)+$')


def main():
    output, root = sys.argv[1], pathlib.Path(sys.argv[2])
    keys = set()
    for path in sorted(root.rglob('*')):
        if path.suffix not in ('.cpp', '.h', '.qml') or not path.is_file():
            continue
        for match in CALL.finditer(path.read_text(encoding='utf-8')):
            if KEY.match(match.group(1)):
                keys.add(match.group(1))
    text = ''.join('QStringLiteral("%s"),\n' % key for key in sorted(keys))
    out = pathlib.Path(output)
    # Rewritten only on a change, so an unchanged list rebuilds nothing.
    if not out.exists() or out.read_text(encoding='utf-8') != text:
        out.write_text(text, encoding='utf-8')


if __name__ == '__main__':
    main()
