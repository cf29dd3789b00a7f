#!/usr/bin/env bash
# bench/scan_compare.sh BUILD_DIR: the folder-scan benchmark beside vipsthumbnail (Debian's
# libvips-tools) and GraphicsMagick on the same generated folders (500 plain and 500 camera
# JPEGs of 3000 x 2000), each making 96-pixel-high thumbnails; prints the times, the peak
# memory and the ratios (ours / theirs: below 1 means ours is faster or smaller).
#
# The folders are generated once into $LUMORA_BENCH_CACHE (default ~/.cache/lumora-bench).
set -euo pipefail
build=${1:?usage: scan_compare.sh BUILD_DIR}
bench="$build/bin/bench_scan"
[[ -x "$bench" ]] || { echo "no $bench (build with -DLUMORA_BUILD_BENCH=ON)"; exit 1; }
for tool in vipsthumbnail gm /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "scan_compare.sh: $tool is missing"; exit 1; }
done

mapfile -t folders < <("$bench" --generate-only)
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

ours=$("$bench" --benchmark_format=csv 2>/dev/null | grep '^"BM_Scan')
printf '%-8s %-22s %10s %10s %10s\n' folder tool first-20-s all-s peak-MiB
i=0
for kind in plain camera; do
  dir=${folders[$i]}; i=$((i + 1))
  name=$( [[ $kind == plain ]] && echo BM_ScanPlainJpegs || echo BM_ScanCameraJpegs )
  line=$(grep "\"$name" <<<"$ours")
  # csv: name,iterations,real_time,cpu_time,time_unit,bytes,items,label,error_occurred,error_message,counters...
  all=$(awk -F, '{print $11}' <<<"$line")
  first=$(awk -F, '{print $12}' <<<"$line")
  peak=$(awk -F, '{print $13}' <<<"$line")

  rm -rf "$out/vips" "$out/gm"; mkdir -p "$out/vips" "$out/gm"
  read -r vs vk < <(measure vipsthumbnail --size=x96 -o "$out/vips/%s.jpg" "$dir"/*.jpg)
  # mogrify puts a relative input path under the output folder: run it inside the folder.
  read -r gs gk < <(measure bash -c 'cd "$1" && exec gm mogrify -output-directory "$2" \
    -thumbnail x96 ./*.jpg' _ "$dir" "$out/gm")
  vm=$(awk "BEGIN{printf \"%.0f\", $vk/1024}")
  gmm=$(awk "BEGIN{printf \"%.0f\", $gk/1024}")

  printf '%-8s %-22s %10.2f %10.2f %10.0f\n' "$kind" "lumora scan" "$first" "$all" "$peak"
  printf '%-8s %-22s %10s %10.2f %10s\n' "$kind" vipsthumbnail - "$vs" "$vm"
  printf '%-8s %-22s %10s %10.2f %10s\n' "$kind" "gm mogrify -thumbnail" - "$gs" "$gmm"
  printf '%-8s ratio time  lumora/vips %.2f  lumora/gm %.2f\n' "$kind" \
    "$(awk "BEGIN{print $all/$vs}")" "$(awk "BEGIN{print $all/$gs}")"
  printf '%-8s ratio memory lumora/vips %.2f  lumora/gm %.2f\n' "$kind" \
    "$(awk "BEGIN{print $peak/$vm}")" "$(awk "BEGIN{print $peak/$gmm}")"
done
