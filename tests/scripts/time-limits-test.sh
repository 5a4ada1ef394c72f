#!/usr/bin/env bash
# Every test of the build tree has a time limit (ctest's TIMEOUT property), so that a hang
# ends as a failure instead of stopping the suite.
set -euo pipefail
build=$1
ctest --test-dir "$build" --show-only=json-v1 | python3 -c '
import json, sys
tests = json.load(sys.stdin)["tests"]
missing = [t["name"] for t in tests
           if not any(p["name"] == "TIMEOUT" and float(p["value"]) > 0 for p in t.get("properties", []))]
for name in missing:
    print("no time limit:", name)
print(len(tests) - len(missing), "of", len(tests), "tests have a time limit")
sys.exit(1 if missing or not tests else 0)
'
