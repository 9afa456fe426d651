#!/usr/bin/env bash
# Render benchmark: whole-process time and peak memory of convolving 10-minute 48 kHz files
# by convolver-host (one effect, and --jobs 4), SoX's fir effect and FFmpeg's afir filter,
# on the same files in one run, and the outputs compared:
#   mono and stereo noise through decaying-noise IRs of 1024 and 65536 taps;
#   stereo noise through a 1 s room at 44.1 kHz, normalised to a peak of -1 dBFS:
#   convolver-host resamples the IR itself (libsoxr) and normalises with --normalize; SoX
#   gets the IR resampled by its own `rate -v` beforehand and normalises with `gain -n -1`;
#   FFmpeg resamples the IR in its filter graph and scales by afir's own gain option
#   (gtype=peak, a gain from the IR: FFmpeg has no one-pass output normalisation).
#
# Usage: bench/render/render_bench.sh [BUILD_DIR] [WORK_DIR]
#   BUILD_DIR  a configured native build tree (default build/native, configured if missing)
#   WORK_DIR   where the files go (default BUILD_DIR/bench-render; about 2 GB)
# Needs sox, ffmpeg and GNU time (Debian packages sox, ffmpeg, time). CASES="mono-1024 ..."
# runs only those cases, LENGTH=60 renders a minute instead of ten.

#
# Each tool runs RUNS times (default 5; the machine may be shared): the fastest and the
# median wall time, the CPU time (user + system) of the fastest run and the median peak
# resident memory. Every tool reads the same 32-bit float WAV and writes 32-bit float WAV.
# SoX's fir shifts its output by about half the IR (it compensates the delay of a
# linear-phase filter) and FFmpeg's afir scales it: the comparison finds the shift from
# each tool's render of one impulse, fits the gain, and reports what is left.
set -euo pipefail
cd "$(dirname "$0")/../.."

build="${1:-build/native}"
work="${2:-$build/bench-render}"
runs="${RUNS:-5}"
jobs=4
seconds="${LENGTH:-600}"

for tool in sox ffmpeg; do
  command -v "$tool" >/dev/null || { echo "render_bench: needs $tool (Debian package $tool)" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "render_bench: needs GNU time (Debian package time)" >&2; exit 1; }
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  [[ "$build" == build/native ]] || { echo "render_bench: $build is not configured" >&2; exit 1; }
  cmake --preset native >/dev/null
fi
cmake --build "$build" -j "$(nproc)" \
  --target Convolver convolver-host convolver-example-audio render_compare >/dev/null
bin="$build/bin"
mkdir -p "$work"

echo "== signals: ${seconds} s of mono and stereo noise at 48 kHz; decaying-noise IRs of 1024"
echo "   and 65536 taps; a 1 s room at 44.1 kHz"
"$bin/convolver-example-audio" noise "$work/mono.wav" "$seconds"
sox -V1 "$work/mono.wav" "$work/stereo.wav" remix 1 1v-0.5
"$bin/convolver-example-audio" impulse "$work/impulse-mono.wav"
sox -V1 "$work/impulse-mono.wav" "$work/impulse-stereo.wav" remix 1 1
for taps in 1024 65536; do
  "$bin/convolver-example-audio" decay "$work/ir$taps.wav" "$taps"
  # SoX's fir reads its coefficients as text.
  sox -V1 "$work/ir$taps.wav" -t dat - | awk '!/^;/ { print $2 }' > "$work/ir$taps.txt"
done
"$bin/convolver-example-audio" room "$work/room48.wav" 1
sox -V1 "$work/room48.wav" "$work/room44.wav" rate -v 44100
sox -V1 "$work/room44.wav" -r 48000 -t dat - rate -v | awk '!/^;/ { print $2 }' > "$work/room.txt"

# command_of TOOL CASE IN OUT: the command of one render, into the array cmd. A case is
# mono-TAPS, stereo-TAPS or normalize.
command_of() {
  local tool=$1 case=$2 in=$3 out=$4 ir coefs
  case "$case" in
    normalize) ir="$work/room44.wav" coefs="$work/room.txt" ;;
    *) ir="$work/ir${case#*-}.wav" coefs="$work/ir${case#*-}.txt" ;;
  esac
  local extra=() soxGain=() ffmpegGain="gtype=none"
  if [[ $case == normalize ]]; then
    extra=(--normalize) soxGain=(gain -n -1) ffmpegGain="gtype=peak"
  fi
  case "$tool" in
    convolver)
      cmd=("$bin/convolver-host" render --ir "$ir" --input "$in" --output "$out" --no-tail -q "${extra[@]}") ;;
    convolver-jobs)
      cmd=("$bin/convolver-host" render --ir "$ir" --input "$in" --output "$out" --no-tail -q "${extra[@]}"
           --jobs "$jobs") ;;
    sox)
      cmd=(sox -V1 "$in" -e floating-point -b 32 "$out" fir "$coefs" "${soxGain[@]}") ;;
    ffmpeg)
      cmd=(ffmpeg -v error -nostdin -y -i "$in" -i "$ir"
           -filter_complex "[0:a][1:a]afir=$ffmpegGain" -c:a pcm_f32le "$out") ;;
  esac
}

