#!/bin/bash
# The main job, done the way a host does it:
#   1. builds the DLL, the demo container and the tools;
#   2. registers zeloole.dll in the build's private Wine prefix with regsvr32;
#   3. opens every sample document in the demo container, which creates the
#      document object by its ProgID through the registry and activates it in
#      place, and saves a picture of the window for each (plus one of the
#      built-in pattern document) in build/demo/*.png;
#   4. stores every sample into a compound file and loads it back
#      (build/demo/*.stg), comparing pages and, for PDF, bytes;
#   5. seals sample.pdf by script: a throw-away signing certificate goes into
#      the prefix's personal store (made as the tests make theirs, replacing
#      what the store held), zelo-sealpack makes a seal package, and the
#      container runs samples/seal-demo.vbs in Wine's VBScript engine against
#      the activated document: an explicit page and position, no dialog, a
#      copy saved as build/demo/sample-sealed.pdf; the container's picture of
#      the sealed page is build/demo/sealed.png;
#   6. checks the sealed copy with zelo-seal verify and with pdfsig;
#   7. seals sample.pdf with the mouse: the container runs
#      samples/seal-mouse-demo.vbs, which starts a seal without a position
#      (the viewer's placement mode, no dialog); the container finds the page
#      on screen, clicks on it with real mouse input and the script saves a
#      copy as build/demo/sample-sealed-mouse.pdf (picture
#      build/demo/sealed-mouse.png);
#   8. checks that copy as in 6, and that the seal lies where the click was:
#      the click's point in PDF user space, computed from the page's box on
#      screen and the page's size, against the seal's rectangle that
#      zelo-seal list reads from the file.
# One line per step; what each step printed goes to build/demo/results.txt
# (and to the terminal when the step fails).  The exit status is 1 when any
# step failed.
set -o pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/build.sh" || exit 1
build="${ZELO_BUILD_DIR:-$root/build}"
export ZELO_BUILD_DIR="$build"
[ -f "$root/samples/sample.tif" ] && [ -f "$root/samples/sample.pdf" ] && [ -f "$root/samples/sample.zelf" ] ||
    bash "$root/samples/make-samples.sh"
demo_dir="$build/demo"
mkdir -p "$demo_dir"
export WINEDLLPATH="$build/bin" WINEPATH="Z:$build/bin"
demo="$build/bin/zelodemo.exe.so"
results="$demo_dir/results.txt"
: >"$results"
failures=0

# step DESCRIPTION COMMAND...: runs the command, prints one line saying how
# it went, and keeps what it printed in the results.
step() {
    local what=$1
    shift
    local log
    log="$(mktemp)"
    "$@" >"$log" 2>&1
    local status=$?
    local line
    if [ $status -eq 0 ]; then
        line="ok      $what"
    else
        line="FAILED  $what (status $status)"
        failures=$((failures + 1))
    fi
    echo "$line"
    { echo "$line"; sed 's/^/    /' "$log"; echo; } >>"$results"
    [ $status -eq 0 ] || sed 's/^/    /' "$log" | tail -30
    rm -f "$log"
    return $status
}

