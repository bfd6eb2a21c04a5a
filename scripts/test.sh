#!/bin/bash
# Builds everything and runs every test under Wine.
set -o pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/build.sh" || exit 1
cd "${ZELO_BUILD_DIR:-$root/build}" && ctest --output-on-failure "$@"
