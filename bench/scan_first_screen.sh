#!/usr/bin/env bash
# bench/scan_first_screen.sh BUILD_DIR [BEFORE_BUILD_DIR]: the first screen and the whole
# folder on every core against one picture's load (bench_scan's paired runs on the 500 plain
# JPEGs), LUMORA_BENCH_REPS (default 9) rounds; with a second build, the two builds in turn in
# every round (the build before a change first), so that both see the machine's load alike.
# Prints the median and the range of each figure over the rounds.
set -euo pipefail
build=${1:?usage: scan_first_screen.sh BUILD_DIR [BEFORE_BUILD_DIR]}
before=${2:-}
reps=${LUMORA_BENCH_REPS:-9}
cores=${LUMORA_BENCH_CORES:-$(nproc)}
builds=("$build") names=(value)
[[ -n "$before" ]] && builds=("$before" "$build") names=(before after)
for b in "${builds[@]}"; do
  [[ -x "$b/bin/bench_scan" ]] || { echo "no $b/bin/bench_scan (build with -DLUMORA_BUILD_BENCH=ON)"; exit 1; }
done
out=$(mktemp -d /tmp/lumora-first-screen.XXXXXX)
trap 'rm -rf "$out"' EXIT
"$build/bin/bench_scan" --generate-only >/dev/null

for ((i = 0; i < reps; i++)); do
  for k in "${!builds[@]}"; do
    LUMORA_SCAN_THREADS=$cores "${builds[$k]}/bin/bench_scan" --benchmark_filter='^BM_PairedPlain' \
      --benchmark_format=csv 2>/dev/null | grep -E '^(name|"BM_)' >"$out/run.csv"
    # name,...,"all_s","busy","efficiency","first_page_pictures","first_page_s",...: by header
    awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) c[$i] = i; next }
      { print $c["\"first_page_pictures\""], $c["\"first_page_s\""] * 1000, $c["\"all_s\""],
              $c["\"one_picture_ms\""] }' "$out/run.csv" >>"$out/build.$k"
  done
done

# median, lowest and highest of column $2 of file $1
stats() {
  awk -v col="$2" '{ print $col }' "$1" | sort -g |
    awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
      printf "%.2f (%.2f-%.2f)", m, v[1], v[NR] }'
}
echo "cores: $cores, medians (lowest-highest) of $reps rounds"
printf '%-44s' figure
for name in "${names[@]}"; do printf ' %24s' "$name"; done
echo
labels=("first screen / one picture's load (goal <= 3)" "first screen of 20 rows (ms)"
  "500 plain JPEGs, all cores (s)" "one picture, one loader (ms)")
for col in 1 2 3 4; do
  printf '%-44s' "${labels[$((col - 1))]}"
  for k in "${!builds[@]}"; do printf ' %24s' "$(stats "$out/build.$k" "$col")"; done
  echo
done