show_samples() {
    local status=0 sample
    for sample in "$root"/samples/*.tif "$root"/samples/*.pdf "$root"/samples/*.zelf; do
        wine "$demo" --screenshot "$demo_dir/$(basename "$sample").png" --command 35011 --exit "$sample" || status=1
    done
    wine "$demo" --screenshot "$demo_dir/pattern.png" --command 35015 --command 35012 --command 35021 --exit \
        --pattern 6 || status=1
    return $status
}

make_certificate() {
    wine "$build/testing/zelotestcert.exe.so" clear &&
        sh "$root/testing/make_test_cert.sh" "$demo_dir/certificate" signer "Zelo Demo Signer" import
}

make_package() {
    convert -size 120x120 xc:white -fill none -stroke red -strokewidth 10 -draw 'circle 60,60 60,8' \
        -density 96 -units PixelsPerInch "$demo_dir/seal.png" &&
        "$build/bin/zelo-sealpack" make "$demo_dir/seal.esp" --image "$demo_dir/seal.png" --name "Demo Seal" \
            --owner "Demo Unit" --serial DEMO-1 --password demo-seal-1
}

seal_by_script() {
    rm -f "$demo_dir/sample-sealed.pdf" "$demo_dir/sealed.png"
    wine "$demo" --script "$root/samples/seal-demo.vbs" --set "signer=Demo Signer" \
        --set-path "package=$demo_dir/seal.esp" --set password=demo-seal-1 --set page=0 --set x=400 --set y=300 \
        --set-path "output=$demo_dir/sample-sealed.pdf" --command 35011 --screenshot "$demo_dir/sealed.png" --exit \
        "$root/samples/sample.pdf" && [ -s "$demo_dir/sample-sealed.pdf" ]
}

# The mouse's seal: a click 520 and 640 pixels into the page at 100 %,
# below the sample's blue box, where the seal's red ring shows.  The window
# is wide enough for the whole width of the page at that zoom.
mouse_dx=520
mouse_dy=640
mouse_log="$demo_dir/seal-mouse.log"

seal_by_mouse() {
    rm -f "$demo_dir/sample-sealed-mouse.pdf" "$demo_dir/sealed-mouse.png" "$mouse_log"
    wine "$demo" --size 1100x900 --script "$root/samples/seal-mouse-demo.vbs" --set "signer=Demo Mouse Signer" \
        --set-path "package=$demo_dir/seal.esp" --set password=demo-seal-1 --set dx=$mouse_dx --set dy=$mouse_dy \
        --set-path "output=$demo_dir/sample-sealed-mouse.pdf" --command 35011 \
        --screenshot "$demo_dir/sealed-mouse.png" --exit "$root/samples/sample.pdf" >"$mouse_log" 2>&1
    local status=$?
    grep -v ':fixme:' "$mouse_log"
    [ $status -eq 0 ] && [ -s "$demo_dir/sample-sealed-mouse.pdf" ]
}

# seal_at_click FILE.pdf: the seal of FILE lies where the container clicked.
# The container printed the click (pixels into the page from its top-left
# corner, and the page's width on screen at the zoom of the click) and,
# with the picture, the page's whole box at the picture's zoom, which gives
# the page's height on screen at the click's zoom.  With the page's crop box
# from pdfinfo that makes the click's point in PDF user space; the seal's
# rectangle comes from zelo-seal list.  The seal image is 120 pixels at 96
# dpi, 90 points square, centred on the click: the point must lie within
# 5 points of its centre (the viewer centres the image in screen pixels on a
# page drawn into its paper box, not quite at the page's own proportions).
seal_at_click() {
    local click page box seals
    click=$(grep -o 'click  *at ([0-9]*, [0-9]*), [0-9]* and [0-9]* pixels into the page shown from ([0-9]*, [0-9]*), [0-9]* pixels across' "$mouse_log" | tr -cs '0-9\n' ' ')
    page=$(grep -o 'page  *shown from ([0-9]*, [0-9]*), [0-9]* x [0-9]* pixels$' "$mouse_log" | tr -cs '0-9\n' ' ')
    box=$(pdfinfo -box -f 1 -l 1 "$1" | sed -n 's/^Page *1 CropBox: *//p')
    seals=$("$build/bin/zelo-seal" list "$1") || return 1
    echo "click: $click"
    echo "page at the picture's zoom: $page"
    echo "crop box of page 0: $box"
    echo "$seals"
    [ -n "$click" ] && [ -n "$page" ] && [ -n "$box" ] || { echo "the click, the page or its box is missing"; return 1; }
    awk -v click="$click" -v page="$page" -v box="$box" -v seals="$seals" 'BEGIN {
        split(click, c, " "); split(page, p, " "); split(box, b, " ")
        dx = c[3]; dy = c[4]; across = c[7]; high = across * p[4] / p[3]
        x = b[1] + dx * (b[3] - b[1]) / across
        y = b[4] - dy * (b[4] - b[2]) / high
        printf "the click in PDF user space: (%.1f, %.1f)\n", x, y
        n = split(seals, lines, "\n"); found = 0
        for (i = 1; i <= n; ++i) {
            if (lines[i] !~ /\tpage=0\t/) continue
            match(lines[i], /rect=[-0-9.]+,[-0-9.]+,[-0-9.]+,[-0-9.]+/)
            split(substr(lines[i], RSTART + 5, RLENGTH - 5), r, ",")
            found = 1
            cx = (r[1] + r[3]) / 2; cy = (r[2] + r[4]) / 2
            printf "seal rect (%s, %s, %s, %s), centre (%.1f, %.1f), %.1f x %.1f points from the click\n", \
                r[1], r[2], r[3], r[4], cx, cy, cx - x, cy - y
            if (r[3] - r[1] != 90 || r[4] - r[2] != 90) { print "the seal is not 90 points square"; exit 1 }
            if (cx - x > 5 || x - cx > 5 || cy - y > 5 || y - cy > 5) { print "the seal is not where the click was"; exit 1 }
        }
        if (!found) { print "no seal on page 0"; exit 1 }
    }'
}

# pdfsig prints one "Signature Validation:" line per signature; every one
# must say the signature is valid.
pdfsig_valid() {
    local out
    out="$(pdfsig "$1")"
    echo "$out"
    local all valid
    all=$(grep -c "Signature Validation:" <<<"$out")
    valid=$(grep -c "Signature Validation: Signature is Valid" <<<"$out")
    [ "$all" -gt 0 ] && [ "$all" -eq "$valid" ]
}

sealed="$demo_dir/sample-sealed.pdf"
step "register zeloole.dll with regsvr32 in $WINEPREFIX" wine regsvr32 /s "$build/bin/zeloole.dll.so"
step "show every sample in the demo container (created by ProgID), pictures in $demo_dir" show_samples
step "storage round trip of every sample through compound files" \
    wine "$demo" --roundtrip "$demo_dir" "$root"/samples/*.tif "$root"/samples/*.pdf "$root"/samples/*.zelf
step "signing certificate in the prefix's personal store" make_certificate
step "seal package $demo_dir/seal.esp made by zelo-sealpack" make_package
step "seal sample.pdf by script (samples/seal-demo.vbs), saved as $sealed, picture $demo_dir/sealed.png" \
    seal_by_script
step "zelo-seal verify $sealed" "$build/bin/zelo-seal" verify "$sealed"
step "pdfsig calls every signature of $sealed valid" pdfsig_valid "$sealed"
mouse_sealed="$demo_dir/sample-sealed-mouse.pdf"
step "seal sample.pdf with the mouse (samples/seal-mouse-demo.vbs: placement mode, a click by the container), saved as $mouse_sealed, picture $demo_dir/sealed-mouse.png" \
    seal_by_mouse
step "zelo-seal verify $mouse_sealed" "$build/bin/zelo-seal" verify "$mouse_sealed"
step "pdfsig calls every signature of $mouse_sealed valid" pdfsig_valid "$mouse_sealed"
step "the seal of $mouse_sealed lies where the click was" seal_at_click "$mouse_sealed"

if [ $failures -eq 0 ]; then
    echo "demo: every step succeeded; details in $results"
    exit 0
fi
echo "demo: $failures step(s) failed; details in $results"
exit 1
