#!/usr/bin/env bash
# scripts/screenshots.sh [BUILD_DIR]: PNG screenshots of the library's windows under a real X
# server (Xvfb, through xvfb-run), into docs/screenshots/: the browse dialog on a folder of
# sample pictures in icon and report views, All Cameras, All lenses and lumora-studio.
# Builds BUILD_DIR (default build/release) when lumora-studio is missing. Each file must stay
# under 200 KB; the script fails otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build/release}")
out=$root/docs/screenshots
if [[ ! -x $build/bin/lumora-studio || ! -x $build/bin/lumora ]]; then
  "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_BUILD_TESTS=OFF
fi
command -v xvfb-run >/dev/null || { echo "screenshots: xvfb-run missing (scripts/bootstrap.sh installs it)" >&2; exit 1; }

work=$(mktemp -d /tmp/lumora-shots.XXXXXX)
trap 'rm -rf "$work"' EXIT
# The demo leaves sample pictures and a catalogue with cameras and lenses in the work folder.
"$build/bin/lumora" demo "$work" >"$work/demo.log" 2>&1 || { cat "$work/demo.log" >&2; exit 1; }
# A staged home, so that the windows show what a photographer sees: a Pictures folder with
# one shoot of photos (landscape and portrait, camera JPEGs, two raws), the home's own
# configuration, and the studio's series folder under Pictures.
home=$work/home
pictures="$home/Pictures/Shoot 2026-10-12"
mkdir -p "$pictures" "$home/.config"
cp "$work"/catalogue_pictures/* "$pictures"/ 2>/dev/null || true
cp "$work"/pictures/*.jpg "$work"/pictures/*.jpeg "$work"/pictures/*.JPG "$pictures"/ 2>/dev/null || true
cp "$work"/nikon/*.jpg "$pictures"/ 2>/dev/null || true
cp "$work"/dcspro/capture.dcr "$pictures"/DCS_0412.dcr 2>/dev/null || true
cp "$work"/series/series_002_090.0deg.dcr "$pictures"/DCS_0413.dcr 2>/dev/null || true
# A few landscapes that show at a glance whether a thumbnail is upright and in true colours:
# blue sky above green fields, a red sun at the upper left.
python3 - "$pictures" <<'PY'
import struct, sys, os
def bmp(path, w, h, hue):
    rows = []
    for y in range(h):            # y = 0 is the top row
        row = bytearray()
        for x in range(w):
            if (x - w * 0.25) ** 2 + (y - h * 0.25) ** 2 < (h * 0.12) ** 2:
                r, g, b = 220, 40, 30
            elif y < h * 0.6:
                r, g, b = 90 + hue, 150, 235
            else:
                r, g, b = 40, 150 - hue // 2, 50
            row += bytes((b, g, r))
        row += b"\0" * ((4 - len(row) % 4) % 4)
        rows.append(bytes(row))
    data = b"".join(reversed(rows))  # BMP rows run bottom-up
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    open(path, "wb").write(header + info + data)
for i, (w, h) in enumerate([(320, 240), (240, 320), (400, 225), (300, 300), (320, 200), (256, 192)]):
    bmp(os.path.join(sys.argv[1], "IMG_%04d.bmp" % (2040 + i)), w, h, i * 20)
PY
# As JPEGs, the way a camera leaves them, where a converter is at hand.
if command -v convert >/dev/null; then
  for f in "$pictures"/IMG_*.bmp; do
    convert "$f" -quality 90 "${f%.bmp}.jpg" && rm -f "$f"
  done
fi
export HOME=$home XDG_CONFIG_HOME=$home/.config
cd "$home"

export LUMORA_REGISTRY=$work/catalogue_registry.db
shoot() {
  xvfb-run -a -s "-screen 0 1400x1000x24 -dpi 96" \
    env QT_QPA_PLATFORM=xcb "$build/bin/lumora-studio" --folder "$pictures" --screenshot "$1" "$out/$1.png" \
    >/dev/null 2>"$work/$1.err" || { cat "$work/$1.err" >&2; echo "screenshots: $1 failed" >&2; exit 1; }
  local size
  size=$(stat -c %s "$out/$1.png")
  if (( size > 200 * 1024 )); then
    echo "screenshots: $1.png is $size bytes, over 200 KB" >&2
    exit 1
  fi
  echo "$out/$1.png ($((size / 1024)) KB)"
}
mkdir -p "$out"
for shot in browse-icons browse-report all-cameras all-lenses studio studio-series; do
  shoot "$shot"
done
