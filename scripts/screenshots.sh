#!/usr/bin/env bash
# Screenshots of the standalone app under Xvfb at GUI sizes 100, 50 and 150 %, into
# docs/images/ (run by hand after scripts/build.sh; installs xvfb and imagemagick, whose
# import and convert take and trim the pictures). The app runs with a temporary HOME, so the
# user's settings are left alone.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-packages.sh xvfb imagemagick
app=$PWD/build/Morvel_artefacts/Release/Standalone/Morvel
out=$PWD/docs/images
scheme=${COLOR_SET:-0}
mkdir -p "$out"

for size in 100 50 150; do
    home=$(mktemp -d)
    mkdir -p "$home/Morvel"
    cat > "$home/Morvel/Morvel.settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="gui_size" val="$size"/>
  <VALUE name="color_set" val="$scheme"/>
</PROPERTIES>
XML
    HOME=$home xvfb-run -a -s "-screen 0 1600x1200x24" bash -c "
        '$app' > /dev/null 2>&1 &
        pid=\$!
        sleep 4
        import -window root png:- | convert png:- -trim +repage '$out/editor-$size.png'
        kill \$pid"
    rm -rf "$home"
    echo "wrote $out/editor-$size.png"
done
