#!/usr/bin/env bash
# Screenshots of the standalone app under Xvfb at GUI sizes 100, 50 and 150 %, and at 200 %
# on a laptop screen of 1366 x 768 (the whole screen, as it opens, while the status line says
# what it did), into docs/images/ (run by hand after scripts/build.sh; installs xvfb and
# imagemagick, whose import and convert take and trim the pictures). The app runs with a
# temporary HOME, so the user's settings are left alone.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-packages.sh xvfb imagemagick
app=$PWD/build/Morvel_artefacts/Release/Standalone/Morvel
out=$PWD/docs/images
scheme=${COLOR_SET:-0}
mkdir -p "$out"

shot() { # size screen wait crop name
    local size=$1 screen=$2 wait=$3 crop=$4 name=$5 home
    home=$(mktemp -d)
    mkdir -p "$home/Morvel"
    cat > "$home/Morvel/Morvel.settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="gui_size" val="$size"/>
  <VALUE name="color_set" val="$scheme"/>
</PROPERTIES>
XML
    HOME=$home xvfb-run -a -s "-screen 0 ${screen}x24" bash -c "
        '$app' > /dev/null 2>&1 &
        pid=\$!
        sleep $wait
        import -window root png:- | convert png:- $crop '$out/$name'
        kill \$pid"
    rm -rf "$home"
    echo "wrote $out/$name"
}

for size in 100 50 150; do
    shot $size 1600x1200 4 "-trim +repage" editor-$size.png
done
shot 200 1366x768 1.2 "+dither -colors 256" editor-200-on-1366x768.png
