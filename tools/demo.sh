#!/usr/bin/env bash
# The README's main job, on a fresh machine: installs what is missing, builds the module and
# convolver-host with the native preset, makes a short dry signal and a room-like impulse
# response of half a second, shows what the module reports, renders the dry signal through
# the room, and draws the three signals into a PNG when gnuplot is there.
# Usage: tools/demo.sh [FOLDER]   (default: build/native/demo)
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/bootstrap.sh

echo "== building the native preset (module and convolver-host)"
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" \
  --target Convolver convolver-host convolver-example-audio >/dev/null

bin=build/native/bin
out="${1:-build/native/demo}"
mkdir -p "$out"

echo "== the module and a new effect"
"$bin/convolver-host" info

echo
echo "== a dry signal (plucked notes, two clicks, a chirp) and a room of 0.5 s"
"$bin/convolver-example-audio" dry "$out/dry.wav"
"$bin/convolver-example-audio" room "$out/room.wav" 0.5
echo "$out/dry.wav, $out/room.wav"

echo
echo "== render"
plot=()
if command -v gnuplot >/dev/null 2>&1; then
  plot=(--plot "$out/wet.png")
else
  echo "(no gnuplot: no plot; Debian package gnuplot-nox)"
fi
"$bin/convolver-host" render --ir "$out/room.wav" --input "$out/dry.wav" \
  --output "$out/wet.wav" --save-settings "$out/wet.settings" "${plot[@]}"

echo
echo "The result is $(realpath "$out/wet.wav")"
[[ ${#plot[@]} -eq 0 ]] || echo "The plot is   $(realpath "$out/wet.png")"
