#!/usr/bin/env bash
# Copies the editor's fonts from Debian packages into resources/data and their licences into
# resources/licences: Comfortaa (fonts-comfortaa, embedded as "Comfortaa_Regular_ttf") and
# the logo's display face Ferrite Core DX Black (fonts-ferrite-core, embedded as
# "FerriteCoreDX_Black_otf"). Run by hand, as root or through sudo when a package is
# missing; commit what changed.
set -euo pipefail
cd "$(dirname "$0")/.."

ensure_installed() {
    local package=$1
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        local SUDO=""
        [ "$(id -u)" -ne 0 ] && SUDO=sudo
        $SUDO apt-get update >&2
        DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "$package" >&2
    fi
    dpkg-query -W -f='${Version}' "$package"
}

package=fonts-comfortaa
version=$(ensure_installed "$package")
install -m 644 /usr/share/fonts/truetype/comfortaa/Comfortaa-Regular.ttf data/Comfortaa_Regular.ttf
{
    echo "Comfortaa Regular (data/Comfortaa_Regular.ttf), from the Debian package $package $version."
    echo "Copyright 2008-2017 Johan Aakerlund; licensed under the SIL Open Font License 1.1"
    echo "(text below, as the package ships it in /usr/share/doc/$package/OFL.txt.gz)."
    echo
    zcat "/usr/share/doc/$package/OFL.txt.gz"
} > licences/OFL-Comfortaa.txt
echo "data/Comfortaa_Regular.ttf: $(stat -c %s data/Comfortaa_Regular.ttf) bytes ($package $version)"

package=fonts-ferrite-core
version=$(ensure_installed "$package")
install -m 644 /usr/share/fonts/opentype/ferrite-core/FerriteCoreDX-Black.otf data/FerriteCoreDX_Black.otf
{
    echo "Ferrite Core DX Black (data/FerriteCoreDX_Black.otf), from the Debian package $package $version."
    echo "Copyright 2019 Froyo Tam; licensed under the SIL Open Font License 1.1"
    echo "(the package's copyright file below, which holds the licence text)."
    echo
    cat "/usr/share/doc/$package/copyright"
} > licences/OFL-FerriteCore.txt
echo "data/FerriteCoreDX_Black.otf: $(stat -c %s data/FerriteCoreDX_Black.otf) bytes ($package $version)"
