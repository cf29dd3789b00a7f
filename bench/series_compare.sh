#!/usr/bin/env bash
# bench/series_compare.sh BUILD_DIR [RUNS] [--against OLD_BUILD_DIR]
#
# The time of one stop of a capture series on the simulated studio (the pty turntable simulator,
# each camera driver over its vendor stand-in: DCS315, Nikon D1X, DCS 760 and a PTP/IP camera
# through gPhoto2 when lumora-ptpcam-sim was built), beyond the devices' own times.
#
# A stop's time is the series' own (`series_ms` of `lumora series --json`, from the first move to
# the last record) divided by its pictures: the move, the shot, the transfer and save, the
# calibration, the purge and the record. Beside it stand the devices' times as the simulators are
# set, with the waits the drivers must keep at their fixed steps:
#   the table turns 4000 steps a second and 45 degrees are 450 steps (112 ms; the first stop
#     does not move);
#   the DCS 760 stores its picture 300 ms after the shutter command;
#   the D1X's picture lands 500 ms after the shutter, and the driver looks at fixed 400 ms
#     steps, so it is seen at 800 ms;
#   the DCS315 opens its shutter after 20 ms and stores after 100 ms, and deletes a picture in
#     50 ms (the series purges the camera after every picture);
#   the PTP/IP camera answers at once.
# "beyond" is the stop's time less these; the goal is at most 30 ms. The parts (means over the
# stops, from series.json) and the contact sheet's time a picture are printed too.
#
# Each figure is the median of RUNS (default 5) runs; with --against, the older build runs in
# the same interleaving (old, new, old, new, ...), so that a loaded machine weighs on both alike.
# The series' CPU (user + system seconds of the whole command) is printed beside its wall time.
set -euo pipefail
build=${1:?usage: series_compare.sh BUILD_DIR [RUNS] [--against OLD_BUILD_DIR]}
runs=${2:-5}
old=""
[[ "${3:-}" == "--against" ]] && old=${4:?--against needs a build folder}
stops=${LUMORA_BENCH_STOPS:-8}
for b in "$build" ${old:+"$old"}; do
  [[ -x "$b/bin/lumora" ]] || { echo "series_compare.sh: no $b/bin/lumora"; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "series_compare.sh: /usr/bin/time is missing (time)"; exit 1; }
