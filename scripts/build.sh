#!/bin/bash
# Set-up (packages, display, Wine prefix), then configure and build.
# Source it to keep the environment, or run it.
_zelo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$_zelo_root/scripts/setup.sh" || { echo "set-up failed"; return 1 2>/dev/null || exit 1; }
_zelo_build="${ZELO_BUILD_DIR:-$_zelo_root/build}"
if [ ! -f "$_zelo_build/CMakeCache.txt" ]; then
    CXX=wineg++ CC=winegcc cmake -S "$_zelo_root" -B "$_zelo_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null ||
        { echo "configure failed"; return 1 2>/dev/null || exit 1; }
fi
cmake --build "$_zelo_build" -- -j"$(nproc)" || { echo "build failed"; return 1 2>/dev/null || exit 1; }
