#!/usr/bin/env python3
"""Groups the flat engine/ and panels/ folders into subfolders that follow the signal flow,
with git mv (so that edits on other branches follow the files through git's rename
detection), and rewrites every include, CMake path and test reference to match.

    python3 scripts/regroup-folders.py            lists the moves and changes nothing
    python3 scripts/regroup-folders.py --apply    moves and rewrites (needs a clean tree)

Run it on a quiet tree, then build, run the suite and scripts/check-layers.sh, and commit.
A file not in the tables below stays where it is (shared headers such as engine/DspMath.h).
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Source files by base name (the .h and .cpp of each move together).
GROUPS = {
    "engine/voice": ["MorvelSynthesizer", "MorvelVoice", "OscillatorSlot", "VoiceChunk", "SyncEventList"],
    "engine/oscillators": ["ClassicOscillator", "MinBlep", "PhaseWarp", "SineRotator", "SplineOscillator"],
    "engine/wavetables": ["WaveTable", "WaveTableFile", "WaveTableOscillator", "WaveTableStore", "WaveTableLanesAvx",
                          "LowPassingThreadPool", "AudioFileSanitiser", "SplineToWaveConverter", "FormulaTables",
                          "FactoryFormulas", "ExpressionJuce", "BlackmanHarrisWindow"],
    "engine/modulation": ["AHDSREnvelope", "ModulationList", "ModulationSources", "SplineEnvelope",
                          "SplineEnvelopeWrapper", "LfoLanesAvx", "TempoDivisionTable"],
    "engine/shapes": ["SplinePoint", "BuiltInShapes"],
    "engine/simd": ["AvxLanes", "LaneMath", "WideLanes"],
    "panels/oscillators": ["ClassicOscillatorGuiGroup", "OscillatorPanelParts", "OscillatorShapePreviews",
                           "WaveTableOscillatorGuiGroup", "WaveTableEditor", "WaveTableMenu", "EditWaveTablePathsGui",
                           "SplineOscillatorGuiGroup", "SplineOscillatorGui"],
    "panels/modulation": ["AuxPanels", "EnvelopePanels", "LfoPanels", "ModWheelComponent", "ModulationRows",
                          "ModulationSourceDrag"],
    "panels/sound": ["FilterGuiGroup", "EffectSections", "EffectsGuiGroup", "MiscGuiGroup"],
    "panels/spline": ["SplineChain", "SplineEditorMenus", "SplineEditorPoint", "SplineOscillatorEditor",
                      "SplineSquareMarking", "ShapeLibrary"],
    "panels/presets": ["FactoryPresets", "PresetFiles", "PresetPreviews", "PresetsBrowser"],
}

# Tests follow the sources they test: tests/<layer>/<file> -> tests/<group>/<file>.
TEST_GROUPS = {
    "tests/engine/voice": ["ProcessorVoicesTest.cpp", "SynthesizerTest.cpp", "VoiceAllocationTest.cpp",
                           "VoiceTest.cpp", "VoiceTestSupport.h", "VoiceBlockFixture.h"],
    "tests/engine/oscillators": ["ClassicAliasingTest.cpp", "ClassicOscillatorTest.cpp", "MinBlepTest.cpp",
                                 "SineRotatorTest.cpp", "SplineOscillatorTest.cpp"],
    "tests/engine/wavetables": ["BandLimitingTest.cpp", "ExpressionJuceTest.cpp", "FormulaTablesTest.cpp",
                                "SplineToWaveConverterTest.cpp", "WaveFileChunksTest.cpp",
                                "WaveTableOscillatorTest.cpp", "WaveTableStoreTest.cpp", "WaveTableTestSupport.h"],
    "tests/engine/modulation": ["AHDSREnvelopeTest.cpp", "ModulationListTest.cpp", "SplineEnvelopeTest.cpp",
                                "TempoDivisionTableTest.cpp"],
    "tests/engine/shapes": ["BuiltInShapesTest.cpp", "SplineTableTest.cpp"],
    "tests/panels/oscillators": ["OscillatorPanelsTest.cpp", "OscillatorPreviewsTest.cpp", "OscillatorTestSupport.h",
                                 "WaveTableEditorsTest.cpp", "WaveTableMenuTest.cpp"],
    "tests/panels/modulation": ["AuxPanelsTest.cpp", "EnvelopePanelsTest.cpp", "LfoPanelsTest.cpp",
                                "ModulationEditorTest.cpp", "ModulationPanelSupport.h", "ModulationRowsTest.cpp",
                                "WheelsTest.cpp"],
    "tests/panels/sound": ["EffectsPanelTest.cpp", "FilterPanelTest.cpp", "MiscPanelTest.cpp",
                           "SoundPanelSupport.h", "SoundSectionsInEditorTest.cpp"],
    "tests/panels/spline": ["ShapeLibraryTest.cpp", "SplineDropTest.cpp", "SplineEditorScreenshot.cpp",
                            "SplineEditorTest.cpp", "SplineEditorTestSupport.h", "SplinePointModelTest.cpp"],
    "tests/panels/presets": ["FactoryPresetsTest.cpp", "PresetFilesTest.cpp", "PresetsBrowserTest.cpp"],
}

SOURCE_EXTS = (".h", ".cpp")
TEXT_EXTS = (".h", ".cpp", ".cmake", ".txt", ".sh", ".py", ".md")
SKIP_DIRS = {".git", "build", "platform"}


def git(*args):
    return subprocess.run(["git", *args], cwd=ROOT, check=True, capture_output=True, text=True).stdout


def planned_moves():
    moves = {}
    for group, names in GROUPS.items():
        layer = group.split("/")[0]
        for name in names:
            for ext in SOURCE_EXTS:
                old = f"{layer}/{name}{ext}"
                if os.path.exists(os.path.join(ROOT, old)):
                    moves[old] = f"{group}/{name}{ext}"
    for group, files in TEST_GROUPS.items():
        folder = os.path.dirname(group)
        for f in files:
            old = f"{folder}/{f}"
            if os.path.exists(os.path.join(ROOT, old)):
                moves[old] = f"{group}/{f}"
    return moves


def text_files():
    for dirpath, dirnames, filenames in os.walk(ROOT):
        dirnames[:] = [d for d in dirnames if d not in SKIP_DIRS and not d.startswith("build")]
        for f in filenames:
            if f.endswith(TEXT_EXTS):
                yield os.path.relpath(os.path.join(dirpath, f), ROOT)


def rewrite(moves):
    """Repository paths ("engine/X.h", "panels/X.cpp") everywhere; in tests, the quoted
    includes resolved beside the including file, from where both files now are."""
    path_moves = {o: n for o, n in moves.items() if not o.startswith("tests/")}
    pattern = re.compile(r"(?<![\w.])(?<!tests/)(" + "|".join(re.escape(o) for o in sorted(path_moves, key=len, reverse=True)) + r")(?![\w.])")
    old_of = {n: o for o, n in moves.items()}
    include = re.compile(r'(#\s*include\s*")([^"]+)(")')
    for path in text_files():
        full = os.path.join(ROOT, path)
        try:
            with open(full, encoding="utf-8") as fh:
                text = fh.read()
        except UnicodeDecodeError:
            continue  # data, not text
        new = pattern.sub(lambda m: path_moves[m.group(1)], text)
        if path.startswith("tests/") and path.endswith(SOURCE_EXTS):
            old_dir = os.path.dirname(old_of.get(path, path))

            def fix(m):
                target = m.group(2)
                resolved = os.path.normpath(os.path.join(old_dir, target))
                if not os.path.exists(os.path.join(ROOT, resolved)) and resolved not in moves:
                    return m.group(0)  # an include from the source root or a test-common folder
                now = moves.get(resolved, resolved)
                return m.group(1) + os.path.relpath(now, os.path.dirname(path)) + m.group(3)

            new = include.sub(fix, new)
        if path.startswith("tests/") and path.endswith(".cmake"):
            # Test areas list their files from their own folder.
            here = os.path.dirname(path)

            def fix_list(m):
                old = os.path.normpath(os.path.join(here, m.group(1)))
                return "${CMAKE_CURRENT_LIST_DIR}/" + os.path.relpath(moves.get(old, old), here)

            new = re.sub(r"\$\{CMAKE_CURRENT_LIST_DIR\}/([\w./]+)", fix_list, new)
        if new != text:
            with open(full, "w", encoding="utf-8") as fh:
                fh.write(new)


def add_layer_dirs():
    """The layer libraries glob one folder each: list the new subfolders beside their layer."""
    subdirs = {"engine": [], "panels": []}
    for group in GROUPS:
        layer, sub = group.split("/")
        subdirs[layer].append(f"{layer}/{sub}")
    for cmake in ("CMakeLists.txt", "tests/CMakeLists.txt"):
        full = os.path.join(ROOT, cmake)
        with open(full, encoding="utf-8") as fh:
            text = fh.read()
        text = text.replace("DIRS engine engine/effects engine/filters",
                            "DIRS engine " + " ".join(subdirs["engine"]) + " engine/effects engine/filters")
        text = re.sub(r"DIRS panels(?=\s)", "DIRS panels " + " ".join(subdirs["panels"]), text)
        with open(full, "w", encoding="utf-8") as fh:
            fh.write(text)


def main():
    moves = planned_moves()
    apply = "--apply" in sys.argv[1:]
    for old, new in sorted(moves.items()):
        print(f"{old} -> {new}")
    if not apply:
        print(f"{len(moves)} moves planned; run with --apply to make them.")
        return 0
    if git("status", "--porcelain").strip():
        print("the tree has changes: commit or stash them first", file=sys.stderr)
        return 1
    for old, new in moves.items():
        os.makedirs(os.path.join(ROOT, os.path.dirname(new)), exist_ok=True)
        git("mv", old, new)
    rewrite(moves)
    add_layer_dirs()
    print("done: build, run the suite and scripts/check-layers.sh, then commit.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
