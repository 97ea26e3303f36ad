#!/usr/bin/env bash
# Rebuilds the font files under assets/fonts/ from their npm packages (see assets/README.md).
# Needs npm and Debian's python3-fonttools and python3-brotli; not part of the build.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out="$here/../../assets/fonts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

POPPINS_VERSION=5.3.0
SYMBOLS_VERSION=0.50.0
MDI_VERSION=7.4.47

cd "$work"
npm pack --silent "@fontsource/poppins@$POPPINS_VERSION" "material-symbols@$SYMBOLS_VERSION" \
  "@mdi/font@$MDI_VERSION" >/dev/null
mkdir poppins symbols mdi
tar xzf "fontsource-poppins-$POPPINS_VERSION.tgz" -C poppins
tar xzf "material-symbols-$SYMBOLS_VERSION.tgz" -C symbols
tar xzf "mdi-font-$MDI_VERSION.tgz" -C mdi
mkdir -p "$out"

/usr/bin/python3 - "$work" "$out" <<'PY'
import sys
from fontTools.ttLib import TTFont
from fontTools.merge import Merger
from fontTools.varLib import instancer
from fontTools import subset

work, out = sys.argv[1], sys.argv[2]

# Poppins: fontsource ships each weight cut into unicode ranges; the latin and latin-ext cuts are
# merged back into one TrueType file per weight.
names = {400: "Regular", 500: "Medium", 600: "SemiBold", 700: "Bold"}
for weight, name in names.items():
    parts = []
    for cut in ("latin", "latin-ext"):
        font = TTFont(f"{work}/poppins/package/files/poppins-{cut}-{weight}-normal.woff2")
        font.flavor = None
        path = f"{work}/poppins-{cut}-{weight}.ttf"
        font.save(path)
        parts.append(path)
    merged = Merger().merge(parts)
    # The web cuts lost the typographic family names; without them the medium and semi-bold
    # files would form families of their own ("Poppins Medium") instead of weights of "Poppins".
    style = "Regular" if weight == 400 else name
    table = merged["name"]
    for platform in ((3, 1, 0x409), (1, 0, 0)):
        table.setName("Poppins", 1, *platform)
        table.setName(style, 2, *platform)
        table.setName("Poppins" if weight == 400 else f"Poppins {name}", 4, *platform)
        table.setName("Poppins", 16, *platform)
        table.setName(style, 17, *platform)
    merged.save(f"{out}/Poppins-{name}.ttf")

# Material Symbols Outlined: the variable font pinned at the theme's icon settings (fill 0,
# weight 300, optical size 24), without the ligature tables, since the app addresses icons by
# code point only. Two grades: 0 for every icon, and 200 for the selected icons of the navigation
# bar, as a family of its own so that the two instances never stand for each other.
source = TTFont(f"{work}/symbols/package/material-symbols-outlined.woff2")
codepoints = sorted(source.getBestCmap())
instances = {
    0: ("MaterialSymbolsOutlined.ttf", None),
    200: ("MaterialSymbolsOutlined-Grade200.ttf", "Material Symbols Outlined Grade 200"),
}
for grade, (file, family) in instances.items():
    font = instancer.instantiateVariableFont(
        source, {"FILL": 0, "wght": 300, "GRAD": grade, "opsz": 24})
    font.flavor = None
    options = subset.Options()
    options.layout_features = []
    options.hinting = False
    options.name_IDs = ["*"]
    options.notdef_outline = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=codepoints)
    subsetter.subset(font)
    if family:
        table = font["name"]
        postscript = family.replace(" ", "")
        for platform in ((3, 1, 0x409), (1, 0, 0)):
            table.setName(family, 1, *platform)
            table.setName(f"{family} Regular", 4, *platform)
            table.setName(f"{postscript}-Regular", 6, *platform)
            table.setName(family, 16, *platform)
    font.save(f"{out}/{file}")

# Material Design Icons: only the twelve zodiac-sign glyphs (U+F0A7D to U+F0A88), which the
# profile's zodiac chip draws; the family keeps its name, "Material Design Icons".
zodiac = TTFont(f"{work}/mdi/package/fonts/materialdesignicons-webfont.ttf")
options = subset.Options()
options.layout_features = []
options.name_IDs = ["*"]
options.notdef_outline = True
subsetter = subset.Subsetter(options)
subsetter.populate(unicodes=list(range(0xF0A7D, 0xF0A89)))
subsetter.subset(zodiac)
zodiac.save(f"{out}/MaterialDesignIcons-Zodiac.ttf")
PY

mkdir -p "$out/licenses"
cp poppins/package/LICENSE "$out/licenses/Poppins-OFL.txt"
cp symbols/package/LICENSE "$out/licenses/MaterialSymbols-Apache-2.0.txt"
cp mdi/package/LICENSE "$out/licenses/MaterialDesignIcons-LICENSE.txt"
ls -l "$out"
