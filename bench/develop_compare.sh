#!/usr/bin/env bash
# bench/develop_compare.sh BUILD_DIR [RUNS] [--against OLD_BUILD_DIR]
#
# Times the development of one raw file as a user runs it, whole commands beside their peers:
#   lumora develop F OUT.png --wb "Day light"
#   dcraw_emu -r 2 1 1.5 1 -o 1 -W -c 0 -H 0 -g 2.4 12.92 -q 3 F   (LibRaw's own, PPM out)
#   darktable-cli F OUT.png --core --configdir D                   (when installed)
# at 6 MP (3000 x 2000) and 24 MP (6000 x 4000). The raws are DCS 760 files made with
# lumora-rawgen from a generated picture with fractal texture, noise and hard edges (there are
# no camera files here), shot in daylight (the scene's balance is the daylight preset's), so
# that developing at "Day light" gives the picture back. Each figure is the median of RUNS
# (default 5) interleaved runs: wall seconds and peak resident memory (/usr/bin/time). The goal
# beside each ratio is ours at most 1.5 x dcraw_emu in time and in memory, 0.3 x darktable-cli
# in time.
#
# Both developments must give the same picture: the PSNR of ours against dcraw_emu's (LibRaw's
# own sRGB development of the same file) is printed. With --against OLD_BUILD_DIR the older
# build develops the same raw file, timed in the same interleaving, and the PSNR of ours against
# its output is printed (goal >= 50 dB); so is the PSNR against its development of the raw its
# own lumora-rawgen makes of the same picture (what a model's raw files hold may differ between
# builds: each model's sensor colour), on the textured picture and on a smooth one, and of a
# DCS315 ".tif" (the PDC kind) developed by both builds.
#
# Needs ImageMagick's convert and compare (or GraphicsMagick's gm), dcraw_emu (libraw-bin) and
# GNU time: scripts/bootstrap.sh --bench.
set -euo pipefail
build=${1:?usage: develop_compare.sh BUILD_DIR [RUNS] [--against OLD_BUILD_DIR]}
runs=${2:-5}
old=""
[[ "${3:-}" == "--against" ]] && old=${4:?--against needs a build folder}
lumora="$build/bin/lumora"
rawgen="$build/bin/lumora-rawgen"
for tool in "$lumora" "$rawgen"; do
  [[ -x "$tool" ]] || { echo "develop_compare.sh: no $tool (build the tools first)"; exit 1; }
done
command -v dcraw_emu >/dev/null || { echo "develop_compare.sh: dcraw_emu is missing (libraw-bin)"; exit 1; }
[[ -x /usr/bin/time ]] || { echo "develop_compare.sh: /usr/bin/time is missing (time)"; exit 1; }
if command -v convert >/dev/null && command -v compare >/dev/null; then
  im_convert() { convert "$@"; }
  im_psnr() { compare -metric PSNR "$1" "$2" null: 2>&1 || true; }
elif command -v gm >/dev/null; then
  im_convert() { gm convert "$@"; }
  im_psnr() { gm compare -metric PSNR "$1" "$2" | awk '/Total/ {print $2}'; }
else
  echo "develop_compare.sh: needs ImageMagick or GraphicsMagick"; exit 1
fi
darktable=$(command -v darktable-cli || true)

out=$(mktemp -d /tmp/lumora-develop-compare.XXXXXX)
trap 'rm -rf "$out"' EXIT

