#!/usr/bin/env bash
# Installs what building Morvel needs on Debian 12 (run as root or through sudo); with
# package names as arguments, installs those instead (the fuzz, tsan and benchmark scripts).
# With --tests first, also what only the tests need: the de_DE.UTF-8 locale, lilv's tools, a
# JACK server, the desktop entry's validator and X tools (window capture and input).
set -euo pipefail
tests=false
if [ "${1:-}" = --tests ]; then
    tests=true
    shift
fi
packages=(build-essential cmake ninja-build pkg-config juce-modules-source fst-dev
          libjack-jackd2-dev libgtest-dev libbenchmark-dev ccache xvfb xauth)
[ $# -gt 0 ] && packages=("$@")
$tests && packages+=(locales lilv-utils jackd2 desktop-file-utils x11-apps xdotool python3)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
SUDO=()
can_install=true
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null; then SUDO=(sudo); else can_install=false; fi
fi
refuse() {
    echo "Root or sudo is needed to install the packages Morvel needs; ask an administrator to run:" >&2
    echo "    apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
}
if [ ${#missing[@]} -gt 0 ]; then
    $can_install || refuse
    # A user whom sudo refuses (not in sudoers, a wrong password, no terminal to ask on) gets
    # the same line as one without sudo.
    if [ ${#SUDO[@]} -gt 0 ] && ! sudo -n true 2>/dev/null && ! sudo -v; then
        refuse
    fi
    "${SUDO[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

$tests || exit 0

# A decimal-comma locale, so that the test of numbers under the C locale runs instead of skipping.
has_comma_locale() { locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; }
if ! has_comma_locale; then
    # localedef exits non-zero for mere warnings: judge by the result.
    $can_install && { "${SUDO[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8 || true; }
    has_comma_locale || echo "warning: could not generate de_DE.UTF-8 (needs root or sudo); the locale test will skip" >&2
fi
