#!/usr/bin/env bash
# scripts/bench.sh: builds the benchmarks (optimised, no sanitizers) and runs each; the
# comparison scripts in bench/ run the outside tools on the same inputs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/bootstrap.sh" --bench
"$root/scripts/build.sh" "$root/build/bench" -DCMAKE_BUILD_TYPE=Release -DLUMORA_BUILD_TESTS=OFF \
  -DLUMORA_BUILD_BENCH=ON
for b in "$root"/build/bench/bin/bench_*; do
  echo "== $(basename "$b")"
  "$b"
done
for s in "$root"/bench/*.sh; do
  [[ -x "$s" ]] || continue
  echo "== $(basename "$s")"
  "$s" "$root/build/bench"
done
