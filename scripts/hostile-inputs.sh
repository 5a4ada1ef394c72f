#!/usr/bin/env bash
# Loads every hostile state and every hostile wave file (named by a state) that the fuzz
# regressions keep into the built plug-in through the in-repo host, renders a held note and
# prints how long each took and the output's peak, beside a plain default state and a good table. Run after scripts/build.sh:
#   bash scripts/hostile-inputs.sh
set -euo pipefail
cd "$(dirname "$0")/.."
host=build/tools/morvel-host
plugin=build/Morvel_artefacts/Release/VST3/Morvel.vst3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -n "${KEEP:-}" ] && trap - EXIT && echo "keeping $work"

# A state that sets oscillator 1 to the wave table in the given file: the default state with
# the type parameter (block base 60 + offset 11) at 0.02 and the file's path as its table name.
state_naming() {
    local name
    name=$(printf '%s' "$1" | base64 -w0)
    sed -e "s|<Morvel data_version=\"1\"|<Morvel data_version=\"1\" wave_table_0=\"$name\"|" \
        -e 's|<data_71 value="[^"]*"/>||' \
        -e 's|  <params>|  <params>\n    <data_71 value="0.02"/>|' resources/data/init3.morvelpreset
}

# The host blob a VST3 host keeps for a project: the plug-in's data as its component state
# (in JUCE's own Base64: length, '.', six bits a character, lowest first), in JUCE's binary
# XML wrapping (magic, length, text).
host_blob() {
    python3 - "$1" "$2" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
bits = int.from_bytes(data, "little")
text = "%d." % len(data) + "".join(table[(bits >> (6 * i)) & 63] for i in range((len(data) * 8 + 5) // 6))
xml = ('<?xml version="1.0" encoding="UTF-8"?>\n<VST3PluginState><IComponent>%s</IComponent></VST3PluginState>'
       % text).encode() + b"\0"
open(sys.argv[2], "wb").write(struct.pack("<II", 0x21324356, len(xml)) + xml)
PY
}

run() {
    local label=$1 start end level
    host_blob "$2" "$work/blob"
    start=$(date +%s.%N)
    if ! "$host" render "$plugin" "$work/out.wav" --notes "60:0:1" --seconds 1.5 --state-in "$work/blob" > "$work/log" 2>&1; then
        printf '%-48s FAILED\n' "$label"; cat "$work/log"; return 1
    fi
    end=$(date +%s.%N)
    cp "$work/out.wav" "$work/out-${label//[ /]/_}.wav"
    level=$(python3 -c 'import sys,wave
w=wave.open(sys.argv[1]); b=w.readframes(w.getnframes()); n=w.getsampwidth()
print(max((abs(int.from_bytes(b[i:i+n],"little",signed=True)) for i in range(0,len(b),n)),default=0)/float(1<<(8*n-1)))' "$work/out.wav")
    printf '%-48s %6.2f s  peak %.3f\n' "$label" "$(echo "$end - $start" | bc)" "$level"
}

status=0
python3 -c "
import struct, wave
w = wave.open('$work/saw.wav', 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(48000)
w.writeframes(b''.join(struct.pack('<h', int(20000 * ((i % 2048) / 1024.0 - 1))) for i in range(4096)))"
echo "whole render (load, restore, 1.5 s of audio) and the output's peak"
run "default state" resources/data/init3.morvelpreset || status=1
state_naming "$work/saw.wav" > "$work/state.xml"
run "a good two-frame table" "$work/state.xml" || status=1
for f in tests/fuzz/regressions/state/*; do
    run "state $(basename "$f")" "$f" || status=1
done
for f in tests/fuzz/regressions/wavefile/*; do
    state_naming "$PWD/$f" > "$work/state.xml"
    run "wave file $(basename "$f")" "$work/state.xml" || status=1
done
exit $status
