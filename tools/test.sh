#!/usr/bin/env bash
# The whole test run: installs what is missing, builds every target of the native,
# native-asan and win32 presets, and runs their tests (the win32 ones under wine on a
# virtual display); then the thread test under ThreadSanitizer.
# Usage: tools/test.sh [preset...]   (default: native native-asan win32 threads; "threads"
# is the native-tsan preset's thread test alone, "native-tsan" its whole suite)
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/bootstrap.sh

presets=("$@")
[[ ${#presets[@]} -gt 0 ]] || presets=(native native-asan win32 threads)
jobs=$(nproc)

for preset in "${presets[@]}"; do
  echo "== build $preset"
  if [[ "$preset" == threads ]]; then
    cmake --preset native-tsan >/dev/null
    cmake --build --preset native-tsan -j "$jobs" --target reliability_thread_tests
  else
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
  fi
done

cleanup() {
  [[ -n "${xvfb_pid:-}" ]] && kill "$xvfb_pid" 2>/dev/null || true
  [[ -n "${WINEPREFIX:-}" ]] && WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

status=0
for preset in "${presets[@]}"; do
  echo "== test $preset"
  if [[ "$preset" == win32 ]]; then
    # One display and one resident wineserver for the whole run: wine starts far faster.
    if [[ -z "${DISPLAY:-}" ]]; then
      for n in $(seq 90 130); do [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] || break; done
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
      xvfb_pid=$!
      export DISPLAY=":$n"
      sleep 1
    fi
    export WINEPREFIX="$PWD/build/win32/wine-prefix"
    tools/wine-run.sh --prefix "$WINEPREFIX" cmd /c exit 0 >/dev/null 2>&1 || true
    WINEARCH=win32 WINEDEBUG=-all wineserver -p || true
    ctest --preset "$preset" -j 4 || status=1
  elif [[ "$preset" == threads ]]; then
    ctest --preset native-tsan -L threads || status=1
  else
    ctest --preset "$preset" -j "$jobs" || status=1
  fi
done
exit $status