# "seconds kilobytes" of one run of a command, its output thrown away.
measure() {
  /usr/bin/time -f '%e %M' -o "$out/time" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  cat "$out/time"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-6s %-12s %9s %9s %11s %11s\n' size tool seconds MiB time-ratio memory-ratio
for size in 3000x2000 6000x4000; do
  w=${size%x*} h=${size#*x}
  pic="$out/pic-$size.png"
  im_convert -seed 27 -size "$size" plasma:sienna-skyblue \
    -fill '#203040' -draw "circle $((w * 3 / 10)),$((h * 7 / 20)) $((w * 13 / 30)),$((h * 9 / 20))" \
    -fill '#e0d0a0' -draw "rectangle $((w * 3 / 5)),$((h * 3 / 20)) $((w * 4 / 5)),$((h * 3 / 4))" \
    -blur 0x0.6 -attenuate 0.4 +noise Gaussian -depth 8 "PNG24:$pic"
  raw="$out/raw-$size.dcr"
  "$rawgen" "$pic" "$raw" --model "DCS 760" --wb 2,1,1.5 --preset daylight=2,1,1.5 >/dev/null
  cp "$raw" "$out/peer-$size.dcr"  # dcraw_emu writes its PPM beside the raw
  # The older build also develops the raw its own generator makes of the same picture: what
  # a camera's files hold may have changed between the builds (each model's sensor colour).
  oldraw="$out/old-$size.dcr"
  if [[ -n "$old" ]]; then
    "$old/bin/lumora-rawgen" "$pic" "$oldraw" --model "DCS 760" --wb 2,1,1.5 --preset daylight=2,1,1.5 >/dev/null
    "$old/bin/lumora" develop "$oldraw" "$out/old-own-$size.png" --wb "Day light"
  fi
  : >"$out/lumora.t"; : >"$out/dcraw.t"; : >"$out/darktable.t"; : >"$out/old.t"
  # darktable makes its library and configuration on its first run: not part of a development.
  [[ -n "$darktable" ]] && "$darktable" "$raw" "$out/dt-warm.png" --core --configdir "$out/dtconf" \
    >/dev/null 2>&1
  for ((i = 0; i < runs; i++)); do
    measure "$lumora" develop "$raw" "$out/ours-$size.png" --wb "Day light" >>"$out/lumora.t"
    measure dcraw_emu -r 2 1 1.5 1 -o 1 -W -c 0 -H 0 -g 2.4 12.92 -q 3 "$out/peer-$size.dcr" \
      >>"$out/dcraw.t"
    if [[ -n "$old" ]]; then
      measure "$old/bin/lumora" develop "$raw" "$out/old-$size.png" --wb "Day light" >>"$out/old.t"
    fi
    if [[ -n "$darktable" ]]; then
      rm -f "$out/dt-$size.png"
      measure "$darktable" "$raw" "$out/dt-$size.png" --core --configdir "$out/dtconf" \
        >>"$out/darktable.t"
    fi
  done
  ours_s=$(awk '{print $1}' "$out/lumora.t" | median)
  ours_m=$(awk '{print $2 / 1024}' "$out/lumora.t" | median)
  peer_s=$(awk '{print $1}' "$out/dcraw.t" | median)
  peer_m=$(awk '{print $2 / 1024}' "$out/dcraw.t" | median)
  mp=$((w * h / 1000000))MP
  printf '%-6s %-12s %9.2f %9.0f %11s %11s\n' "$mp" lumora "$ours_s" "$ours_m" \
    "$(awk -v a="$ours_s" -v b="$peer_s" 'BEGIN { printf "%.2f", a / b }') (goal <= 1.5)" \
    "$(awk -v a="$ours_m" -v b="$peer_m" 'BEGIN { printf "%.2f", a / b }') (goal <= 1.5)"
  printf '%-6s %-12s %9.2f %9.0f\n' "$mp" dcraw_emu "$peer_s" "$peer_m"
  if [[ -n "$darktable" ]]; then
    dt_s=$(awk '{print $1}' "$out/darktable.t" | median)
    dt_m=$(awk '{print $2 / 1024}' "$out/darktable.t" | median)
    printf '%-6s %-12s %9.2f %9.0f %11s\n' "$mp" darktable-cli "$dt_s" "$dt_m" \
      "$(awk -v a="$ours_s" -v b="$dt_s" 'BEGIN { printf "%.2f", a / b }') (goal <= 0.3)"
  fi
  echo "$mp PSNR lumora vs dcraw_emu: $(im_psnr "$out/ours-$size.png" "$out/peer-$size.dcr.ppm") dB"
  if [[ -n "$old" ]]; then
    old_s=$(awk '{print $1}' "$out/old.t" | median)
    old_m=$(awk '{print $2 / 1024}' "$out/old.t" | median)
    printf '%-6s %-12s %9.2f %9.0f %11s %11s\n' "$mp" lumora-old "$old_s" "$old_m" \
      "$(awk -v a="$old_s" -v b="$peer_s" 'BEGIN { printf "%.2f", a / b }')" \
      "$(awk -v a="$old_m" -v b="$peer_m" 'BEGIN { printf "%.2f", a / b }')"
    echo "$mp PSNR lumora vs $old, the same file: $(im_psnr "$out/ours-$size.png" "$out/old-$size.png") dB (goal >= 50; inf: identical)"
    echo "$mp PSNR lumora vs $old on its own raw of the picture: $(im_psnr "$out/ours-$size.png" "$out/old-own-$size.png") dB"
  fi
done

if [[ -n "$old" ]]; then
  smooth="$out/smooth.png"
  im_convert -seed 27 -size 3000x2000 plasma:sienna-skyblue -blur 0x3 -depth 8 "PNG24:$smooth"
  for b in "$build" "$old"; do
    tag=$([[ "$b" == "$build" ]] && echo new || echo old)
    "$b/bin/lumora-rawgen" "$smooth" "$out/smooth-$tag.dcr" --model "DCS 760" --wb 2,1,1.5 \
      --preset daylight=2,1,1.5 >/dev/null
    "$b/bin/lumora" develop "$out/smooth-$tag.dcr" "$out/smooth-$tag.png" --wb "Day light"
  done
  echo "6MP smooth picture PSNR lumora vs $old on its own raw: $(im_psnr "$out/smooth-new.png" "$out/smooth-old.png") dB (goal >= 50)"
  # The PDC kind: a DCS315 picture (1524 x 1012) of the textured scene, one file for both.
  im_convert "$out/pic-3000x2000.png" -resize '1524x1012!' "PNG24:$out/pic315.png"
  "$rawgen" "$out/pic315.png" "$out/dcs315.tif" --model DCS315 --wb 2,1,1.5 \
    --preset daylight=2,1,1.5 >/dev/null
  for b in "$build" "$old"; do
    tag=$([[ "$b" == "$build" ]] && echo new || echo old)
    "$b/bin/lumora" develop "$out/dcs315.tif" "$out/dcs315-$tag.png" --wb "Day light"
  done
  echo "DCS315 .tif PSNR lumora vs $old, the same file: $(im_psnr "$out/dcs315-new.png" "$out/dcs315-old.png") dB (goal >= 50)"
fi

# In process, when the benchmarks are built (-DLUMORA_BUILD_BENCH=ON): our chain at full and at
# thumbnail size (bench_develop) beside dcraw_emu writing TIFF, full and half size (-h, the
# thumbnail's first step), on bench_develop's own 3000 x 2000 file.
bench="$build/bin/bench_develop"
[[ -x "$bench" ]] || exit 0
cp "$("$bench" --generate-only)" "$out/card.dcr"
mean_seconds() {
  local n=$1; shift
  local start end
  start=$(date +%s.%N)
  for ((i = 0; i < n; i++)); do "$@" >/dev/null 2>&1; done
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v n="$n" 'BEGIN { print (e - s) / n }'
}
ours=$("$bench" --benchmark_format=csv 2>/dev/null | grep '^"BM_Develop')
full=$(grep BM_DevelopFull <<<"$ours" | awk -F, '{print $3 / 1000}')
thumb=$(grep BM_DevelopThumbnail <<<"$ours" | awk -F, '{print $3 / 1000}')
theirs_full=$(mean_seconds 3 dcraw_emu -T -o 1 -W -r 2 1 1.5 1 -g 2.4 12.92 "$out/card.dcr")
theirs_thumb=$(mean_seconds 5 dcraw_emu -T -o 1 -W -h -r 2 1 1.5 1 -g 2.4 12.92 "$out/card.dcr")
echo
printf '%-10s %12s %12s %8s\n' in-process ours-s dcraw_emu-s ratio
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }
printf '%-10s %12.3f %12.3f %8.2f\n' full "$full" "$theirs_full" "$(ratio "$full" "$theirs_full")"
printf '%-10s %12.3f %12.3f %8.2f\n' thumbnail "$thumb" "$theirs_thumb" "$(ratio "$thumb" "$theirs_thumb")"