work=$(mktemp -d /tmp/lumora-series-bench.XXXXXX)
sim_pid=""
cleanup() {
  [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export PDC_SIM_CAMERAS=1

# A simulated PTP/IP camera for the gPhoto2 driver, when it was built and libgphoto2 is here.
gphoto2_port=""
if [[ -x "$build/bin/lumora-ptpcam-sim" ]]; then
  "$build/bin/lumora-ptpcam-sim" >"$work/ptpcam" 2>&1 &
  sim_pid=$!
  for _ in $(seq 50); do [[ -s "$work/ptpcam" ]] && break; sleep 0.1; done
  gphoto2_port=$(head -1 "$work/ptpcam" | grep '^ptpip:' || true)
fi

# A name for a build's own files: its folder's path made one word (two builds may both be
# called build/release, in different trees).
tag_of() { printf '%s' "$(cd "$1" && pwd)" | cksum | cut -d' ' -f1; }
# Each build keeps its own registry (the catalogue and the gPhoto2 camera); its library is the
# one beside its lumora, whatever the run-path says.
run_lumora() {
  local b=$1; shift
  LD_LIBRARY_PATH="$b/lib" LUMORA_REGISTRY="$work/registry-$(tag_of "$b").db" "$b/bin/lumora" "$@"
}
cameras_of() {
  local b=$1
  if [[ -n "$gphoto2_port" ]]; then
    run_lumora "$b" cameras --gphoto2-camera "PTP/IP Camera=$gphoto2_port" >/dev/null 2>&1 || true
  fi
  run_lumora "$b" cameras --json 2>/dev/null | python3 -c '
import json, sys
for i, c in enumerate(json.load(sys.stdin)["cameras"], 1):
    print(i, c.get("name", "?").replace(" ", "_"))'
}

builds=("$build")
[[ -n "$old" ]] && builds=("$old" "$build")
for b in "${builds[@]}"; do
  cameras_of "$b" >"$work/cameras-$(tag_of "$b")"
  [[ -s "$work/cameras-$(tag_of "$b")" ]] ||
    { echo "series_compare.sh: no camera in $b (are the stand-ins beside libLumora.so?)"; exit 1; }
done

# One series: appends "build camera per_stop move shoot save calibrate thumbnail cpu wall" to
# the results.
one_series() {
  local b=$1 number=$2 name=$3 run=$4
  local dir="$work/s-$(tag_of "$b")-$name-$run"
  local summary
  summary=$(/usr/bin/time -f '%U %S %e' -o "$work/time" \
    env LD_LIBRARY_PATH="$b/lib" LUMORA_REGISTRY="$work/registry-$(tag_of "$b").db" \
    "$b/bin/lumora" series --camera "$number" --stops "$stops" --simulate --add \
    --pixel-size 9 --focal 50 --json "$dir" 2>/dev/null) || { echo "$name: the series failed" >&2; return; }
  python3 - "$dir/series.json" "$summary" "$(cat "$work/time")" "$b" "$name" <<'PY' >>"$work/results"
import json, sys
record, summary = json.load(open(sys.argv[1])), json.loads(sys.argv[2])
user, system, wall = map(float, sys.argv[3].split())
pics = [p for p in record["pictures"] if p["file"]]
mean = lambda k: sum(p["times_ms"][k] for p in pics) / len(pics)
# An older lumora does not give the series' own time (-1 then); the whole command's, less the
# sheet, start-up included, is there for every build.
series_ms = summary.get("series_ms", -len(pics))
command_ms = wall * 1000 - summary["contact_sheet_ms"]
print(sys.argv[4], sys.argv[5], series_ms / len(pics), command_ms / len(pics), mean("move"),
      mean("shoot"), mean("save"), mean("calibrate"), summary["contact_sheet_ms"] / len(pics),
      user + system, wall)
PY
}

: >"$work/results"
for run in $(seq "$runs"); do
  for b in "${builds[@]}"; do
    while read -r number name _; do
      one_series "$b" "$number" "$name" "$run"
    done <"$work/cameras-$(tag_of "$b")"
  done
done

python3 - "$work/results" "$stops" "$build" "$old" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
stops, new, old = int(sys.argv[2]), sys.argv[3], sys.argv[4]
move = 360.0 / stops * 10 / 4000 * 1000 * (stops - 1) / stops  # the first stop does not move
shot = {"DCS_760": 300, "NIKON_D1X": 800, "DCS315C": 150, "Lumora_PTP_Camera": 0}
print(f"{'camera':<18} {'build':<6} {'stop':>6} {'device':>7} {'beyond':>7} {'command':>8} | "
      f"{'move':>5} {'shoot':>6} {'save':>5} {'calib':>6} {'thumb':>6} | {'CPU s':>6} {'wall s':>6}")
for name in dict.fromkeys(r[1] for r in rows):
    for build, label in ((old, "before"), (new, "after")):
        sel = [list(map(float, r[2:])) for r in rows if r[0] == build and r[1] == name]
        if not build or not sel:
            continue
        med = [statistics.median(c) for c in zip(*sel)]
        device = move + shot.get(name, 0)
        stop = f"{med[0]:6.0f}" if med[0] > 0 else "     -"
        beyond = f"{med[0] - device:7.0f}" if med[0] > 0 else "      -"
        print(f"{name:<18} {label if old else '':<6} {stop} {device:7.0f} {beyond} {med[1]:8.0f} | "
              f"{med[2]:5.0f} {med[3]:6.0f} {med[4]:5.0f} {med[5]:6.0f} {med[6]:6.0f} | "
              f"{med[7]:6.2f} {med[8]:6.2f}")
n = len(rows) // max(1, len(set((r[0], r[1]) for r in rows)))
print(f"(milliseconds per stop, medians of {n} interleaved runs of {stops} stops. stop: the "
      "series' own time a picture; device: the devices' times and the drivers' fixed waits; "
      "beyond = stop - device, goal <= 30 ms; command: the whole command less the contact "
      "sheet, start-up included, a picture (comparable with older builds); the parts are means "
      "over the stops; thumb: the contact sheet's time a picture, after the stops; CPU: user + "
      "system seconds of the whole command)")
PY
