#!/usr/bin/env bash
# bench/series_compare.sh BUILD_DIR: the time of one stop of a capture series on the simulated
# studio (pty turntable simulator, each camera driver over its vendor stand-in), and where it
# goes: the move, the shot, the transfer and save, the calibration, and the contact sheet's
# thumbnail at the end. Beside the measured move and shot stand the devices' own times as the
# simulators are set (the table turns 4000 steps a second, 45 degrees are 450 steps; the DCS
# Pro camera stores its picture 300 ms after the shutter command; the D1X's picture is seen at
# the driver's first 400 ms poll), so that what the library adds beyond them shows.
set -euo pipefail
build=${1:?usage: series_compare.sh BUILD_DIR}
lumora="$build/bin/lumora"
[[ -x "$lumora" ]] || { echo "series_compare.sh: no $lumora"; exit 1; }
stops=${LUMORA_BENCH_STOPS:-8}
work=$(mktemp -d /tmp/lumora-series-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export LUMORA_REGISTRY="$work/registry.db"

cameras=$("$lumora" cameras --json 2>/dev/null | python3 -c '
import json, sys
for i, c in enumerate(json.load(sys.stdin)["cameras"], 1):
    print(i, c.get("name", "?").replace(" ", "_"))')
[[ -n "$cameras" ]] || { echo "series_compare.sh: no camera (are the stand-ins beside libLumora.so?)"; exit 1; }

printf '%-12s %5s | %9s %9s %9s %9s %9s | %9s | %s\n' camera stops move shoot save calibrate thumbnail "per stop" "device move / shot"
while read -r number name _; do
    dir="$work/$name"
    start=$(date +%s.%N)
    summary=$("$lumora" series --camera "$number" --stops "$stops" --simulate --add \
        --pixel-size 9 --focal 50 --json "$dir" 2>/dev/null) || { echo "$name: the series failed"; continue; }
    end=$(date +%s.%N)
    python3 - "$dir/series.json" "$name" "$stops" "$start" "$end" "$summary" <<'PY'
import json, sys
record, name, stops = json.load(open(sys.argv[1])), sys.argv[2], int(sys.argv[3])
start, end = map(float, sys.argv[4:6])
sheet_ms = json.loads(sys.argv[6])["contact_sheet_ms"]
pics = [p for p in record["pictures"] if p["file"]]
mean = lambda k: sum(p["times_ms"][k] for p in pics) / len(pics)
# The first stop does not move (the table stands at 0); the others turn one step each.
moves = [p["times_ms"]["move"] for p in pics[1:]] or [0]
device_move = 360.0 / stops * 10 / 4000 * 1000
device_shot = {"DCS_760": 300, "NIKON_D1X": 400}.get(name, 0)
thumb = sheet_ms / len(pics)
per_stop = (end - start) * 1000 / len(pics)
print(f"{name:<12} {len(pics):5d} | {sum(moves)/len(moves):9.0f} {mean('shoot'):9.0f} "
      f"{mean('save'):9.0f} {mean('calibrate'):9.0f} {thumb:9.0f} | {per_stop:9.0f} | "
      f"{device_move:.0f} ms / {device_shot} ms")
PY
done <<< "$cameras"
echo "(milliseconds per stop, means over the stops; 'per stop' is the whole command's time"
echo " divided by the pictures, start-up included; thumbnail is the contact sheet's time a picture)"
