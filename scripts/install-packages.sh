#!/usr/bin/env bash
# Installs what building Morvel needs on Debian 12 (run as root or through sudo).
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config juce-modules-source fst-dev
          libgtest-dev libbenchmark-dev ccache xvfb xauth)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
