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
#   6. checks the sealed copy with zelo-seal verify and with pdfsig.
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

if [ $failures -eq 0 ]; then
    echo "demo: every step succeeded; details in $results"
    exit 0
fi
echo "demo: $failures step(s) failed; details in $results"
exit 1
