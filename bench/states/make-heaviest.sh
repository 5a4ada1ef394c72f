#!/usr/bin/env bash
# Writes heaviest.xml beside this script: a new instance's state with the voice load of
# voice_bench's heaviest case (32 notes are the player's part): three wave-table oscillators
# sounding, unison 5, the transistor-ladder filter at cutoff 0.6 and resonance 0.3, LFOs
# 1-3 on the table positions, LFO 4 on the pitches and LFO 5 on the cutoff.
# Run after a build: bash bench/states/make-heaviest.sh [build-dir]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
host="$build/tools/morvel-host"
vst3="$build/Morvel_artefacts/Release/VST3/Morvel.vst3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Settings of a new instance only: the user's own stay out of the state.
export HOME="$work"

# Targets: 10 * oscillator + 0 (tune) or + 6 (table position); 51 the filter cutoff.
# Sources: 0-4 are LFO 1-5. No <params>: the values stay a new instance's.
cat > "$work/routes.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Morvel filter_type="1">
  <ModulationList>
    <slot target="0"><source amount="0.01" sourceID="3"/></slot>
    <slot target="6"><source amount="0.4" sourceID="0"/></slot>
    <slot target="10"><source amount="0.01" sourceID="3"/></slot>
    <slot target="16"><source amount="0.4" sourceID="1"/></slot>
    <slot target="20"><source amount="0.01" sourceID="3"/></slot>
    <slot target="26"><source amount="0.4" sourceID="2"/></slot>
    <slot target="51"><source amount="0.3" sourceID="4"/></slot>
  </ModulationList>
</Morvel>
XML

# Indices from services/ParameterLayout.h; oscillator k's block starts at 60 + 50 k.
params=(
    1=0.6     # filter::cutoff
    2=0.3     # filter::resonance
    64=0.8    # oscillator 0 volume
    71=0.02   # oscillator 0 type: 2 = wave table (type / 100)
    73=0.3    # oscillator 0 tablePosition
    114=0.8   # oscillator 1 volume
    121=0.02  # oscillator 1 type
    123=0.3   # oscillator 1 tablePosition
    164=0.8   # oscillator 2 volume
    171=0.02  # oscillator 2 type
    173=0.3   # oscillator 2 tablePosition
    368=0.04  # voice::unison: count - 1, over 100
    369=0.5   # voice::spread
)
args=()
for p in "${params[@]}"; do args+=(--param "$p"); done
"$host" state "$vst3" "$work/state.bin" --state-in "$work/routes.xml" "${args[@]}" 2>/dev/null
# The document ends at its root's end tag; JUCE's VST3 wrapper appends data of its own.
sed -n '1,/<\/Morvel>/p' "$work/state.bin" > "$here/heaviest.xml"
echo "wrote $here/heaviest.xml"
