#!/bin/bash
# Rebuilds the sample documents of this folder from Debian's tools:
#   sample.tif  three pages (1-bit fax text, 8-bit grey, 24-bit colour), by ImageMagick and tiffcp
#   sample.pdf  two pages with text, the second turned by its Rotate entry, by mutool create
#   sample.zelf two raster pages (a JPEG and a PNG made by ImageMagick) put together by the project's own
#               zelo-zelf, which must have been built (build/bin, or $ZELO_BUILD_DIR/bin); it runs under wine
#               in the prefix that scripts/setup.sh prepares
set -e
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
convert=/usr/bin/convert
[ -x "$convert" ] || convert="$(command -v convert)"

"$convert" -size 600x400 xc:white -font "$font" -fill black -pointsize 40 -draw "text 40,120 'Page 1: fax'" \
    -draw "rectangle 40,200 560,220" -monochrome -compress Group4 -density 200 -units PixelsPerInch "$work/p1.tif"
"$convert" -size 400x300 gradient:white-gray30 -font "$font" -fill black -pointsize 32 -draw "text 30,80 'Page 2: grey'" \
    -colorspace Gray -depth 8 -compress LZW -density 96 -units PixelsPerInch "$work/p2.tif"
"$convert" -size 320x240 xc:skyblue -font "$font" -fill red -draw "circle 160,120 160,40" -fill black -pointsize 28 \
    -draw "text 20,40 'Page 3: colour'" -depth 8 -type TrueColor -compress JPEG -density 72 -units PixelsPerInch \
    "$work/p3.tif"
tiffcp "$work/p1.tif" "$work/p2.tif" "$work/p3.tif" "$here/sample.tif"

cat >"$work/page1.txt" <<'PAGE'
%%MediaBox 0 0 612 792
%%Font Helv Helvetica
BT /Helv 36 Tf 72 700 Td (Sample document) Tj ET
BT /Helv 14 Tf 72 660 Td (First page of the sample PDF.) Tj ET
0 0 1 rg 72 400 468 200 re f
PAGE
cat >"$work/page2.txt" <<'PAGE'
%%MediaBox 0 0 612 792
%%Rotate 90
%%Font Helv Helvetica
BT /Helv 24 Tf 72 700 Td (Second page, turned by its Rotate entry) Tj ET
1 0 0 rg 72 72 200 200 re f
PAGE
mutool create -o "$here/sample.pdf" "$work/page1.txt" "$work/page2.txt"

build="${ZELO_BUILD_DIR:-$here/../build}"
zelf_tool="$build/bin/zelo-zelf.exe.so"
if [ ! -f "$zelf_tool" ]; then
    echo "make-samples: $zelf_tool is missing; build the project first (bash scripts/build.sh)" >&2
    exit 1
fi
"$convert" -size 400x300 gradient:skyblue-white -font "$font" -fill navy -pointsize 30 \
    -draw "text 30,60 'ZELF page 1: JPEG'" -fill orange -draw "circle 200,180 200,120" -quality 85 \
    -density 96 -units PixelsPerInch "$work/zelf1.jpg"
"$convert" -size 400x300 xc:white -font "$font" -fill black -pointsize 24 -draw "text 30,60 'ZELF page 2: PNG'" \
    -draw "rectangle 30,100 370,104" -draw "rectangle 30,140 300,144" -colors 16 -density 96 -units PixelsPerInch \
    "$work/zelf2.png"
(
    source "$here/../scripts/setup.sh" >/dev/null
    cd "$work" && wine "$zelf_tool" make "$here/sample.zelf" zelf1.jpg zelf2.png >/dev/null
)
echo "samples written to $here"
