#!/usr/bin/env bash
# Screenshots of the editor in set-up scenes (colour schemes, the settings menu, a modulation
# drag, routings, an LFO shape edited, the effects unfolded, a factory preset, a new user's
# pass, the oscillator kinds and pop-ups) into docs/images/, by the screenshot tool run under
# Xvfb. Builds nothing: build the tool first (cmake --build build --target
# morvel_screenshot_scenes). Needs xvfb; with ImageMagick the pictures become undithered
# 8-bit palette PNGs (a third of the size). Scene names as arguments run only those. The
# tool runs with a temporary HOME, so the user's settings are left alone.
source "$(dirname "${BASH_SOURCE[0]}")/strict.sh"
cd "$(dirname "$0")/.."
tool=$PWD/build/tools/screenshots/morvel_screenshot_scenes
out=$PWD/docs/images
if [ ! -x "$tool" ]; then
    echo "no $tool: build the target morvel_screenshot_scenes first" >&2
    exit 1
fi

list=$(mktemp)
at_exit 'rm -f "$list"'
# Timers pace the scenes, so a loaded machine only makes the run longer.
xvfb-run -a -s "-screen 0 1600x1200x24" "$tool" "$out" "$@" | tee "$list"

written=$(sed -n 's/^wrote \(.*\.png\) .*/\1/p' "$list")
if command -v convert > /dev/null; then
    for png in $written; do
        convert "$png" +dither -colors 256 -define png:compression-level=9 "PNG8:$png.tmp" && mv "$png.tmp" "$png"
    done
fi
echo
echo "written:"
for png in $written; do
    printf '  %-40s %6d KB\n' "${png#$PWD/}" $(( $(stat -c %s "$png") / 1024 ))
done
