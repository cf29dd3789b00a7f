#!/usr/bin/env bash
# bench/scan_compare.sh BUILD_DIR: the folder-scan benchmark beside vipsthumbnail (Debian's
# libvips-tools) run on every core with xargs -P, on the same generated folder (500 plain
# JPEGs of 3000 x 2000, 96-pixel-high thumbnails); prints the figures and the ratios against
# the goals.
#
# Cores: LUMORA_BENCH_CORES (default: nproc) loader threads for the scan and xargs -P for
# vipsthumbnail; LUMORA_BENCH_REPS (default 5) runs of each, of which the median counts. One
# loader and all of them are measured in pairs, one right after the other, and the ratios
# between them are the medians of the pairs' ratios. The folders are generated once into
# $LUMORA_BENCH_CACHE (default ~/.cache/lumora-bench).
#
# Then the mixed folder (400 JPEGs and 100 raws) and its second visit beside the xargs peer,
# whole commands (bench/scan_mixed.sh); with --mixed, that part alone.
set -euo pipefail
build=${1:?usage: scan_compare.sh BUILD_DIR [--mixed]}
mixed_only=0
[[ "${2:-}" == "--mixed" ]] && mixed_only=1
bench="$build/bin/bench_scan"
[[ -x "$bench" ]] || { echo "no $bench (build with -DLUMORA_BUILD_BENCH=ON)"; exit 1; }
for tool in vipsthumbnail /usr/bin/time xargs dcraw_emu; do
  command -v "$tool" >/dev/null || { echo "scan_compare.sh: $tool is missing"; exit 1; }
done
cores=${LUMORA_BENCH_CORES:-$(nproc)}
reps=${LUMORA_BENCH_REPS:-5}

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

# shellcheck source=bench/scan_mixed.sh
source "$(dirname "${BASH_SOURCE[0]}")/scan_mixed.sh"
if ((mixed_only)); then
  mixed_compare
  exit 0
fi

# Each figure is the median of $reps runs in one process, except the 2000-file one: peak memory
# is a process's, so that run has a fresh process of its own, as a host that opens one folder.
# A CSV report needs the same counters in every row, so benchmarks with counters of their own
# (the decoder alone, the arithmetic) go to files of their own.
run() {
  local file=$1
  shift
  LUMORA_SCAN_THREADS=$cores "$bench" --benchmark_format=csv "$@" 2>/dev/null |
    grep -E '^(name|"BM_)' >"$out/$file.csv"
}
many=(--benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true)
run ours --benchmark_filter='^BM_(ScanCamera|Cache|Scan10000)' "${many[@]}"
run paired --benchmark_filter='^BM_Paired' "${many[@]}"
run decoder --benchmark_filter='^BM_DecoderAlone' "${many[@]}"
run arithmetic --benchmark_filter='^BM_Arithmetic' "${many[@]}"
run memory --benchmark_filter='^BM_Scan2000'
# The value of counter $2 for benchmark $1: the median row when there are repetitions.
get() {
  awk -F, -v name="\"$1/" -v col="\"$2\"" '
    FNR == 1 { c = 0; for (i = 1; i <= NF; i++) if ($i == col) c = i; next }
    c && index($1, name) == 1 && ($1 ~ /_median"$/ || $1 ~ /real_time"$/) { print $c; exit }' \
    "$out"/ours.csv "$out"/paired.csv "$out"/decoder.csv "$out"/arithmetic.csv "$out"/memory.csv
}

mkdir -p "$out/vips"
read -r vips _ < <(measure bash -c 'ls "$1"/*.jpg | xargs -P "$2" -n 25 vipsthumbnail --size=x96 -o "$3/%s.jpg"' \
  _ "$plain" "$cores" "$out/vips")

one=$(get BM_PairedPlain one_picture_ms)
efficiency=$(get BM_PairedPlain efficiency)
firstPictures=$(get BM_PairedPlain first_page_pictures)
busy=$(get BM_PairedPlain busy)
decOne=$(get BM_DecoderAlone one_ms)
decAll=$(get BM_DecoderAlone all_s)
decEfficiency=$(get BM_DecoderAlone efficiency)
decLongest=$(get BM_DecoderAlone longest_ms)
chained=$(get BM_Arithmetic chained_efficiency)
independent=$(get BM_Arithmetic independent_efficiency)
all=$(get BM_PairedPlain all_s)
first=$(get BM_PairedPlain first_page_s)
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
printf '%-58s %12s\n' "the decoder alone, one thread (ms a picture)" "$(r "$decOne")"
printf '%-58s %12s\n' "the decoder alone, $cores threads, 500 pictures (s)" "$(r "$decAll")"
printf '%-58s %12s\n' "the decoder alone, $cores threads: longest decode (ms)" "$(r "$decLongest")"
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
printf '%-58s %8s %8s\n' "all cores / (500 x one picture / cores), paired" "$(r "1 / $efficiency")" "<= 1.20"
printf '%-58s %8s %8s\n' "parallel efficiency, paired" "$(r "$efficiency")" ">= 0.83"
printf '%-58s %8s %8s\n' "all cores / (the scan's own CPU time / cores)" "$(r "1 / $busy")" "-"
printf '%-58s %8s %8s\n' "the decoder alone: parallel efficiency, paired" "$(r "$decEfficiency")" "-"
printf '%-58s %8s %8s\n' "arithmetic, one chain a thread: parallel efficiency" "$(r "$chained")" "-"
printf '%-58s %8s %8s\n' "arithmetic, eight chains a thread: parallel efficiency" "$(r "$independent")" "-"
printf '%-58s %8s %8s\n' "all cores / the decoder alone on as many threads" "$(r "$all / $decAll")" "-"
printf '%-58s %8s %8s\n' "first screen / one picture, paired" "$(r "$firstPictures")" "<= 3"
printf '%-58s %8s %8s\n' "second visit / first visit" "$(r "$warm / $cold")" "<= 0.10"
printf '%-58s %8s %8s\n' "peak memory a row at 2000 files / 48 KiB" "$(r "$perRow / 48")" "<= 1.00"
printf '%-58s %8s %8s\n' "peak above the start a row at 2000 files / 48 KiB" "$(r "$growth / 48")" "<= 1.00"
printf '%-58s %8s %8s\n' "10000-file time / (5 x 2000-file time)" "$(r "$t10000 / (5 * $t2000)")" "~ 1.00"
printf '%-58s %8s %8s\n' "longest wait at 10000 files / mean picture's load" "$(r "$wait10000 / $perPic10000")" "-"
printf '%-58s %8s %8s\n' "longest wait at 10000 files / longest single load after" "$(r "$wait10000 / $load10000")" "-"
printf '%-58s %8s %8s\n' "longest wait / longest decode with every core decoding" "$(r "$wait10000 / $decLongest")" "<= 1.00"

echo
mixed_compare

# Resident memory against the folder's size, and the scroll (bench/scan_memory.sh).
if [[ -x "$build/bin/bench_scan_memory" ]]; then
  echo
  "$(dirname "$0")/scan_memory.sh" "$build"
fi
