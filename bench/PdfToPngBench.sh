#!/bin/bash
# zelo-render against mutool draw, whole process: a 30-page PDF (pages 1-30
# of glpk.pdf from the glpk-doc package, cut out with qpdf) drawn at 96 dpi
# to one PNG per page by each, the same pixels (checked on two pages with
# ImageMagick).  Wine's server is kept running for the measure (as in any
# batch after its first command) and each side runs once untimed first;
# then medians of interleaved rounds.  Target: zelo-render <= 1.3 x mutool.
# Prints the table and one row line (bench/BenchRow.h); exit 0 when the
# target is met, 1 when it is missed, 2 when it cannot set up.
#
#   bash bench/PdfToPngBench.sh [build folder]
set -o pipefail
build=$(cd "${1:-$(dirname "$0")/../build}" && pwd)
source=$(cd "$(dirname "$0")/.." && pwd)
rounds=7
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export ZELO_BUILD_DIR=$build
source "$source/scripts/setup.sh" >/dev/null || { echo "PdfToPngBench: no Wine prefix" >&2; exit 2; }
# Started from a program under Wine, the `wine` below must still go through
# its preloader.
unset WINELOADERNOEXEC
export WINEDLLPATH=$build/bin WINEPATH=Z:$build/bin
render=$build/bin/zelo-render.exe.so
[ -f "$render" ] || { echo "PdfToPngBench: build zelo-render first" >&2; exit 2; }
qpdf --empty --pages /usr/share/doc/glpk-doc/glpk.pdf 1-30 -- "$work/in.pdf" ||
    { echo "PdfToPngBench: cannot make the 30-page PDF" >&2; exit 2; }
mkdir -p "$work/ours" "$work/theirs"

wineserver -p60
ours() { wine "$render" "$work/in.pdf" "$work/ours/p-%d.png" --dpi 96 >/dev/null 2>&1; }
theirs() { mutool draw -q -r 96 -o "$work/theirs/p-%d.png" "$work/in.pdf" 1-30 >/dev/null 2>&1; }
ms() { local s e; s=$(date +%s%N); "$@" || return 1; e=$(date +%s%N); echo $(((e - s) / 1000)); }

ours && theirs || { echo "PdfToPngBench: a first run failed" >&2; exit 2; }
same=yes
for p in 1 15 30; do
    ae=$(compare -metric AE "$work/ours/p-$p.png" "$work/theirs/p-$p.png" null: 2>&1)
    [ "$ae" = "0" ] || { same=no; echo "page $p: $ae pixels differ from mutool's" >&2; }
done

o=() t=()
for ((r = 0; r < rounds; r++)); do
    o+=("$(ms ours)") || exit 1
    t+=("$(ms theirs)") || exit 1
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
om=$(median "${o[@]}") tm=$(median "${t[@]}")
python3 - "$om" "$tm" "$same" "$(uptime)" <<'PY'
import sys
ours, theirs = int(sys.argv[1]) / 1000.0, int(sys.argv[2]) / 1000.0
same, load = sys.argv[3] == "yes", sys.argv[4]
ratio = ours / theirs if theirs > 0 else 0
met = same and theirs > 0 and ratio <= 1.3
print("zelo-render against mutool draw -r 96, 30 pages to PNG, whole process (median of 7 interleaved)")
print("  zelo-render %.1f ms, mutool draw %.1f ms, ratio %.2f, overhead %.1f ms, same pixels: %s" %
      (ours, theirs, ratio, ours - theirs, "yes" if same else "NO"))
print("  machine:%s" % load.split("load")[1] if "load" in load else "")
print("row\tzelo-render 30-page PDF 96 dpi to PNG vs mutool draw\t%.1f ms\t%.1f ms\t%.2fx\t%+.1f ms\t<= 1.3x\t%s" %
      (ours, theirs, ratio, ours - theirs, "yes" if met else "no"))
sys.exit(0 if met else 1)
PY
