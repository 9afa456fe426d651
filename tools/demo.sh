#!/usr/bin/env bash
# The README's main job: builds the native preset, loads the module into convolver-host
# and shows what a new effect reports.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target convolver-host >/dev/null

build/native/bin/convolver-host info
