#!/bin/bash
# The main job: builds the DLL and the demo container, then
#   1. opens every sample document in the container, which activates it in
#      place through zeloole.dll, and saves a picture of the window for each
#      (plus one of the built-in pattern document) in build/demo/*.png;
#   2. loads every sample through the DLL's class objects, stores each into
#      a compound file and loads it back (build/demo/*.stg).
# What the container and the round trip print goes to build/demo/results.txt.
set -o pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/build.sh" || exit 1
build="${ZELO_BUILD_DIR:-$root/build}"
[ -f "$root/samples/sample.tif" ] && [ -f "$root/samples/sample.pdf" ] && [ -f "$root/samples/sample.zelf" ] ||
    bash "$root/samples/make-samples.sh"
mkdir -p "$build/demo"
export WINEDLLPATH="$build/bin" WINEPATH="Z:$build/bin"
demo="$build/bin/zelodemo.exe.so"
{
    status=0
    for sample in "$root"/samples/*.tif "$root"/samples/*.pdf "$root"/samples/*.zelf; do
        wine "$demo" --screenshot "$build/demo/$(basename "$sample").png" --command 35011 --exit "$sample" || status=1
    done
    wine "$demo" --screenshot "$build/demo/pattern.png" --command 35015 --command 35012 --command 35021 --exit \
        --pattern 6 || status=1
    echo
    wine "$demo" --roundtrip "$build/demo" "$root"/samples/*.tif "$root"/samples/*.pdf "$root"/samples/*.zelf ||
        status=1
    exit $status
} | tee "$build/demo/results.txt"
