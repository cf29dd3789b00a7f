#!/usr/bin/env bash
# bench/camera_raw_compare.sh BUILD_DIR: the thumbnail of a 6000 x 4000 camera raw (NEF and DNG
# layouts, each with a full-size JPEG preview) through the camera raw kind (bench_camera_raw),
# beside LibRaw's own preview extraction (its dcraw emulation's -e: simple_dcraw -e, Debian's
# libraw-bin; Debian's dcraw_emu has no -e) plus a JPEG decode
# of what it extracted, and exiftool -b -PreviewImage (libimage-exiftool-perl), on the same
# files in one run. Prints seconds per picture.
set -euo pipefail
build=${1:?usage: camera_raw_compare.sh BUILD_DIR}
bench="$build/bin/bench_camera_raw"
[[ -x "$bench" ]] || { echo "no $bench (build with -DLUMORA_BUILD_BENCH=ON)"; exit 1; }
for tool in simple_dcraw exiftool; do
  command -v "$tool" >/dev/null || { echo "camera_raw_compare.sh: $tool is missing"; exit 1; }
done

out=$(mktemp -d /tmp/lumora-camera-raw-compare.XXXXXX)
trap 'rm -rf "$out"' EXIT
mapfile -t files < <("$bench" --generate "$out")

seconds() {
  local runs=$1; shift
  local start end
  start=$(date +%s.%N)
  for ((i = 0; i < runs; i++)); do "$@" >/dev/null 2>&1; done
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v n="$runs" 'BEGIN { print (e - s) / n }'
}

ours=$("$bench" --benchmark_format=csv 2>/dev/null | grep '^"BM_')
ms() { grep "$1" <<<"$ours" | awk -F, '{print $3 / 1000}'; }
printf 'in process (NEF): %.4f s; helper process per picture: %.4f s; helper start alone: %.4f s\n' \
  "$(ms BM_ThumbnailInProcess)" "$(ms BM_ThumbnailHelperProcess)" "$(ms BM_HelperStartOnly)"

printf '%-10s %10s %14s %10s %10s\n' file ours-s dcraw-e-s +decode-s exiftool-s
for f in "${files[@]}"; do
  ext=${f##*.}
  # A failure is quick: time only what makes a thumbnail.
  "$bench" --thumb "$f" >/dev/null || { echo "camera_raw_compare.sh: no thumbnail of $f"; exit 1; }
  own=$(seconds 10 "$bench" --thumb "$f")
  extract=$(seconds 10 simple_dcraw -e "$f")
  thumb=$(ls "$f".thumb.* | head -1)
  decode=$("$bench" --decode "$thumb")
  exif=$(seconds 5 sh -c "exiftool -b -PreviewImage '$f' > '$out/preview.jpg'")
  printf '%-10s %10.4f %14.4f %10.4f %10.4f\n' "$ext" "$own" "$extract" "$decode" "$exif"
done
echo "(ours: a helper run of bench_camera_raw --thumb, the process start included as for the tools)"
