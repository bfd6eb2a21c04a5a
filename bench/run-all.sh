#!/bin/bash
# Runs every benchmark of an existing build (it builds nothing) and prints
# their measures as one table, from the row lines each prints:
#   row<TAB>measure<TAB>ours<TAB>reference<TAB>ratio<TAB>overhead<TAB>target<TAB>met
# Each benchmark's own report goes to BUILD/bench-logs/NAME.log.  Exits 0
# only when every benchmark ran, printed its rows and met every target;
# 1 when a target was missed or a benchmark failed; 2 when the build or the
# machine is not ready.
#
#   bash bench/run-all.sh [--build DIR] [--only NAME[,NAME...]]
# NAMEs: seal, seal-render, pdf-render, pdf-to-png, viewer, zelf-fax, tif-load.
set -o pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build="$source_dir/build"
only=""
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build="$2"; shift 2 ;;
    --only) only=",$2,"; shift 2 ;;
    *) echo "usage: bash bench/run-all.sh [--build DIR] [--only NAME[,NAME...]]" >&2; exit 2 ;;
    esac
done
build=$(cd "$build" 2>/dev/null && pwd) || { echo "run-all: no build folder" >&2; exit 2; }

export ZELO_BUILD_DIR=$build ZELO_SOURCE_DIR=$source_dir
source "$source_dir/scripts/setup.sh" >/dev/null || { echo "run-all: the Wine prefix cannot be set up" >&2; exit 2; }
export WINEDLLPATH=$build/bin WINEPATH=Z:$build/bin
unset WINELOADERNOEXEC
logs=$build/bench-logs
mkdir -p "$logs"
wineserver -p60

# name, then the command from the build folder.
benches=(
    "seal|wine bin/seal_bench.exe.so '$build/bench-seals'"
    "seal-render|wine bin/seal_render_bench.exe.so '$build/bench-seal-render'"
    "pdf-render|wine bin/pdf_render_bench.exe.so"
    "pdf-to-png|bash '$source_dir/bench/PdfToPngBench.sh' '$build'"
    "viewer|wine bench/viewer_bench.exe.so"
    "zelf-fax|wine bench/zelf_fax_bench.exe.so '$build/bench-zelf'"
    "tif-load|wine bench/tif_load_bench.exe.so '$build/bench-tif'"
)

rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
status=0
for entry in "${benches[@]}"; do
    name=${entry%%|*}
    command=${entry#*|}
    case "$only" in "" | *",$name,"*) ;; *) continue ;; esac
    program=$(echo "$command" | awk '{print $2}' | tr -d "'")
    case "$program" in /*) ;; *) program=$build/$program ;; esac
    if [ ! -f "$program" ]; then
        echo "run-all: $name: $program is not built" >&2
        printf 'row\t%s: not built\t-\t-\t-\t-\t-\tno\n' "$name" >>"$rows"
        status=1
        continue
    fi
    echo "run-all: $name ..." >&2
    start=$(date +%s)
    (cd "$build" && eval "$command") >"$logs/$name.log" 2>&1
    rc=$?
    echo "run-all: $name exited $rc after $(($(date +%s) - start)) s (report: $logs/$name.log)" >&2
    found=$(grep -c $'^row\t' "$logs/$name.log")
    grep $'^row\t' "$logs/$name.log" >>"$rows"
    if [ "$found" -eq 0 ]; then
        printf 'row\t%s: no measures (exit %s)\t-\t-\t-\t-\t-\tno\n' "$name" "$rc" >>"$rows"
        status=1
    elif [ "$rc" -ne 0 ]; then
        status=1
    fi
done

python3 - "$rows" <<'PY'
import sys
head = ["measure", "ours", "reference", "ratio", "overhead", "target", "met"]
rows = [line.rstrip("\n").split("\t")[1:] for line in open(sys.argv[1]) if line.startswith("row\t")]
rows = [r + ["-"] * (7 - len(r)) for r in rows]
widths = [max(len(x) for x in col) for col in zip(head, *rows)]
def show(cells):
    print("  ".join(c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(cells, widths))).rstrip())
show(head)
show(["-" * w for w in widths])
for r in rows:
    show(r)
PY
if grep -q $'\tno$' "$rows"; then
    status=1
fi
exit $status
