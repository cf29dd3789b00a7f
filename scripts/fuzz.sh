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
for target in "$root"/build/fuzz/bin/fuzz_*; do
  name=$(basename "$target")
  corpus="$root/build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds="$root/tests/fuzz/corpus/${name#fuzz_}"
  echo "== $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "$corpus" \
    $( [[ -d "$seeds" ]] && echo "$seeds" ) || status=1
done
exit $status
