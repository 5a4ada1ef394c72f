#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora, tests/fuzz/seeds/<target>/, from the project's own files:
the default state and variants of it, the formulas the code and its tests use, small
wave-table files in the formats the loader reads, MIDI operation streams in the midi target's
encoding (see tests/fuzz/FuzzTargets.h), version replies, the factory presets, the factory
archive and small archives of its presets, shape files, the formula editor's texts (the
factory formulas among them), the folder editor's lists, edits of the default preset towards
extreme sounds and shape files with edits for the spline editor (both in their targets'
encodings).

    python3 scripts/fuzz-seeds.py [BUILD_FOLDER]

The shape seeds are written by the shape library itself (morvel_fuzz_shape_seeds, built in
BUILD_FOLDER, default build/); without that executable the committed ones stay as they are.

Every seed must replay cleanly (fuzz_regression_tests replays them), so none of them shows a
known fault; hostile inputs belong in tests/fuzz/regressions/ or tests/fuzz/findings/.
"""
import base64
import math
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import zipfile
import xml.etree.ElementTree as ET

ROOT = pathlib.Path(__file__).resolve().parent.parent
SEEDS = ROOT / "tests" / "fuzz" / "seeds"
FRAME = 2048


def write(target, name, data):
    folder = SEEDS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data if isinstance(data, bytes) else data.encode("utf-8"))


# ==== state
def state_variant(mutate):
    root = ET.parse(ROOT / "resources" / "data" / "init3.morvelpreset").getroot()
    mutate(root)
    return b'<?xml version="1.0" encoding="UTF-8"?>\n' + ET.tostring(root, encoding="utf-8")


def set_param(root, index, value):
    params = root.find("params")
    element = params.find("data_%d" % index)
    if element is None:
        element = ET.SubElement(params, "data_%d" % index)
    element.set("value", repr(value))


def name_attribute(text):
    return base64.b64encode(text.encode("utf-8")).decode("ascii")


def formula_table(root):
    set_param(root, 71, 0.02)  # oscillator 1 plays a wave table
    root.set("wave_table_0", name_attribute("expression_sin(2*pi*x)*(1-z)+z*saw(w*3)"))
    root.set("filter_type", "4")


def spline_oscillator(root):
    set_param(root, 121, 0.01)  # oscillator 2 plays its spline
    spline = root.find("oscillatorSpline_1")
    for index, value in ((0, 0.25), (1, 0.75), (30, 0.5), (31, 0.2)):
        ET.SubElement(spline, "data_%d" % index).set("value", repr(value))


def routes(root):
    mod_list = root.find("ModulationList")
    for target, source, amount in ((62, 0, 0.5), (3, 5, -0.25), (90, 10, 1.0)):
        slot = ET.SubElement(mod_list, "slot", target=str(target))
        ET.SubElement(slot, "source", amount=repr(amount), sourceID=str(source))
    handler = root.find("parameterHandler")
    for aux, parameter, amount in ((0, 64, 0.5), (4, 375, 0.3), (4, 62, -0.2)):
        ET.SubElement(handler, "auxMod", auxSource=str(aux), moddedParam=str(parameter), amount=repr(amount))
    slot_aux = ET.SubElement(handler, "modulationSlotAuxModulation", targetTarget="62", targetSource="0")
    for k in range(5):
        slot_aux.set("isModulating_%d" % k, "1" if k == 4 else "0")
        slot_aux.set("modulation_%d" % k, "0.5" if k == 4 else "0")
    root.set("note_mode", "1")
    root.set("comments", name_attribute("routes from the wheel and an LFO"))


def write_states():
    write("state", "init3.morvelpreset", (ROOT / "resources" / "data" / "init3.morvelpreset").read_bytes())
    write("state", "formula-table.xml", state_variant(formula_table))
    write("state", "spline-oscillator.xml", state_variant(spline_oscillator))
    write("state", "routes.xml", state_variant(routes))
    write("state", "minimal.xml", '<Morvel data_version="1" filter_type="7" note_mode="2" classic_oscillator_shape_0="1"/>')


# ==== formula
FORMULA_CHARS = re.compile(r"^[0-9a-z+\-*/%^(). ,\\n]+$")
FORMULA_WORDS = re.compile(r"[xyzw]|sin|cos|tan|abs|sign|sqrt|rint|atan|tfold|tri|saw|wrap|square|window|pi")


def formulas_in(path):
    """String literals of a source file that read as formulas."""
    found = []
    for literal in re.findall(r'"((?:[^"\\]|\\.)*)"', path.read_text(encoding="utf-8")):
        if 3 <= len(literal) <= 200 and FORMULA_CHARS.match(literal) and FORMULA_WORDS.search(literal):
            found.append(literal.replace("\\n", "\n"))
    return found


def write_formulas():
    sources = [ROOT / "engine" / "WaveTableStore.cpp", ROOT / "tests" / "plugin" / "SoakTest.cpp",
               *sorted((ROOT / "tests" / "expression").glob("*.cpp"))]
    formulas = {f for path in sources for f in formulas_in(path)}
    # Lines, comments and the window macros, as the expression editor writes them.
    formulas.update([
        "sin(2*pi*x)\n// a second line adds\n0.5*saw(w*3)",
        "window1*sin(2*pi*x*(1+z*8)), 0.2*square(w*4)",
        "tfold(window3*(tri(w*(1.5+z*4))+0.2*saw(w*(3+(1-z)*8)))+0.2*square(w*(1+z)*4))",
        "wrap(x*3+y)*window2-rint(z*4)/4+atan(e^x)",
    ])
    for index, formula in enumerate(sorted(formulas)):
        write("formula", "f%03d.txt" % index, formula)


# ==== formulaeditor: texts as typed into the formula editor, every one a formula that loads
def factory_formulas():
    """The factory formulas, "init" (the store's default formula) first."""
    store = (ROOT / "engine" / "WaveTableStore.cpp").read_text(encoding="utf-8")
    default = re.search(r'defaultFormula\s*=\s*"((?:[^"\\]|\\.)*)"', store).group(1)
    listed = (ROOT / "engine" / "FactoryFormulas.cpp").read_text(encoding="utf-8")
    pairs = re.findall(r'\{\s*"([^"]+)",\s*"((?:[^"\\]|\\.)*)"\s*\}', listed)
    return [("init", default)] + pairs


def write_formula_editor_texts():
    formulas = factory_formulas()
    assert len(formulas) == 12, "expected the 12 factory formulas, found %d" % len(formulas)
    for index, (name, formula) in enumerate(formulas):
        write("formulaeditor", "factory-%02d-%s.txt" % (index, re.sub(r"[^a-z0-9]+", "-", name)), formula)
    # As typed: blanks around the text, comment and empty lines, several lines and commas, an
    # empty text (the formula of silence) and the formulas the editor's tests type.
    for name, text in (("blanks.txt", "  sin(2*pi*w)*0.5 \n"),
                       ("comment-lines.txt", "// a comment\n\ntri(w*2)"),
                       ("lines-and-commas.txt", "sin(2*pi*x)*0.6\n// a second line adds\n0.3*saw(w*3), 0.1*square(w*5)"),
                       ("windows.txt", "window1*sin(2*pi*x*(1+z*8)), 0.2*window2*cos(x*pi)"),
                       ("tri.txt", "tri(w*3)"),
                       ("square.txt", "square(w*2)"),
                       ("empty.txt", "")):
        write("formulaeditor", name, text)


# ==== folderlist: folder editor texts; "$TREE" is the target's folder tree (see FuzzTargets.h)
def write_folder_lists():
    for name, text in (("lines.txt", "$TREE/tables\n$TREE/other\n"),
                       ("commas.txt", "$TREE/tables/B,$TREE/tables/with space, $TREE/other"),
                       ("missing-and-relative.txt", "$TREE/none\ntables\n~/tables\n  $TREE/tables  \n\n"),
                       ("links.txt", "$TREE/tables/loop\n$TREE/tables/B/up\n$TREE/tables/elsewhere\n$TREE/tables/self"),
                       ("odd-name.txt", "$TREE/tables/x#y@z;w:v<>*^|?\n$TREE/tables/empty"),
                       ("empty.txt", ""),
                       # Refused: the stored list could not hold these; the setting stays.
                       ("refused-quoted.txt", '$TREE/tables\n"$TREE/other"'),
                       ("refused-separator.txt", "$TREE/tables\n$TREE/a#####b\n")):
        write("folderlist", name, text)


# ==== wavefile
def frames(count, shape=lambda phase, frame: math.sin(2 * math.pi * phase)):
    return [shape(i / FRAME, i // FRAME) for i in range(count * FRAME)]


def chunk(ident, body):
    return ident + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")


def riff(chunks):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def pcm(samples, bits):
    if bits == 8:
        return bytes(max(0, min(255, int(round(s * 127 + 128)))) for s in samples)
    if bits == 16:
        return b"".join(struct.pack("<h", max(-32768, min(32767, int(round(s * 32767))))) for s in samples)
    if bits == 24:
        return b"".join(struct.pack("<i", max(-2 ** 23, min(2 ** 23 - 1, int(round(s * 8388607)))))[:3] for s in samples)
    raise ValueError(bits)


def fmt(tag, channels, bits, extra=b""):
    block = channels * bits // 8
    return chunk(b"fmt ", struct.pack("<HHIIHH", tag, channels, 44100, 44100 * block, block, bits) + extra)


def wav(samples, bits=16, extra_chunks=(), leading_chunks=()):
    return riff([fmt(1, 1, bits), *leading_chunks, chunk(b"data", pcm(samples, bits)), *extra_chunks])


def float_wav(samples):
    data = b"".join(struct.pack("<f", s) for s in samples)
    return riff([fmt(3, 1, 32), chunk(b"fact", struct.pack("<I", len(samples))), chunk(b"data", data)])


def extensible_wav(samples):
    # cbSize 22, valid bits, channel mask (front left), the PCM sub-format GUID
    guid = struct.pack("<IHH", 1, 0, 0x10) + bytes([0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71])
    extra = struct.pack("<HHI", 22, 16, 0x4) + guid
    return riff([fmt(0xFFFE, 1, 16, extra), chunk(b"data", pcm(samples, 16))])


def metadata_chunks():
    info = b"INFO" + chunk(b"INAM", b"morvel seed\0") + chunk(b"ICMT", b"two frames\0")
    smpl = struct.pack("<9I", 0, 0, 22675, 60, 0, 0, 0, 1, 0) + struct.pack("<6I", 0, 0, 0, 2047, 0, 0)
    cue = struct.pack("<I", 1) + struct.pack("<II4sIII", 1, 0, b"data", 0, 0, 0)
    ixml = b"<BWFXML><PROJECT>morvel</PROJECT></BWFXML>"
    return [chunk(b"LIST", info), chunk(b"smpl", smpl), chunk(b"cue ", cue), chunk(b"iXML", ixml)]


def aiff(samples, bits=16, compression=None, extra_chunks=()):
    def be_chunk(ident, body):
        return ident + struct.pack(">I", len(body)) + body + (b"\0" if len(body) % 2 else b"")

    def extended(value):  # 80-bit IEEE extended, as COMM stores the rate
        exponent = int(math.floor(math.log2(value)))
        mantissa = int(value * 2 ** (63 - exponent))
        return struct.pack(">HQ", 16383 + exponent, mantissa)

    if bits == 8:
        data = bytes((max(-128, min(127, int(round(s * 127)))) & 0xFF) for s in samples)
    else:
        data = b"".join(struct.pack("<h" if compression == b"sowt" else ">h",
                                    max(-32768, min(32767, int(round(s * 32767))))) for s in samples)
    comm = struct.pack(">hIh", 1, len(samples), bits) + extended(44100)
    form = b"AIFF"
    if compression is not None:
        form = b"AIFC"
        comm += compression + b"\x0bnot compressed"  # pascal string, padded by the chunk
    chunks = [be_chunk(b"COMM", comm), *[be_chunk(i, b) for i, b in extra_chunks],
              be_chunk(b"SSND", struct.pack(">II", 0, 0) + data)]
    body = form + b"".join(chunks)
    return b"FORM" + struct.pack(">I", len(body)) + body


def write_wavefiles():
    one = frames(1)
    saw_pair = frames(2, lambda phase, frame: (2 * phase - 1) * (0.5 + 0.5 * frame))
    write("wavefile", "pcm16-sine.wav", wav(one, 16))
    write("wavefile", "pcm8-two-frames.wav", wav(saw_pair, 8))
    write("wavefile", "pcm24-sine.wav", wav(one, 24))
    # Values far outside -1..1 and non-finite ones, which the reader limits.
    wild = one[:]
    wild[1], wild[2], wild[3], wild[4] = 1e30, -1e30, float("inf"), float("nan")
    write("wavefile", "float-wild.wav", float_wav(wild))
    write("wavefile", "extensible.wav", extensible_wav(one))
    # The frame-interpolation marker lives in a chunk right after "fmt ".
    marker = chunk(b"clm ", b"<!>2048 10000000 wavetable (morvel seed)\0")
    write("wavefile", "marker.wav", wav(one, 16, leading_chunks=[marker]))
    write("wavefile", "metadata-chunks.wav", wav(saw_pair, 8, extra_chunks=metadata_chunks()))
    write("wavefile", "sine.aiff", aiff(one, 16))
    mark = struct.pack(">HhI", 1, 1, 0) + b"\x05start"
    comt = struct.pack(">HIhH", 1, 0, 0, 4) + b"seed"
    write("wavefile", "markers.aiff", aiff(saw_pair, 8, extra_chunks=[(b"MARK", mark), (b"COMT", comt)]))
    write("wavefile", "sowt.aifc", aiff(one, 16, compression=b"sowt"))


# ==== midi: operations in the midi target's encoding
def midi_event(status, data1, data2, position=0):
    return bytes([0, status, data1, data2, position])


def render(samples, mono=False):
    return bytes([3]) + struct.pack("<H", samples) + bytes([1 if mono else 0])


def set_parameter(index, byte_value):
    return bytes([2]) + struct.pack("<H", index + 4) + bytes([5, byte_value])


def prepare(rate_kind, block):
    return bytes([4, rate_kind]) + struct.pack("<H", block)


def write_midi():
    chord = b"".join(midi_event(0x90, note, 100, i * 7) for i, note in enumerate((48, 55, 64, 67)))
    offs = b"".join(midi_event(0x80, note, 0, 3) for note in (48, 55, 64, 67))
    write("midi", "chord.bin", chord + render(512) + render(512) + offs + render(512) + render(256))
    wheel = b"".join(midi_event(0xB0, 1, v, v // 4) for v in range(0, 128, 16))
    controls = (midi_event(0xB0, 64, 127) + midi_event(0x91, 72, 90) + wheel + render(512)
                + midi_event(0xE1, 0, 127) + midi_event(0xB0, 64, 0) + render(300)
                + midi_event(0xB0, 123, 0) + midi_event(0xB0, 120, 0) + render(512))
    write("midi", "controllers.bin", controls)
    automation = b"".join(set_parameter(p, v) for p, v in ((62, 40), (64, 200), (375, 255), (385, 128),
                                                            (397, 90), (399, 255), (71, 5), (121, 3)))
    write("midi", "automation.bin", automation + render(512) + set_parameter(62, 255) + render(512))
    blocks = (render(1) + render(0) + render(4097, mono=True) + prepare(1, 256) + render(256)
              + bytes([5]) + midi_event(0x90, 50, 127) + render(8192) + prepare(3, 64) + render(64))
    write("midi", "blocks.bin", blocks)
    sysex = bytes([1, 5, 0x7E, 0x7F, 0x09, 0x01, 0x00]) + midi_event(0xF8, 0, 0) + midi_event(0x99, 36, 127) + render(512)
    write("midi", "sysex-and-drums.bin", sysex)


# ==== version
def write_versions():
    write("version", "current.json", '{"latest_version":"1.3.0"}')
    write("version", "newer-with-url.json",
          '{"latest_version":"1.4.0","open_url":"https://www.morvel.example/download?from=1.3.0#notes"}')
    write("version", "number.json", '{"latest_version":1.3, "note":null}')
    write("version", "unsafe-url.json",
          '{"open_url":"javascript:alert(1)","latest_version":"1.3","extra":[1,2.5e3,{"a":true}],"s":"\\u00e9\\n"}')
    write("version", "plain-text.txt", "Service Unavailable")


# ==== preset, archive, shape
FACTORY = ROOT / "resources" / "factorypresets" / "archive" / "factory"


def write_presets():
    for path in sorted(FACTORY.glob("*.morvelpreset")):
        write("preset", path.name, path.read_bytes())
    write("preset", "init3.morvelpreset", (ROOT / "resources" / "data" / "init3.morvelpreset").read_bytes())


def archive(entries, compression=zipfile.ZIP_DEFLATED):
    import io
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", compression) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = compression
            z.writestr(info, data)
    return out.getvalue()


def write_archives():
    write("archive", "factory_presets_v5.zip", (ROOT / "resources" / "data" / "factory_presets_v5.zip").read_bytes())
    presets = sorted(FACTORY.glob("*.morvelpreset"))[:3]
    small = [("factory/" + p.name, p.read_bytes()) for p in presets]
    write("archive", "three-presets.zip", archive(small))
    write("archive", "stored.zip", archive(small[:1], zipfile.ZIP_STORED))
    # A folder entry, a nested folder and a preset whose name the user's copy already has.
    write("archive", "folders.zip", archive([("factory/", b""), ("factory/pads/" + presets[1].name, small[1][1]),
                                             ("factory/BA Punch Square.morvelpreset", small[2][1])]))


# ==== presetextreme: edits of the default preset in the target's encoding
def preset_parameter(index, byte_value):
    return bytes([0]) + struct.pack("<H", index) + bytes([byte_value])


def preset_spline(table, point, field, byte_value):
    return bytes([1, table, point, field, byte_value])


def preset_choice(which, value):
    return bytes([2, which, value])


def preset_route(target, source, byte_value):
    return bytes([3, target, source, byte_value])


def preset_note(note):
    return bytes([4, note])


def write_preset_extremes():
    write("presetextreme", "default.bin", b"")
    full_volume = b"".join(preset_parameter(p, 255) for p in (64, 114, 164, 365))
    # Three full saws into the resonant ladder at its lowest cutoff, with the top note.
    write("presetextreme", "ladder-at-full-resonance.bin",
          full_volume + preset_parameter(1, 0) + preset_parameter(2, 255) + preset_parameter(3, 255)
          + preset_parameter(6, 255) + preset_note(127) + preset_note(0))
    # The state-variable band pass at full resonance, every filter choice once.
    write("presetextreme", "svf-band-pass.bin",
          full_volume + preset_choice(0, 6) + preset_parameter(2, 255) + preset_parameter(1, 128) + preset_note(64))
    # LFO 1 and the envelope switching volume, sync and drive at full depth, hard sync on.
    routes = b"".join(preset_route(t, s, a) for t in (3, 13, 23, 4, 14, 24, 53) for s, a in ((0, 0), (5, 255), (10, 255)))
    write("presetextreme", "routes-at-full-depth.bin",
          full_volume + routes + preset_parameter(70, 255) + preset_parameter(115, 255) + preset_parameter(310, 255)
          + preset_choice(17, 3))
    # Oscillator 2 plays an edited spline, LFO 2 an edited shape; unison and glide at the top.
    spline = b"".join(preset_spline(1, p, f, v) for p, f, v in ((1, 1, 128), (1, 2, 0), (2, 1, 255), (2, 2, 255),
                                                                 (2, 6, 3), (3, 6, 5)))
    lfo = b"".join(preset_spline(4, p, f, v) for p, f, v in ((1, 1, 10), (1, 2, 255), (1, 6, 4)))
    write("presetextreme", "splines-unison-glide.bin",
          spline + lfo + preset_choice(11, 1) + preset_choice(16, 4) + preset_parameter(366, 255)
          + preset_route(1, 1, 255) + preset_note(36) + preset_note(96))
    # The loudest filter at full resonance under a four-note chord of three full saws.
    write("presetextreme", "basic-two-pole-chord.bin",
          full_volume + preset_choice(0, 7) + preset_parameter(1, 140) + preset_parameter(2, 255)
          + b"".join(preset_note(n) for n in (24, 36, 48, 60)))
    # Every warp mode's neighbour, the wave tables' positions at their ends, the effects up.
    effects = b"".join(preset_parameter(p, 255) for p in (375, 379, 385, 389, 395, 397, 398, 402, 403))
    write("presetextreme", "warps-and-effects.bin",
          preset_choice(10, 2) + preset_choice(13, 8) + preset_parameter(72, 255) + preset_parameter(73, 255)
          + effects + preset_choice(1, 2))


# ==== shapeeditor: shape files with edits for the spline editor, in the target's encoding
def editor_input(selector, shape, edits):
    return bytes([selector]) + struct.pack("<H", len(shape)) + shape + edits


def write_shape_editor_inputs():
    shapes = sorted((SEEDS / "shape").iterdir())[::3]
    # A point dragged past the top, one added, a menu item, the write-back; then an editor
    # menu item and a key.
    edits = (bytes([0, 85, 128, 90, 0, 0]) + bytes([1, 170, 200]) + bytes([3, 128, 200, 1]) + bytes([5])
             + bytes([4, 3]) + bytes([2, 0]) + bytes([5]))
    for k, path in enumerate(shapes):
        lfo = k % 2 == 1
        write("shapeeditor", path.stem + (".lfo" if lfo else ".oscillator") + ".bin",
              editor_input(1 + 2 * (k % 5) if lfo else 2 * (k % 3), path.read_bytes(), edits if k % 3 else b""))


def write_shapes(build):
    tool = build / "tests" / "fuzz" / "morvel_fuzz_shape_seeds"
    if not tool.exists():
        print("no %s: the shape seeds are kept" % tool.relative_to(ROOT) if tool.is_relative_to(ROOT) else tool)
        return
    shutil.rmtree(SEEDS / "shape", ignore_errors=True)
    subprocess.run([str(tool), str(SEEDS / "shape"), str(FACTORY)], check=True)


def main():
    build = pathlib.Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else ROOT / "build"
    for target in ("state", "formula", "wavefile", "midi", "version", "preset", "archive", "formulaeditor", "folderlist",
                   "presetextreme", "shapeeditor"):
        shutil.rmtree(SEEDS / target, ignore_errors=True)
    write_states()
    write_formulas()
    write_formula_editor_texts()
    write_folder_lists()
    write_wavefiles()
    write_midi()
    write_versions()
    write_presets()
    write_archives()
    write_shapes(build)
    write_preset_extremes()
    write_shape_editor_inputs()
    for folder in sorted(SEEDS.iterdir()):
        files = list(folder.iterdir())
        print("%-9s %3d files, %6d bytes" % (folder.name, len(files), sum(f.stat().st_size for f in files)))


if __name__ == "__main__":
    main()
