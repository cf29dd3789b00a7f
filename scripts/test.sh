#!/usr/bin/env bash
# Every test: set up, check formatting, build with AddressSanitizer and UndefinedBehavior-
# Sanitizer (warnings are errors) and run all suites, check that the target graph has no
# cycle, build the threaded suites with ThreadSanitizer and run them again, check the locking
# of the libraries that take locks with clang's thread-safety analysis, then run every
# suite once more in an optimised release build, as the product ships (timing and optimiser
# faults the sanitizer builds hide).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/bootstrap.sh
# Suites spend much of their time waiting on ptys, timers and child processes, so run more of
# them at once than there are cores.
jobs=$(( $(nproc) * 2 ))

echo "== format check"
git ls-files -- '*.cpp' '*.h' | xargs -r clang-format --dry-run --Werror

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
scripts/build.sh build/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DLUMORA_SANITIZE=address -DLUMORA_WERROR=ON
# intercept_tls_get_addr=0: up to GCC 13 the runtime's __tls_get_addr interceptor takes a
# dynamic TLS block that happens to start at a certain page offset for a glibc 2.19 one and
# reads a bogus range from it, and the leak checker's tracer then crashes at exit ("Tracer caught
# signal 11"). Which process is hit follows the heap layout (a library linked into the plug-in
# was enough to move it); the leak check itself still runs.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The reconstruction (COLMAP over a series) runs once, in the release stage: its work is
# COLMAP's own, which the sanitizers do not see into.
ctest --test-dir build/asan -j "$jobs" -LE reconstruction --output-on-failure

echo "== target graph has no cycle"
mkdir -p build/asan/graph
cmake -S . -B build/asan --graphviz=build/asan/graph/targets.dot >/dev/null
python3 scripts/target_cycles.py build/asan/graph/targets.dot

echo "== ThreadSanitizer (threaded suites)"
BUILD_TARGET=threaded_suites scripts/build.sh build/tsan -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DLUMORA_SANITIZE=thread -DLUMORA_WERROR=ON
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
ctest --test-dir build/tsan -j "$jobs" -L threads --output-on-failure

echo "== clang thread-safety analysis (the libraries that take locks)"
CC=clang-14 CXX=clang++-14 BUILD_TARGET="brxcore lumora_platform lumora_frame lumora_hardware lumora_browser" \
  scripts/build.sh build/clang -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="-Wthread-safety -Werror=thread-safety"

echo "== Release build (RelWithDebInfo, -O2; shared libraries linked with --no-undefined)"
unset ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS
scripts/build.sh build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_WERROR=ON
ctest --test-dir build/release -j "$jobs" --output-on-failure
