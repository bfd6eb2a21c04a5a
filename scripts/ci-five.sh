#!/bin/bash
# Runs the CI five times in a row as a new user would: each time a fresh
# clone of this repository's current commit in a new temporary folder, so a
# brand-new Wine prefix, build tree and display, then `bash .ci/run` in it.
# Stops at the first failure and keeps that clone; prints the status and the
# seconds of every run.  Run by hand, not by CI.
#
#   scripts/ci-five.sh [RUNS]          (RUNS defaults to 5)
#
# Each run's output goes to $CI_FIVE_LOGS (default: a new folder under
# ${TMPDIR:-/tmp}), run-N.log.  Compiles go through ccache when it is
# installed (CI_FIVE_CCACHE=0 turns that off); nothing else is shared
# between runs.
set -u
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-5}"
commit="$(git -C "$root" rev-parse HEAD)" || exit 2
logs="${CI_FIVE_LOGS:-$(mktemp -d "${TMPDIR:-/tmp}/ci-five-logs-XXXXXX")}"
mkdir -p "$logs"
echo "ci-five: commit $commit, $runs runs, logs in $logs"
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
    echo "ci-five: note: the working tree has uncommitted changes; the runs use the commit only"
fi

# A clean shell's view: no display, prefix or build folder of the caller.
unset DISPLAY WINEPREFIX WINEDEBUG WINEDLLOVERRIDES WINEDLLPATH WINEPATH WINEARCH ZELO_BUILD_DIR
if [ "${CI_FIVE_CCACHE:-1}" = 1 ] && command -v ccache >/dev/null; then
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_NOHASHDIR=1
fi

status=0
for n in $(seq 1 "$runs"); do
    work="$(mktemp -d "${TMPDIR:-/tmp}/ci-five-run$n-XXXXXX")"
    log="$logs/run-$n.log"
    started=$(date +%s)
    {
        git clone --quiet --no-checkout "$root" "$work/zeloole" &&
            git -C "$work/zeloole" checkout --quiet --detach "$commit" &&
            echo "ci-five: run $n in $work/zeloole" &&
            (cd "$work/zeloole" && CCACHE_BASEDIR="$work/zeloole" bash .ci/run)
    } >"$log" 2>&1
    status=$?
    seconds=$(( $(date +%s) - started ))
    if [ $status -eq 0 ]; then
        echo "run $n: passed in $seconds s"
        rm -rf "$work"
    else
        echo "run $n: FAILED (status $status) in $seconds s; log $log, clone kept in $work"
        grep -E "^\[  FAILED  \]|Failure|tests failed|The following tests FAILED|^ *[0-9]+ - " "$log" | head -40
        break
    fi
done
[ $status -eq 0 ] && echo "ci-five: $runs of $runs runs passed"
exit $status
