# The mixed folder beside its peer, sourced by scan_compare.sh (which defines measure, $out,
# $cores, $reps and $plain): 400 plain JPEGs and 100 raws (50 DCS Pro .dcr, 50 DCS315 .tif) of
# the same 3000 x 2000 picture, made with lumora-rawgen from the plain folder's first JPEG;
# hard links, so that the folder costs little disk. Timed as a user runs them, whole commands:
#   lumora scan DIR, its thumbnail cache emptied first (first visit), then kept (second visit)
#   xargs -P CORES: vipsthumbnail on the JPEGs; then dcraw_emu -h and vipsthumbnail on each raw
# Each figure is the median of $reps rounds of the three, interleaved.

mixed_folder() {
  local dir=$1 src=$plain/$(ls "$plain" | head -1)
  local rawgen="$build/bin/lumora-rawgen"
  [[ -x "$rawgen" ]] || { echo "scan_compare.sh: no $rawgen" >&2; exit 1; }
  rm -rf "$dir"
  mkdir -p "$dir"
  local i=0
  for f in "$plain"/*.jpg; do
    ((i < 400)) || break
    ln "$f" "$dir/photo_$(printf %05d $i).jpg"
    i=$((i + 1))
  done
  "$rawgen" "$src" "$dir/raw.dcr" --model "DCS 760" --capture-wb 0 --preset daylight=1,1,1 >/dev/null
  "$rawgen" "$src" "$dir/raw.tif" --model "DCS315" >/dev/null
  for ((i = 0; i < 50; i++)); do
    ln "$dir/raw.dcr" "$dir/raw_$(printf %05d $i).dcr"
    ln "$dir/raw.tif" "$dir/raw_$(printf %05d $i).tif"
  done
  rm "$dir/raw.dcr" "$dir/raw.tif"
}

median_of() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

mixed_compare() {
  local dir=$out/mixed peer=$out/mixed-peer xdg=$out/mixed-xdg
  mixed_folder "$dir"
  mkdir -p "$peer"
  for f in "$dir"/*.dcr "$dir"/*.tif; do ln "$f" "$peer/"; done
  : >"$out/m.first"; : >"$out/m.second"; : >"$out/m.peer"
  local r s
  for ((r = 0; r < reps; r++)); do
    rm -rf "$xdg" "$out/mixed-vips"
    mkdir -p "$out/mixed-vips"
    read -r s _ < <(measure bash -c '
      ls "$1"/*.jpg | xargs -P "$2" -n 25 vipsthumbnail --size=x96 -o "$3/%s.jpg"
      ls "$4"/*.dcr "$4"/*.tif | xargs -P "$2" -I{} sh -c \
        "dcraw_emu -h -Z .ppm {} && vipsthumbnail --size=x96 -o \"$3/%s.jpg\" {}.ppm"
      ' _ "$dir" "$cores" "$out/mixed-vips" "$peer")
    echo "$s" >>"$out/m.peer"
    read -r s _ < <(XDG_CACHE_HOME=$xdg LUMORA_SCAN_THREADS=$cores measure "$build/bin/lumora" scan "$dir")
    echo "$s" >>"$out/m.first"
    read -r s _ < <(XDG_CACHE_HOME=$xdg LUMORA_SCAN_THREADS=$cores measure "$build/bin/lumora" scan "$dir")
    echo "$s" >>"$out/m.second"
  done
  local first second vips
  first=$(median_of <"$out/m.first")
  second=$(median_of <"$out/m.second")
  vips=$(median_of <"$out/m.peer")
  echo "mixed folder: 400 JPEGs + 50 .dcr + 50 .tif (3000 x 2000), $cores cores, medians of $reps interleaved rounds"
  printf '%-58s %12s\n' "lumora scan, first visit (s)" "$first"
  printf '%-58s %12s\n' "lumora scan, second visit (s)" "$second"
  printf '%-58s %12s\n' "xargs -P $cores: vipsthumbnail; dcraw_emu -h + vipsthumbnail (s)" "$vips"
  printf '%-58s %8s %8s\n' "first visit / the peer" "$(awk "BEGIN { printf \"%.2f\", $first / $vips }")" "<= 0.50"
  printf '%-58s %8s %8s\n' "second visit / first visit" "$(awk "BEGIN { printf \"%.2f\", $second / $first }")" "<= 0.10"
}
