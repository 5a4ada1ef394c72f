#!/usr/bin/env bash
# Copies the editor's font from Debian's fonts-comfortaa into resources/data (embedded as
# "Comfortaa_Regular_ttf") and its licence into resources/licences. Run by hand, as root or
# through sudo when the package is missing; commit what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
package=fonts-comfortaa
if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "$package"
fi
version=$(dpkg-query -W -f='${Version}' "$package")
install -m 644 /usr/share/fonts/truetype/comfortaa/Comfortaa-Regular.ttf data/Comfortaa_Regular.ttf
{
    echo "Comfortaa Regular (data/Comfortaa_Regular.ttf), from the Debian package $package $version."
    echo "Copyright 2008-2017 Johan Aakerlund; licensed under the SIL Open Font License 1.1"
    echo "(text below, as the package ships it in /usr/share/doc/$package/OFL.txt.gz)."
    echo
    zcat "/usr/share/doc/$package/OFL.txt.gz"
} > licences/OFL-Comfortaa.txt
echo "data/Comfortaa_Regular.ttf: $(stat -c %s data/Comfortaa_Regular.ttf) bytes ($package $version)"
