#!/usr/bin/env bash
# The main job: set up, build the product, and run the lumora host's demo on its built-in
# simulated studio (sample pictures, catalogue, turntable) in a scratch folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/bootstrap.sh"
"$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_BUILD_TESTS=OFF
work=${LUMORA_DEMO_DIR:-$(mktemp -d /tmp/lumora-demo.XXXXXX)}
exec "$root/build/release/bin/lumora" demo "$work"
