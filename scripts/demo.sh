#!/bin/bash
# The main job: builds the DLL and the demo container, then loads every
# sample document through the DLL's class objects, stores each into a
# compound file and loads it back.  Results go to build/demo/.
set -o pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/build.sh" || exit 1
build="${ZELO_BUILD_DIR:-$root/build}"
[ -f "$root/samples/sample.tif" ] && [ -f "$root/samples/sample.pdf" ] && [ -f "$root/samples/sample.zelf" ] ||
    bash "$root/samples/make-samples.sh"
mkdir -p "$build/demo"
export WINEDLLPATH="$build/bin" WINEPATH="Z:$build/bin"
wine "$build/bin/zelodemo.exe.so" "$build/demo" "$root"/samples/*.tif "$root"/samples/*.pdf \
    "$root"/samples/*.zelf | tee "$build/demo/results.txt"
