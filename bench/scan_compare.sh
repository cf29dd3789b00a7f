#!/usr/bin/env bash
# bench/scan_compare.sh BUILD_DIR: the folder-scan benchmark beside vipsthumbnail (Debian's
# libvips-tools) run on every core with xargs -P, on the same generated folder (500 plain
# JPEGs of 3000 x 2000, 96-pixel-high thumbnails); prints the figures and the ratios against
# the goals.
#
# Cores: LUMORA_BENCH_CORES (default: nproc) loader threads for the scan and xargs -P for
# vipsthumbnail. The folders are generated once into $LUMORA_BENCH_CACHE (default
# ~/.cache/lumora-bench).
set -euo pipefail
build=${1:?usage: scan_compare.sh BUILD_DIR}
bench="$build/bin/bench_scan"
[[ -x "$bench" ]] || { echo "no $bench (build with -DLUMORA_BUILD_BENCH=ON)"; exit 1; }
for tool in vipsthumbnail /usr/bin/time xargs; do
  command -v "$tool" >/dev/null || { echo "scan_compare.sh: $tool is missing"; exit 1; }
done
cores=${LUMORA_BENCH_CORES:-$(nproc)}

mapfile -t folders < <("$bench" --generate-only)
plain=${folders[0]}
out=$(mktemp -d /tmp/lumora-scan-compare.XXXXXX)
trap 'rm -rf "$out"' EXIT

# seconds and peak resident KiB of a command, as "SECONDS KIB"
measure() {
  if ! /usr/bin/time -f "%e %M" -o "$out/time" "$@" >/dev/null 2>"$out/err"; then
    echo "scan_compare.sh: failed: $*" | cut -c1-200 >&2
    head -3 "$out/err" >&2
    exit 1
  fi
  tail -1 "$out/time"
}

LUMORA_SCAN_THREADS=$cores "$bench" --benchmark_format=csv 2>/dev/null | grep -E '^(name|"BM_)' >"$out/ours.csv"
# The value of counter $2 for benchmark $1.
get() {
  awk -F, -v name="\"$1/" -v col="\"$2\"" '
    NR == 1 { for (i = 1; i <= NF; i++) if ($i == col) c = i; next }
    index($1, name) == 1 { print $c }' "$out/ours.csv"
}

mkdir -p "$out/vips"
read -r vips _ < <(measure bash -c 'ls "$1"/*.jpg | xargs -P "$2" -n 25 vipsthumbnail --size=x96 -o "$3/%s.jpg"' \
  _ "$plain" "$cores" "$out/vips")

one=$(get BM_OneLoaderPlain per_picture_ms)
all=$(get BM_ScanPlain all_s)
first=$(get BM_ScanPlain first_page_s)
cold=$(get BM_CacheFirstVisit all_s)
warm=$(get BM_CacheSecondVisit all_s)
camera=$(get BM_ScanCamera all_s)
perRow=$(get BM_Scan2000 per_row_KiB)
growth=$(get BM_Scan2000 growth_per_row_KiB)
base=$(get BM_Scan2000 base_MiB)
t2000=$(get BM_Scan2000 all_s)
t10000=$(get BM_Scan10000 all_s)
wait10000=$(get BM_Scan10000 longest_wait_ms)
load10000=$(get BM_Scan10000 longest_load_ms)
perPic10000=$(get BM_Scan10000 per_picture_ms)
r() { awk "BEGIN { printf \"%.2f\", $1 }"; }

echo "cores used: $cores (loader threads, and xargs -P for vipsthumbnail)"
printf '%-58s %12s\n' figure value
printf '%-58s %12s\n' "one picture, one loader (ms)" "$(r "$one")"
printf '%-58s %12s\n' "500 plain JPEGs, all cores (s)" "$(r "$all")"
printf '%-58s %12s\n' "500 plain JPEGs, vipsthumbnail xargs -P $cores (s)" "$(r "$vips")"
printf '%-58s %12s\n' "500 camera JPEGs, all cores (s)" "$(r "$camera")"
printf '%-58s %12s\n' "first screen of 20 rows (s)" "$(r "$first")"
printf '%-58s %12s\n' "first visit, empty thumbnail cache (s)" "$(r "$cold")"
printf '%-58s %12s\n' "second visit, thumbnail cache (s)" "$(r "$warm")"
printf '%-58s %12s\n' "2000 files: time (s)" "$(r "$t2000")"
printf '%-58s %12s\n' "2000 files: peak memory a row (KiB)" "$(r "$perRow")"
printf '%-58s %12s\n' "2000 files: peak above the resident start, a row (KiB)" "$(r "$growth")"
printf '%-58s %12s\n' "resident before the scan (MiB)" "$(r "$base")"
printf '%-58s %12s\n' "10000 files: time (s)" "$(r "$t10000")"
printf '%-58s %12s\n' "10000 files: longest window-thread call (ms)" "$(r "$wait10000")"
printf '%-58s %12s\n' "10000 files: longest of 100 single loads after it (ms)" "$(r "$load10000")"
echo
printf '%-58s %8s %8s\n' ratio value goal
printf '%-58s %8s %8s\n' "all cores / vipsthumbnail -P $cores" "$(r "$all / $vips")" "<= 0.50"
printf '%-58s %8s %8s\n' "all cores / (500 x one picture / cores)" "$(r "$all / (500 * $one / 1000 / $cores)")" "<= 1.20"
printf '%-58s %8s %8s\n' "parallel efficiency" "$(r "(500 * $one / 1000 / $cores) / $all")" ">= 0.83"
printf '%-58s %8s %8s\n' "first screen / one picture" "$(r "$first * 1000 / $one")" "<= 3"
printf '%-58s %8s %8s\n' "second visit / first visit" "$(r "$warm / $cold")" "<= 0.10"
printf '%-58s %8s %8s\n' "peak memory a row at 2000 files / 48 KiB" "$(r "$perRow / 48")" "<= 1.00"
printf '%-58s %8s %8s\n' "peak above the start a row at 2000 files / 48 KiB" "$(r "$growth / 48")" "<= 1.00"
printf '%-58s %8s %8s\n' "10000-file time / (5 x 2000-file time)" "$(r "$t10000 / (5 * $t2000)")" "~ 1.00"
printf '%-58s %8s %8s\n' "longest wait at 10000 files / mean picture's load" "$(r "$wait10000 / $perPic10000")" "-"
printf '%-58s %8s %8s\n' "longest wait at 10000 files / longest single load" "$(r "$wait10000 / $load10000")" "<= 1.00"
