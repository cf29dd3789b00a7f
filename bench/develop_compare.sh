#!/usr/bin/env bash
# bench/develop_compare.sh BUILD_DIR: raw development of one 3000 x 2000 DCS Pro file at full
# and at thumbnail size through our chain (bench_develop) beside LibRaw's own dcraw_emu
# (Debian's libraw-bin) on the same file, same white balance, sRGB output; prints the times
# and the ratios (ours / dcraw_emu: below 1 means ours is faster).
#
# dcraw_emu writes a TIFF file, we develop into memory; its half-size mode (-h) is the
# thumbnail's first step (ours then shrinks it to the thumbnail and runs the colour transforms).
set -euo pipefail
build=${1:?usage: develop_compare.sh BUILD_DIR}
bench="$build/bin/bench_develop"
[[ -x "$bench" ]] || { echo "no $bench (build with -DLUMORA_BUILD_BENCH=ON)"; exit 1; }
command -v dcraw_emu >/dev/null || { echo "develop_compare.sh: dcraw_emu is missing (libraw-bin)"; exit 1; }

file=$("$bench" --generate-only)
out=$(mktemp -d /tmp/lumora-develop-compare.XXXXXX)
trap 'rm -rf "$out"' EXIT
cp "$file" "$out/card.dcr"

# Mean wall seconds of `runs` runs of a command.
seconds() {
  local runs=$1; shift
  local start end
  start=$(date +%s.%N)
  for ((i = 0; i < runs; i++)); do "$@" >/dev/null 2>&1; done
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v n="$runs" 'BEGIN { print (e - s) / n }'
}

ours=$("$bench" --benchmark_format=csv 2>/dev/null | grep '^"BM_Develop')
full=$(grep BM_DevelopFull <<<"$ours" | awk -F, '{print $3 / 1000}')
thumb=$(grep BM_DevelopThumbnail <<<"$ours" | awk -F, '{print $3 / 1000}')
theirs_full=$(seconds 3 dcraw_emu -T -o 1 -W -r 2 1 1.5 1 -g 2.4 12.92 "$out/card.dcr")
theirs_thumb=$(seconds 5 dcraw_emu -T -o 1 -W -h -r 2 1 1.5 1 -g 2.4 12.92 "$out/card.dcr")

printf '%-10s %12s %12s %8s\n' size ours-s dcraw_emu-s ratio
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }
printf '%-10s %12.3f %12.3f %8.2f\n' full "$full" "$theirs_full" "$(ratio "$full" "$theirs_full")"
printf '%-10s %12.3f %12.3f %8.2f\n' thumbnail "$thumb" "$theirs_thumb" "$(ratio "$thumb" "$theirs_thumb")"
