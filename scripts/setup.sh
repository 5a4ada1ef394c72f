#!/usr/bin/env bash
# Fresh machine to a sounding plug-in: installs the packages, builds every format, installs
# the plug-ins into the user's plug-in folders and renders a short phrase into morvel-demo.wav.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-packages.sh
bash scripts/build.sh
artefacts=build/Morvel_artefacts/Release
mkdir -p "$HOME/.vst3" "$HOME/.vst"
rm -rf "$HOME/.vst3/Morvel.vst3"
cp -r "$artefacts/VST3/Morvel.vst3" "$HOME/.vst3/"
cp "$artefacts/VST/Morvel.so" "$HOME/.vst/"
echo "installed $HOME/.vst3/Morvel.vst3 and $HOME/.vst/Morvel.so"
build/tools/morvel-host render "$HOME/.vst3/Morvel.vst3" morvel-demo.wav \
    --notes "60:0:0.5,64:0.5:0.5,67:1:0.5,72:1.5:1.5,60:1.5:1.5:90,67:1.5:1.5:90"
