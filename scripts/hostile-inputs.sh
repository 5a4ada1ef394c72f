#!/usr/bin/env bash
# Loads every hostile state, and every hostile wave file named by a state, that the fuzz
# regressions keep into the built VST3 through the in-repo host: prints how long a new
# instance takes to answer with it (created after a first one, restore included) and the peak
# of a held note rendered with it, beside the default state and a good table. States too
# large to keep in the repository are made here: documents that JUCE's XML parser took
# seconds over, and a large comment without references for comparison (the in-repo host
# wraps a state in XML and Base64 of its own, which takes most of a large state's time).
# Run after scripts/build.sh:   bash scripts/hostile-inputs.sh
source "$(dirname "${BASH_SOURCE[0]}")/strict.sh"
cd "$(dirname "$0")/.."
host=build/tools/morvel-host
plugin=build/Morvel_artefacts/Release/VST3/Morvel.vst3
work=$(mktemp -d)
at_exit 'rm -rf "$work"'

# A state that sets oscillator 1 to the wave table in the given file: the default state with
# the type parameter (block base 60 + offset 11) at 0.02 and the file's path as its table name.
state_naming() {
    local name
    name=$(printf '%s' "$1" | base64 -w0)
    sed -e "s|<Morvel data_version=\"1\"|<Morvel data_version=\"1\" wave_table_0=\"$name\"|" \
        -e 's|<data_71 value="[^"]*"/>||' \
        -e 's|  <params>|  <params>\n    <data_71 value="0.02"/>|' resources/data/init3.morvelpreset
}

run() {
    local label=$1 state=$2 answer peak
    answer=$("$host" load-time "$plugin" --instances 2 --state-in "$state" 2>/dev/null | tail -n 1 \
             | sed -n 's/.*"later_median_ms": \([0-9.]*\).*/\1/p')
    if ! peak=$("$host" render "$plugin" "$work/out.wav" --notes "60:0:1" --seconds 1.5 --state-in "$state" 2>"$work/render.log" \
                | sed -n 's/.*peak \([0-9.e-]*\).*/\1/p') || [ -z "$answer" ]; then
        # A document beyond what a state may hold is refused and the instance keeps its own.
        if [ -n "$answer" ] && grep -q "did not take the state" "$work/render.log"; then
            printf '%-48s %8s ms  refused\n' "$label" "$answer"
            return 0
        fi
        printf '%-48s FAILED\n' "$label"
        return 1
    fi
    printf '%-48s %8s ms  peak %s\n' "$label" "$answer" "$peak"
}

python3 -c "
import struct, wave
w = wave.open('$work/saw.wav', 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(48000)
w.writeframes(b''.join(struct.pack('<h', int(20000 * ((i % 2048) / 1024.0 - 1))) for i in range(4096)))"

status=0
echo "a new instance with the input until it answers, and the peak of a note played with it"
run "default state" resources/data/init3.morvelpreset || status=1
state_naming "$work/saw.wav" > "$work/state.xml"
run "a good two-frame table" "$work/state.xml" || status=1
for f in tests/fuzz/regressions/state/*; do
    run "state $(basename "$f")" "$f" || status=1
done
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
state = open('resources/data/init3.morvelpreset').read()
def write(name, text):
    open(f'{work}/{name}', 'w').write(text)
write('comment-8mb-of-amp.xml', state.replace('comments=""', 'comments="' + '&amp;' * 1600000 + '"'))
write('comment-8mb-plain.xml', state.replace('comments=""', 'comments="' + 'QUJD' * 2000000 + '"'))
write('200000-attribute-names.xml', state.replace('<Morvel ', '<Morvel ' + ''.join(f'a{i}="" ' for i in range(200000))))
write('200000-element-names.xml', state.replace('</Morvel>', ''.join(f'<e{i} a="1"></e{i}>' for i in range(200000)) + '</Morvel>'))
PY
for name in comment-8mb-plain comment-8mb-of-amp 200000-attribute-names 200000-element-names; do
    run "state $name.xml ($(( $(stat -c %s "$work/$name.xml") / 1000 )) kB)" "$work/$name.xml" || status=1
done
for f in tests/fuzz/regressions/wavefile/*; do
    state_naming "$PWD/$f" > "$work/state.xml"
    run "wave file $(basename "$f")" "$work/state.xml" || status=1
done
exit $status
