#!/usr/bin/env python3
"""Builds the embedded factory preset archive from the committed folder of preset files.

    python3 resources/factorypresets/make-archive.py [archive folder] [zip file]

Defaults: resources/factorypresets/archive and resources/data/factory_presets_v5.zip. Every
file and folder below the archive folder goes in, folders as their own entries, sorted by
path, with one fixed time stamp and fixed permissions, so the same folder always gives the
same bytes.
"""
import os
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
STAMP = (2025, 1, 1, 12, 0, 0)


def entry(name, is_folder):
    info = zipfile.ZipInfo(name, STAMP)
    info.create_system = 3  # unix, so the permissions below are read
    if is_folder:
        info.external_attr = (0o040755 << 16) | 0x10
        info.compress_type = zipfile.ZIP_STORED
    else:
        info.external_attr = 0o100644 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
    return info


def main():
    source = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "archive")
    target = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "resources", "data", "factory_presets_v5.zip")
    names = []
    for folder, subfolders, files in os.walk(source):
        subfolders.sort()
        relative = os.path.relpath(folder, source)
        if relative != ".":
            names.append((relative.replace(os.sep, "/") + "/", None))
        for f in sorted(files):
            path = os.path.join(folder, f)
            names.append((os.path.relpath(path, source).replace(os.sep, "/"), path))
    names.sort(key=lambda n: n[0])
    if not names or not all(n.startswith("factory/") for n, _ in names):
        sys.exit("every entry must lie below factory/")
    with zipfile.ZipFile(target, "w") as archive:
        for name, path in names:
            if path is None:
                archive.writestr(entry(name, True), b"")
            else:
                with open(path, "rb") as f:
                    archive.writestr(entry(name, False), f.read(), compresslevel=9)
    presets = sum(1 for n, _ in names if n.endswith(".morvelpreset"))
    print("%s: %d entries, %d presets, %d bytes" % (target, len(names), presets, os.path.getsize(target)))


if __name__ == "__main__":
    main()
