#!/usr/bin/env bash
# scripts/fuzz.sh [SECONDS] [TARGET...]: builds every fuzz target with clang's libFuzzer (plus
# ASan and UBSan, stopping at the first report of either) and runs each named target (default:
# all) for SECONDS (default 60), starting from its seed corpus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
"$root/scripts/bootstrap.sh"
"$root/scripts/build.sh" "$root/build/fuzz" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_SANITIZE=fuzzer -DLUMORA_BUILD_TESTS=ON
# A fuzzer that only printed undefined behaviour would run past it.
"$root/build/fuzz/bin/ubsan_halts" >/dev/null 2>&1 || {
  echo "the fuzz build does not stop at undefined behaviour" >&2
  exit 1
}
status=0
for entry in "$root"/build/fuzz/fuzz-targets/*; do
  name=$(basename "$entry")
  if [[ $# -gt 0 && ! " $* " =~ " $name " ]]; then
    continue
  fi
  seeds=$(head -n 1 "$entry")
  # tests/fuzz/NAME.options: further libFuzzer flags for one target ('#' lines are comments).
  options=()
  if [[ -f "$root/tests/fuzz/$name.options" ]]; then
    mapfile -t options < <(grep -v '^#' "$root/tests/fuzz/$name.options")
  fi
  work="$root/build/fuzz/corpus/$name"
  artifacts="$root/build/fuzz/artifacts/$name/"
  mkdir -p "$work" "$artifacts"
  echo "== $name for ${seconds}s"
  "$root/build/fuzz/bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts" "${options[@]}" "$work" $( [[ -d "$seeds" ]] && echo "$seeds" ) || status=1
done
exit $status