render() {
  command_of "$@"
  "${cmd[@]}"
}

# measure TOOL CASE: prints "fastest-wall median-wall cpu-of-fastest median-peak-MiB".
measure() {
  local tool=$1 case=$2 in="$work/${2%%-*}.wav" r walls=() peaks=() best="" cpu=""
  [[ $case == normalize ]] && in="$work/stereo.wav"
  command_of "$tool" "$case" "$in" "$work/$tool-$case.wav"
  for ((r = 0; r < runs; r++)); do
    rm -f "$work/$tool-$case.wav"
    /usr/bin/time -o "$work/time.txt" -f "%e %U %S %M" "${cmd[@]}" >/dev/null 2>&1
    read -r wall user sys peak < "$work/time.txt"
    walls+=("$wall") peaks+=("$peak")
    if [[ -z "$best" ]] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$wall cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
    fi
  done
  local median peak
  median=$(printf '%s\n' "${walls[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  peak=$(printf '%s\n' "${peaks[@]}" | sort -g | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] / 1024 }')
  echo "$best $median $cpu $peak"
}

tools=(convolver convolver-jobs sox ffmpeg)
read -r -a cases <<<"${CASES:-mono-1024 mono-65536 stereo-1024 stereo-65536 normalize}"
declare -A fast median cpu peak lag
for case in "${cases[@]}"; do
  channels=${case%%-*}
  [[ $case == normalize ]] && channels=stereo
  for tool in "${tools[@]}"; do
    read -r fast[$tool-$case] median[$tool-$case] cpu[$tool-$case] peak[$tool-$case] <<<"$(measure "$tool" "$case")"
    render "$tool" "$case" "$work/impulse-$channels.wav" "$work/impulse-$tool-$case.wav" >/dev/null 2>&1
    lag[$tool-$case]=$(( $("$bin/render_compare" peak "$work/impulse-$tool-$case.wav") -
                         $("$bin/render_compare" peak "$work/impulse-convolver-$case.wav") ))
  done
done

echo
echo "== whole process, $runs runs each: fastest wall s / median wall s (CPU s of the fastest) peak MiB   [$(nproc) CPUs]"
printf "%-13s %-28s %-28s %-28s %-28s\n" case "convolver-host" "--jobs $jobs" "sox fir" "ffmpeg afir"
for case in "${cases[@]}"; do
  printf "%-13s" "$case"
  for tool in "${tools[@]}"; do
    printf " %-28s" "${fast[$tool-$case]} / ${median[$tool-$case]} (${cpu[$tool-$case]}) ${peak[$tool-$case]}"
  done
  echo
done

echo
echo "== ratios of median wall times: peer / convolver-host (above 1: convolver-host is faster)"
printf "%-13s %-14s %-12s %-12s %-16s\n" case "effects" "sox fir" "ffmpeg afir" "fastest peer"
for case in "${cases[@]}"; do
  s=${median[sox-$case]} f=${median[ffmpeg-$case]}
  fastest=$(awk -v s="$s" -v f="$f" 'BEGIN { print (s < f ? s : f) }')
  for tool in convolver convolver-jobs; do
    ours=${median[$tool-$case]}
    label=$([[ $tool == convolver ]] && echo "1" || echo "$jobs (--jobs)")
    awk -v t="$case" -v l="$label" -v o="$ours" -v s="$s" -v f="$f" -v b="$fastest" \
      'BEGIN { printf "%-13s %-14s %-12.2f %-12.2f %-16.2f\n", t, l, s / o, f / o, b / o }'
  done
done

echo
echo "== outputs compared (B against A, B shifted by the lag found with an impulse; channel 1)"
for case in "${cases[@]}"; do
  for pair in "convolver convolver-jobs" "convolver sox" "convolver ffmpeg" "sox ffmpeg"; do
    read -r a b <<<"$pair"
    l=$(( ${lag[$b-$case]} - ${lag[$a-$case]} ))
    printf "%-13s %-15s vs %-15s lag %6d  %s\n" "$case" "$b" "$a" "$l" \
      "$("$bin/render_compare" diff "$work/$a-$case.wav" "$work/$b-$case.wav" "$l")"
  done
done
