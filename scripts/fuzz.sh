#!/usr/bin/env bash
# scripts/fuzz.sh [SECONDS]: builds every fuzz target with clang's libFuzzer (plus ASan and
# UBSan) and runs each for SECONDS (default 60), starting from its seed corpus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
"$root/scripts/bootstrap.sh"
"$root/scripts/build.sh" "$root/build/fuzz" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_SANITIZE=fuzzer -DLUMORA_BUILD_TESTS=ON
status=0
for entry in "$root"/build/fuzz/fuzz-targets/*; do
  name=$(basename "$entry")
  seeds=$(head -n 1 "$entry")
  work="$root/build/fuzz/corpus/$name"
  mkdir -p "$work"
  echo "== $name for ${seconds}s"
  "$root/build/fuzz/bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    "$work" $( [[ -d "$seeds" ]] && echo "$seeds" ) || status=1
done
exit $status
