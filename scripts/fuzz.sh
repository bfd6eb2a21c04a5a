#!/bin/bash
# Builds the native fuzz targets (clang, libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for SECONDS seconds of CPU time
# (default 600), starting from its committed corpus.  Prints per target the
# CPU seconds, the executions, the coverage, the corpus size and any crash,
# leak, timeout or out-of-memory file.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# Environment: FUZZ_JOBS (targets run at once, default 2), FUZZ_BUILD (build
# folder, default build-fuzz), FUZZ_WORK (new corpus entries and findings,
# default FUZZ_BUILD/work).  Runs at nice 19.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SECONDS_EACH="${1:-600}"
shift || true
BUILD="${FUZZ_BUILD:-$ROOT/build-fuzz}"
WORK="${FUZZ_WORK:-$BUILD/work}"
JOBS="${FUZZ_JOBS:-2}"

# clang with its libFuzzer runtime, and the image libraries' headers.
need=()
command -v clang++ >/dev/null || need+=(clang)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libfuzzer-14-dev)
command -v cmake >/dev/null || need+=(cmake)
for pkg in libpng-dev libjpeg-dev libtiff-dev libgif-dev zlib1g-dev; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if ((${#need[@]})); then
  echo "fuzz.sh: installing ${need[*]}"
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -qq && $SUDO apt-get install -y -qq "${need[@]}"
fi

CXX=clang++ cmake -S "$ROOT/fuzz" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
nice -n 19 cmake --build "$BUILD" -- -j"$JOBS" >/dev/null

TARGETS=("$@")
if ((${#TARGETS[@]} == 0)); then
  TARGETS=($(sed -n 's/^set(TARGETS \(.*\)/\1/p; s/^    \(image_.*\))$/\1/p' "$ROOT/fuzz/CMakeLists.txt" | tr ' ' '\n' | grep .))
fi

# One target: rounds of at most the CPU time still owed (a round's wall time
# is capped at four times that, since the machine is shared), until SECONDS
# CPU seconds are spent.  New inputs go to WORK/<target>/corpus, findings to
# WORK/<target>/findings; the committed corpus is read, never written.
run_target() {
  local t="$1" dir="$WORK/$1"
  mkdir -p "$dir/corpus" "$dir/findings"
  local spent=0 runs=0 log="$dir/log" round=0
  : >"$log"
  while [ "$spent" -lt "$SECONDS_EACH" ]; do
    local owed=$((SECONDS_EACH - spent))
    /usr/bin/time -f '%U %S' -o "$dir/time" nice -n 19 "$BUILD/fuzz_$t" -max_total_time=$((owed * 4)) \
      -rss_limit_mb=2048 -malloc_limit_mb=512 -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$dir/findings/" "$dir/corpus" "$ROOT/fuzz/corpus/$t" >>"$log" 2>&1 &
    local pid=$!
    # Stop the round when its CPU time reaches what is owed.
    while kill -0 "$pid" 2>/dev/null; do
      sleep 5
      local child; child=$(pgrep -P "$pid" | head -1 || true)
      [ -n "$child" ] || continue
      local ticks; ticks=$(awk '{print $14 + $15}' "/proc/$child/stat" 2>/dev/null || echo 0)
      if [ $((ticks / $(getconf CLK_TCK))) -ge "$owed" ]; then kill -INT "$child" 2>/dev/null || true; fi
    done
    wait "$pid" || true
    # (time puts "Command exited with non-zero status N" before the figures.)
    local cpu; cpu=$(tail -1 "$dir/time" 2>/dev/null | awk '{printf "%d", $1 + $2 + 0.5}')
    cpu=${cpu:-0}
    spent=$((spent + cpu)); round=$((round + 1))
    # A finding ends the target's run: it needs a fix before more fuzzing.
    if ls "$dir/findings/" | grep -q .; then break; fi
    [ "$cpu" -gt 0 ] || break
  done
  local execs cov corpus
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | awk '{s += $2} END {print s + 0}')
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | awk '{print $2}')
  corpus=$(ls "$dir/corpus" "$ROOT/fuzz/corpus/$t" | grep -vc ':$\|^$' || true)
  printf '%-16s cpu %5ss  rounds %d  execs %10s  cov %6s  corpus %5s  findings: %s\n' "$t" "$spent" "$round" \
    "$execs" "${cov:-?}" "$corpus" "$(ls "$dir/findings" | tr '\n' ' ')"
}

pids=()
for t in "${TARGETS[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do sleep 5; done
  run_target "$t" &
done
wait
