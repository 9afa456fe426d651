#!/usr/bin/env bash
# Render benchmark: whole-process time of convolving a 10-minute mono 48 kHz file with IRs
# of 1024 and 65536 taps, by convolver-host (one effect, and --jobs 4), SoX's fir effect and
# FFmpeg's afir filter, on the same files in one run, and the outputs compared.
#
# Usage: bench/render/render_bench.sh [BUILD_DIR] [WORK_DIR]
#   BUILD_DIR  a configured native build tree (default build/native, configured if missing)
#   WORK_DIR   where the files go (default BUILD_DIR/bench-render; about 1 GB)
# Needs sox and ffmpeg (Debian packages sox, ffmpeg).
#
# Each figure is the best of RUNS runs (default 3) of the whole process, wall time, with its
# user + system CPU time beside it. Every tool reads the same 32-bit float WAV and writes
# 32-bit float WAV. SoX's fir shifts its output by about half the IR (it compensates the
# delay of a linear-phase filter) and FFmpeg's afir scales it: the comparison finds the
# shift from each tool's render of one impulse, fits the gain, and reports what is left.
set -euo pipefail
cd "$(dirname "$0")/../.."

build="${1:-build/native}"
work="${2:-$build/bench-render}"
runs="${RUNS:-3}"
jobs=4
seconds=600

for tool in sox ffmpeg; do
  command -v "$tool" >/dev/null || { echo "render_bench: needs $tool (Debian package $tool)" >&2; exit 1; }
done
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  [[ "$build" == build/native ]] || { echo "render_bench: $build is not configured" >&2; exit 1; }
  cmake --preset native >/dev/null
fi
cmake --build "$build" -j "$(nproc)" \
  --target Convolver convolver-host convolver-example-audio render_compare >/dev/null
bin="$build/bin"
mkdir -p "$work"

echo "== signals: ${seconds} s of noise at 48 kHz, decaying-noise IRs of 1024 and 65536 taps"
"$bin/convolver-example-audio" noise "$work/input.wav" "$seconds"
"$bin/convolver-example-audio" impulse "$work/impulse.wav"
for taps in 1024 65536; do
  "$bin/convolver-example-audio" decay "$work/ir$taps.wav" "$taps"
  # SoX's fir reads its coefficients as text.
  sox -V1 "$work/ir$taps.wav" -t dat - | awk '!/^;/ { print $2 }' > "$work/ir$taps.txt"
done

# tool IN TAPS OUT: one render.
render() {
  local tool=$1 in=$2 taps=$3 out=$4
  case "$tool" in
    convolver)
      "$bin/convolver-host" render --ir "$work/ir$taps.wav" --input "$in" --output "$out" --no-tail -q ;;
    convolver-jobs)
      "$bin/convolver-host" render --ir "$work/ir$taps.wav" --input "$in" --output "$out" --no-tail -q \
        --jobs "$jobs" ;;
    sox)
      sox -V1 "$in" -e floating-point -b 32 "$out" fir "$work/ir$taps.txt" ;;
    ffmpeg)
      ffmpeg -v error -nostdin -y -i "$in" -i "$work/ir$taps.wav" \
        -filter_complex "[0:a][1:a]afir=gtype=none" -c:a pcm_f32le "$out" ;;
  esac
}

# best TOOL TAPS: prints "wall cpu" of the fastest of the runs.
best() {
  local tool=$1 taps=$2 best_wall="" best_cpu="" times
  for ((r = 0; r < runs; r++)); do
    rm -f "$work/$tool-$taps.wav"
    times=$( { TIMEFORMAT='%R %U %S'; time render "$tool" "$work/input.wav" "$taps" "$work/$tool-$taps.wav" >/dev/null 2>&1; } 2>&1 )
    read -r wall user sys <<<"$times"
    if [[ -z "$best_wall" ]] || awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then
      best_wall=$wall
      best_cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
    fi
  done
  echo "$best_wall $best_cpu"
}

tools=(convolver convolver-jobs sox ffmpeg)
declare -A wall cpu lag
for taps in 1024 65536; do
  for tool in "${tools[@]}"; do
    read -r w c <<<"$(best "$tool" "$taps")"
    wall[$tool-$taps]=$w
    cpu[$tool-$taps]=$c
    render "$tool" "$work/impulse.wav" "$taps" "$work/impulse-$tool-$taps.wav" >/dev/null 2>&1
    lag[$tool-$taps]=$(( $("$bin/render_compare" peak "$work/impulse-$tool-$taps.wav") -
                         $("$bin/render_compare" peak "$work/impulse-convolver-$taps.wav") ))
  done
done

echo
echo "== whole-process time, best of $runs: wall s (CPU s)   [$(nproc) CPUs]"
printf "%-7s %-18s %-18s %-18s %-18s\n" taps "convolver-host" "--jobs $jobs" "sox fir" "ffmpeg afir"
for taps in 1024 65536; do
  printf "%-7s" "$taps"
  for tool in "${tools[@]}"; do
    printf " %-18s" "${wall[$tool-$taps]} (${cpu[$tool-$taps]})"
  done
  echo
done

echo
echo "== ratios: peer wall time / convolver-host wall time (above 1: convolver-host is faster)"
printf "%-7s %-14s %-12s %-12s %-16s\n" taps "effects" "sox fir" "ffmpeg afir" "fastest peer"
for taps in 1024 65536; do
  s=${wall[sox-$taps]} f=${wall[ffmpeg-$taps]}
  fastest=$(awk -v s="$s" -v f="$f" 'BEGIN { print (s < f ? s : f) }')
  for tool in convolver convolver-jobs; do
    ours=${wall[$tool-$taps]}
    label=$([[ $tool == convolver ]] && echo "1" || echo "$jobs (--jobs)")
    awk -v t="$taps" -v l="$label" -v o="$ours" -v s="$s" -v f="$f" -v b="$fastest" \
      'BEGIN { printf "%-7s %-14s %-12.2f %-12.2f %-16.2f\n", t, l, s / o, f / o, b / o }'
  done
done

echo
echo "== outputs compared (B against A, B shifted by the lag found with an impulse)"
for taps in 1024 65536; do
  for pair in "convolver convolver-jobs" "convolver sox" "convolver ffmpeg" "sox ffmpeg"; do
    read -r a b <<<"$pair"
    l=$(( ${lag[$b-$taps]} - ${lag[$a-$taps]} ))
    printf "%-6s %-15s vs %-15s lag %6d  %s\n" "$taps" "$b" "$a" "$l" \
      "$("$bin/render_compare" diff "$work/$a-$taps.wav" "$work/$b-$taps.wav" "$l")"
  done
done
