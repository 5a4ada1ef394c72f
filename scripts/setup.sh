#!/usr/bin/env bash
# Fresh machine to a sounding plug-in: installs the packages, builds what a user runs (the
# VST3, the VST2, the LV2, the standalone app and the in-repo host; scripts/test.sh builds the
# rest in the same build/), installs the plug-ins into the user's plug-in folders and the app
# with its menu entry and `morvel` command, and renders a short phrase into morvel-demo.wav.
# Runs only as the user who owns the clone, whose host should find Morvel: sudo is used only for
# the packages. Through sudo, or on a clone that holds another user's files (root's, from an
# earlier run through sudo), it stops before anything is installed, built or recorded, and says
# what to run instead.
# MORVEL_BUILD_TESTS=ON or MORVEL_BUILD_BENCHMARKS=ON builds everything; MORVEL_TARGETS and
# MORVEL_JOBS as for scripts/build.sh. Of the plug-ins, the app and the demo it installs what
# the targets built; the demo needs the VST3 and morvel-host. What it adds that was missing,
# scripts/uninstall.sh removes (scripts/record.sh).
source "$(dirname "${BASH_SOURCE[0]}")/strict.sh"
cd "$(dirname "$0")/.."
clone=$(pwd -P)
source scripts/record.sh
source scripts/clone-owner.sh
require_clone_owner "the set-up" "nothing was installed"
require_own_files "nothing was installed"
# Before anything is made, so that the uninstall removes the folders that were missing only.
record_missing_folders
bash scripts/install-packages.sh
is_on() { [[ ${1^^} =~ ^(ON|1|TRUE|YES|Y)$ ]]; }
export MORVEL_BUILD_TESTS=${MORVEL_BUILD_TESTS:-OFF} MORVEL_BUILD_BENCHMARKS=${MORVEL_BUILD_BENCHMARKS:-OFF}
if [ -z "${MORVEL_TARGETS+set}" ] && ! is_on "$MORVEL_BUILD_TESTS" && ! is_on "$MORVEL_BUILD_BENCHMARKS"; then
    export MORVEL_TARGETS="Morvel_VST3 Morvel_VST Morvel_LV2 Morvel_Standalone morvel-host"
fi
bash scripts/build.sh
# Installs what this run built: every target, or only those MORVEL_TARGETS names.
built() { [[ " ${MORVEL_TARGETS:-all} " == *" all "* || " ${MORVEL_TARGETS:-all} " == *" $1 "* ]]; }
artefacts=build/Morvel_artefacts/Release
installed=()
if built Morvel_VST3; then
    mkdir -p "$HOME/.vst3"
    rm -rf "$HOME/.vst3/Morvel.vst3"
    cp -r "$artefacts/VST3/Morvel.vst3" "$HOME/.vst3/"
    installed+=("$HOME/.vst3/Morvel.vst3")
fi
if built Morvel_VST; then
    mkdir -p "$HOME/.vst"
    cp "$artefacts/VST/Morvel.so" "$HOME/.vst/"
    installed+=("$HOME/.vst/Morvel.so")
fi
if built Morvel_LV2; then
    mkdir -p "$HOME/.lv2"
    rm -rf "$HOME/.lv2/Morvel.lv2"
    cp -r "$artefacts/LV2/Morvel.lv2" "$HOME/.lv2/"
    installed+=("$HOME/.lv2/Morvel.lv2")
fi
if [ ${#installed[@]} -gt 0 ]; then
    list=$(printf ', %s' "${installed[@]}")
    echo "installed ${list:2}"
fi
if built Morvel_VST3 && built morvel-host; then
    build/tools/morvel-host render "$HOME/.vst3/Morvel.vst3" morvel-demo.wav \
        --notes "60:0:0.5,64:0.5:0.5,67:1:0.5,72:1.5:1.5,60:1.5:1.5:90,67:1.5:1.5:90"
fi
if built Morvel_Standalone; then
    bash scripts/install-menu-entry.sh "$artefacts/Standalone/Morvel"
    echo "the standalone app: Morvel in the desktop menu, or the command $HOME/.local/bin/morvel"
    # Debian's login adds ~/.local/bin to PATH only when it exists at login.
    if [[ ":$PATH:" != *":$HOME/.local/bin:"* ]]; then
        echo "note: the command morvel works in shells started after you log in again; until then,"
        echo "run it as $HOME/.local/bin/morvel"
    fi
fi
if [ "$(id -u)" -eq 0 ]; then
    echo "note: run as root, so the plug-ins and the app went into root's home ($HOME), where a"
    echo "host that another user runs does not look. For another user's host, that user runs the"
    echo "set-up in a clone of their own (it uses sudo only to install the packages)."
fi
