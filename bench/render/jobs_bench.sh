#!/usr/bin/env bash
# --jobs benchmark: wall time, CPU time and peak memory of convolver-host with 1, 2 and 4
# effects beside SoX's fir on the same files: a compute-bound render (a 10-minute stereo
# 48 kHz float WAV through a 2.35 s room, 112800 taps) and one bound by reading and writing
# (the same input through a single tap).
#
# Usage: bench/render/jobs_bench.sh [BUILD_DIR] [WORK_DIR]
#   BUILD_DIR  a built native tree (default build/native)
#   WORK_DIR   where the files go (default BUILD_DIR/bench-jobs; about 1 GB)
# Needs sox and GNU time (/usr/bin/time). Each figure is the fastest of RUNS runs (default 5;
# the machine may be shared), wall time with the CPU time and peak resident memory of that
# run.
set -euo pipefail
cd "$(dirname "$0")/../.."

build="${1:-build/native}"
work="${2:-$build/bench-jobs}"
runs="${RUNS:-5}"
bin="$build/bin"
command -v sox >/dev/null || { echo "jobs_bench: needs sox" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "jobs_bench: needs GNU time (Debian package time)" >&2; exit 1; }
mkdir -p "$work"

echo "== signals: 600 s of stereo noise at 48 kHz, a 2.35 s room and a single tap"
if [[ ! -f "$work/input.wav" ]]; then
  "$bin/convolver-example-audio" noise "$work/left.wav" 600
  sox -V1 "$work/left.wav" "$work/input.wav" remix 1 1v-0.5
  rm "$work/left.wav"
fi
"$bin/convolver-example-audio" room "$work/room.wav" 2.35
printf '\x00\x00\x00\x3f' | sox -V1 -t f32 -r 48000 -c 1 - "$work/tap.wav"
for ir in room tap; do
  sox -V1 "$work/$ir.wav" -t dat - | awk '!/^;/ { print $2 }' > "$work/$ir.txt"
done

# run IR TOOL: one render, its "wall cpu peak-MB" on stdout.
run() {
  local ir=$1 tool=$2 out="$work/out.wav"
  rm -f "$out"
  case "$tool" in
    sox) /usr/bin/time -o "$work/time.txt" -f "%e %U %S %M" \
           sox -V1 "$work/input.wav" -e floating-point -b 32 "$out" fir "$work/$ir.txt" ;;
    *) /usr/bin/time -o "$work/time.txt" -f "%e %U %S %M" \
         "$bin/convolver-host" render --ir "$work/$ir.wav" --input "$work/input.wav" \
         --output "$out" -q --jobs "$tool" ;;
  esac
  awk '{ printf "%.2f %.2f %.0f\n", $1, $2 + $3, $4 / 1024 }' "$work/time.txt"
}

printf "\n%-6s %-12s %8s %8s %10s\n" IR tool "wall s" "CPU s" "peak MB"
for ir in room tap; do
  for tool in 1 2 4 sox; do
    best=""
    for ((r = 0; r < runs; r++)); do
      line=$(run "$ir" "$tool")
      if [[ -z "$best" ]] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then
        best=$line
      fi
    done
    read -r wall cpu peak <<<"$best"
    label=$([[ $tool == sox ]] && echo "sox fir" || echo "--jobs $tool")
    printf "%-6s %-12s %8s %8s %10s\n" "$ir" "$label" "$wall" "$cpu" "$peak"
  done
done
