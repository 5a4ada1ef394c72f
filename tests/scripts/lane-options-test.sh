#!/usr/bin/env bash
# Every copy of the engine in the build tree (the plug-in's and the tests' checked one)
# compiles each lane file with the same instruction-set options, and on x86 with some: the
# tests run what ships. Reads the tree's compile commands (Ninja's).
set -euo pipefail
build=$1
ninja -C "$build" -t compdb | python3 -c '
import json, platform, re, sys
options = {}
for entry in json.load(sys.stdin):
    source = entry["file"]
    if not re.search(r"/engine/.*(LanesAvx(512)?|FamilyMixAvx)\.cpp$", source):
        continue
    command = entry.get("command", " ".join(entry.get("arguments", [])))
    flags = tuple(sorted(set(re.findall(r"(?:^|\s)(-mavx[0-9a-z]*|-ffp-contract=\S+)", command))))
    options.setdefault(source, {})[entry["output"]] = flags
bad = 0
x86 = platform.machine() in ("x86_64", "AMD64", "i686", "i386")
for source, outputs in sorted(options.items()):
    kinds = set(outputs.values())
    name = source.split("/engine/")[-1]
    print("%-40s %d copies, %s" % (name, len(outputs), " | ".join(" ".join(k) or "(none)" for k in kinds)))
    if len(kinds) > 1 or (x86 and () in kinds):
        bad += 1
if not options:
    print("no lane files among the compile commands")
    bad += 1
sys.exit(1 if bad else 0)
'
