#!/usr/bin/env bash
# bench/scan_memory.sh BUILD_DIR: resident memory of a browse against the folder's size (2000,
# 10 000 and 50 000 small JPEGs), with the model's thumbnail budget as it ships and with a
# budget that holds the whole folder (every row keeping its thumbnail, as before the budget),
# and how smoothly the list scrolls from the top to the bottom in each case (bench_scan_memory).
#
# LUMORA_BENCH_REPS (default 3) rounds; in each round every size runs once bounded and once
# whole, one right after the other, so that both see the same load of the machine; the figures
# are the medians over the rounds. LUMORA_BENCH_SIZES overrides the sizes.
#
# bench/scan_memory.sh BUILD_DIR BEFORE_BUILD_DIR: the bounded runs of two builds instead, in
# turn in every round (the build before a change, then the build after it), side by side.
set -euo pipefail
build=${1:?usage: scan_memory.sh BUILD_DIR [BEFORE_BUILD_DIR]}
before=${2:-}
bench="$build/bin/bench_scan_memory"
[[ -x "$bench" ]] || { echo "no $bench (build with -DLUMORA_BUILD_BENCH=ON)"; exit 1; }
if [[ -n "$before" && ! -x "$before/bin/bench_scan_memory" ]]; then
  echo "no $before/bin/bench_scan_memory"
  exit 1
fi
reps=${LUMORA_BENCH_REPS:-3}
read -r -a sizes <<<"${LUMORA_BENCH_SIZES:-2000 10000 50000}"
out=$(mktemp -d /tmp/lumora-scan-memory.XXXXXX)
trap 'rm -rf "$out"' EXIT
export QT_QPA_PLATFORM=offscreen

for ((i = 0; i < reps; i++)); do
  for n in "${sizes[@]}"; do
    if [[ -n "$before" ]]; then
      "$before/bin/bench_scan_memory" "$n" 2>/dev/null >>"$out/whole.$n"
      "$bench" "$n" 2>/dev/null >>"$out/bounded.$n"
    else
      "$bench" "$n" 2>/dev/null >>"$out/bounded.$n"
      LUMORA_THUMBNAIL_ROWS=16777216 "$bench" "$n" 2>/dev/null >>"$out/whole.$n"
    fi
  done
done

# The median of field $2 over the lines of file $1.
median() {
  awk -v key="$2" '{ for (i = 1; i < NF; i++) if ($i == key) print $(i + 1) }' "$1" |
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
r() { awk "BEGIN { printf \"%.2f\", $1 }"; }

# The files and labels: with two builds, "whole" holds the build before's bounded runs.
if [[ -n "$before" ]]; then
  A=after B=before
  echo "medians of $reps interleaved rounds, both bounded (after: $build; before: $before)"
else
  A=bounded B=whole
  echo "medians of $reps interleaved rounds (bounded: the shipped budget; whole: every row kept)"
fi
header=$(printf '%-44s' figure)
for n in "${sizes[@]}"; do header+=$(printf ' %10s' "$n"); done
echo "$header"
row() {
  local label=$1 mode=$2 key=$3 line
  line=$(printf '%-44s' "$label")
  for n in "${sizes[@]}"; do line+=$(printf ' %10s' "$(r "$(median "$out/$mode.$n" "$key")")"); done
  echo "$line"
}
row "scan time, $A (s)" bounded scan_s
row "scan time, $B (s)" whole scan_s
row "peak resident after the scan, $A (MiB)" bounded peak_MiB
row "peak resident after the scan, $B (MiB)" whole peak_MiB
row "peak resident after scrolling, $A (MiB)" bounded scroll_peak_MiB
row "peak resident after scrolling, $B (MiB)" whole scroll_peak_MiB
row "resident after scrolling, $A (MiB)" bounded scroll_rss_MiB
row "resident after scrolling, $B (MiB)" whole scroll_rss_MiB
row "thumbnails held, $A" bounded held
row "one picture's load (ms)" bounded one_load_ms
row "longest single load after scrolling (ms)" bounded longest_load_ms
row "longest window-thread call, $A (ms)" bounded longest_call_ms
row "longest window-thread call, $B (ms)" whole longest_call_ms
row "calls over one load, $A" bounded calls_over_one_load
row "calls over one load, $B" whole calls_over_one_load
row "window-thread calls, $A" bounded calls
row "page shown after scrolling, $A (ms)" bounded page_fill_ms
row "page shown after scrolling, $B (ms)" whole page_fill_ms
echo
printf '%-44s %10s %10s\n' goal value "goal"
printf '%-44s %10s %10s\n' "peak resident at ${sizes[-1]} files, $A (MB)" \
  "$(r "$(median "$out/bounded.${sizes[-1]}" scroll_peak_MiB) * 1.048576")" "<= 400"
printf '%-44s %10s %10s\n' "longest wait / longest single load" \
  "$(r "$(median "$out/bounded.${sizes[-1]}" longest_call_ms) / $(median "$out/bounded.${sizes[-1]}" longest_load_ms)")" "<= 1"
