#!/bin/sh
# Rebuilds the three embedded fonts in resources/ and their licence texts.
#   Jura Light and Jura Medium: Debian's fonts-jura package (OpenType/CFF, converted to TrueType).
#   Geist Mono Regular: the npm package "geist" (TrueType).
# All three are reduced to the Latin, punctuation and symbol ranges that the editor draws.
# Needs: fonts-jura, npm, python3-fonttools.   Usage: tools/fetch_fonts.sh
set -eu

GEIST_VERSION=1.10.0
JURA_DIR=/usr/share/fonts/opentype/jura
here=$(cd "$(dirname "$0")" && pwd)
resources="$here/../resources"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ ! -f "$JURA_DIR/Jura-Light.otf" ]; then
    echo "fonts-jura is missing: apt-get install fonts-jura" >&2
    exit 1
fi

(cd "$work" && npm pack --silent "geist@$GEIST_VERSION" >/dev/null && tar xzf "geist-$GEIST_VERSION.tgz")

# Basic Latin, Latin-1, Latin Extended-A, general punctuation, the euro sign, arrows, the minus sign
# and geometric shapes (the black circle of the key-detection button).
UNICODES="U+0020-007E,U+00A0-017F,U+2000-206F,U+20AC,U+2190-21FF,U+2212,U+25A0-25FF"

subset() {
    /usr/bin/python3 -m fontTools.subset "$1" --output-file="$2" --unicodes="$UNICODES" \
        --layout-features='*' --name-IDs='*' --name-languages='*' --notdef-outline
}

/usr/bin/python3 "$here/otf_to_ttf.py" "$JURA_DIR/Jura-Light.otf" "$work/JuraLight-full.ttf"
/usr/bin/python3 "$here/otf_to_ttf.py" "$JURA_DIR/Jura-Medium.otf" "$work/JuraMedium-full.ttf"
subset "$work/JuraLight-full.ttf" "$resources/JuraLight.ttf"
subset "$work/JuraMedium-full.ttf" "$resources/JuraMedium.ttf"
subset "$work/package/dist/fonts/geist-mono/GeistMono-Regular.ttf" "$resources/GeistMonoRegular.ttf"

cp /usr/share/doc/fonts-jura/copyright "$resources/Jura-LICENSE.txt"
cp "$work/package/LICENSE.txt" "$resources/GeistMono-LICENSE.txt"
ls -l "$resources"/*.ttf
