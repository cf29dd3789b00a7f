#!/usr/bin/env bash
# scripts/build.sh DIR [cmake options...]: configure and build one build tree (all targets, or
# only the targets of $BUILD_TARGET, separated by spaces, when set).
# The compiler's output goes to DIR/build.log and is shown only when the build fails.
set -euo pipefail
dir=$1; shift
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$dir"
log="$dir/build.log"
echo "building $dir"
if ! { cmake -S "$root" -B "$dir" -G Ninja "$@" && cmake --build "$dir" -j "$(nproc)" ${BUILD_TARGET:+--target $BUILD_TARGET}; } >"$log" 2>&1; then
  grep -E -A12 'error|FAILED|CMake Error' "$log" | head -n 120 >&2 || tail -n 60 "$log" >&2
  echo "build failed; full log in $log" >&2
  exit 1
fi
