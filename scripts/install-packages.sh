#!/usr/bin/env bash
# Installs what building Morvel needs on Debian 12 (run as root or through sudo); with
# package names as arguments, installs those instead (the fuzz, tsan and benchmark scripts).
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config juce-modules-source fst-dev
          libgtest-dev libbenchmark-dev ccache xvfb xauth locales)
[ $# -gt 0 ] && packages=("$@")
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
if [ ${#missing[@]} -gt 0 ]; then
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

[ $# -gt 0 ] && exit 0

# A decimal-comma locale, so that the test of numbers under the C locale runs instead of skipping.
has_comma_locale() { locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; }
if ! has_comma_locale; then
    # localedef exits non-zero for mere warnings: judge by the result.
    $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 || true
    has_comma_locale || echo "warning: could not generate de_DE.UTF-8; the locale test will skip" >&2
fi
