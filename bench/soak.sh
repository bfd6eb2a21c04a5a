#!/bin/bash
# The viewer soak, run by hand (not by CI):
#   bash bench/soak.sh [viewer_soak options] [FILE...]
# Builds viewer_soak and the seal tools, makes the soak documents in
# build/soak/ (a TIF and a ZELF from samples/, a 12-page PDF of heavy
# vector pages by mutool, the same PDF with a signed seal by zelo-sealpack
# and zelo-seal under a throw-away certificate) unless files are given, runs
# the soak on them and keeps its output in build/soak/soak-DATE.log.
# Options go to viewer_soak (--iterations 1000 by default, --warmup,
# --timeout, --reloads, --max-...).  Exit code 0 only for "RESULT: PASS".
#
# SOAK_MALLOC_PERTURB=N (default 165) fills freed native memory with a byte
# pattern, so that a use after free reads garbage instead of stale data.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/setup.sh" >/dev/null || { echo "soak: set-up failed"; exit 1; }
build="${ZELO_BUILD_DIR:-$root/build}"
work="$build/soak"
mkdir -p "$work"

options=()
files=()
while [ $# -gt 0 ]; do
    case "$1" in
        --reload-when-drawn) options+=("$1"); shift ;;
        --inject) options+=("$1" "$2" "$3"); shift 3 ;;
        --*) options+=("$1" "$2"); shift 2 ;;
        *) files+=("$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"); shift ;;
    esac
done

cmake --build "$build" --target viewer_soak zelo-seal zelo-sealpack zelotestcert -- -j2 >"$work/build.log" 2>&1 ||
    { tail -20 "$work/build.log"; echo "soak: build failed"; exit 1; }

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEDLLPATH="$build/bin" WINEPATH="Z:$build/bin"
export ZELO_SOURCE_DIR="$root" ZELO_BUILD_DIR="$build"

make_documents() {
    set -e
    cp "$root/samples/sample.tif" "$work/soak.tif"
    cp "$root/samples/sample.zelf" "$work/soak.zelf"
    # Twelve pages of a few hundred long strokes and some text each, so that a
    # page takes a while to draw and a reload can land in the middle of it.
    local pages=()
    for p in $(seq 1 12); do
        awk -v p="$p" 'BEGIN {
            print "%%MediaBox 0 0 612 792"
            print "%%Font Helv Helvetica"
            srand(p)
            for (i = 0; i < 150; i++) {
                printf "%.2f %.2f %.2f RG %.1f w %.1f %.1f m %.1f %.1f l %.1f %.1f l S\n",
                    rand(), rand(), rand(), 0.2 + rand(), rand() * 612, rand() * 792, rand() * 612,
                    rand() * 792, rand() * 612, rand() * 792
            }
            printf "BT /Helv 36 Tf 72 720 Td (Soak page %d) Tj ET\n", p
        }' >"$work/page$p.txt"
        pages+=("$work/page$p.txt")
    done
    mutool create -o "$work/soak.pdf" "${pages[@]}"
    # The seal: a package made by zelo-sealpack, signed into the PDF by
    # zelo-seal with a throw-away certificate of the prefix's personal store.
    sh "$root/testing/make_test_cert.sh" "$work/cert" soak "Soak Signer" import >/dev/null
    convert -size 160x160 xc:white -font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf -fill none -stroke red -strokewidth 8 -draw "circle 80,80 80,10" \
        -fill red -stroke none -pointsize 28 -draw "text 38,92 'SOAK'" "$work/seal.png"
    wine "$build/bin/zelo-sealpack.exe.so" make "$work/seal.esp" --image "$work/seal.png" --name "Soak seal" \
        --owner "Soak owner" --serial SOAK-0001 --password soak-pass >/dev/null
    wine "$build/bin/zelo-seal.exe.so" add "$work/soak.pdf" "$work/soak-sealed.pdf" --package "$work/seal.esp" \
        --password soak-pass --page 0 --x 200 --y 500 --certificate "Soak Signer" >/dev/null
    wine "$build/bin/zelo-seal.exe.so" verify "$work/soak-sealed.pdf"
}

if [ ${#files[@]} -eq 0 ]; then
    if ! (make_documents) >"$work/documents.log" 2>&1; then
        cat "$work/documents.log"
        echo "soak: the documents could not be made"
        exit 1
    fi
    files=("$work/soak.tif" "$work/soak.zelf" "$work/soak.pdf" "$work/soak-sealed.pdf")
fi

log="$work/soak-$(date -u +%Y%m%d-%H%M%S).log"
export MALLOC_PERTURB_="${SOAK_MALLOC_PERTURB:-165}"
echo "soak: output in $log"
# The program has its own watchdog; this outer limit only catches a process
# that cannot even run that (48 hours at most).
timeout 172800 wine "$build/bench/viewer_soak.exe.so" "${options[@]}" "${files[@]}" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
if ! grep -q '^RESULT: ' "$log"; then
    echo "RESULT: FAIL (the soak ended with exit code $status and printed no result; last lines above)" | tee -a "$log"
    exit 1
fi
if [ "$status" -ne 0 ] || ! grep -q '^RESULT: PASS' "$log"; then
    [ "$status" -ne 0 ] && echo "soak: exit code $status" | tee -a "$log"
    exit 1
fi
exit 0
