#!/usr/bin/env bash
# A picture of the effect's settings window: builds the 32-bit Windows module and a small
# program that shows the module's window the way a host does, runs it under wine on a
# virtual display and writes a PNG with ImageMagick's import.
#
# Usage: tools/screenshot.sh [OUTPUT.png] [COUPLES]
#   OUTPUT.png  default build/convolver-window.png
#   COUPLES     couples to add with "+" before the picture, default 1
# CONVOLVER_WIN32_BUILD names another build folder than the win32 preset's build/win32.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CONVOLVER_WIN32_BUILD:-$root/build/win32}"

if [[ "${1:-}" == "--on-display" ]]; then
  # Second stage, on the virtual display: show the window, take the picture, stop.
  out="$2" couples="$3"
  log="$(mktemp)" stop="$(mktemp -u)"
  trap 'rm -f "$log" "$stop"' EXIT
  # The window's own fonts: Marlett draws the caption's close box, MS Sans Serif the
  # controls. Wine ships them (Debian fonts-wine) but does not find them in its data folder,
  # so they go into the prefix's Fonts folder, in a prefix of the picture's own (the tests'
  # prefix keeps the fonts it has).
  prefix="$build/screenshot-prefix"
  "$root/tools/wine-run.sh" --prefix "$prefix" cmd /c exit 0 >/dev/null 2>&1 || true
  fonts="$prefix/drive_c/windows/Fonts"
  mkdir -p "$fonts"
  cp -n /usr/share/wine/fonts/* "$fonts/"
  # A wine desktop of its own draws the window's frame and caption (there is no window
  # manager on the virtual display) and sits at the display's origin.
  program="$build/bin/ui_show_window.exe"
  "$root/tools/wine-run.sh" --prefix "$prefix" explorer /desktop=convolver,480x400 \
    "Z:${program//\//\\}" --stop "Z:${stop//\//\\}" --couples "$couples" >"$log" &
  pid=$!
  for _ in $(seq 1 1500); do  # the first run also makes the wine prefix
    grep -q '^window ' "$log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  if ! grep -q '^window ' "$log"; then
    echo "screenshot: the window did not appear" >&2
    cat "$log" >&2
    kill "$pid" 2>/dev/null || true
    exit 1
  fi
  read -r _ x y w h < <(grep '^window ' "$log" | tr -d '\r')
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$out"
  touch "$stop"
  wait "$pid" || true
  exit 0
fi

out="$(realpath -m "${1:-$root/build/convolver-window.png}")"
couples="${2:-1}"
bash "$root/tools/bootstrap.sh" >/dev/null
if [[ ! -f /usr/share/wine/fonts/marlett.ttf ]]; then
  echo "screenshot: wine's fonts are missing (Debian package fonts-wine)" >&2
  exit 1
fi

if [[ -z "${CONVOLVER_WIN32_BUILD:-}" ]]; then
  (cd "$root" && cmake --preset win32 >/dev/null)
else
  cmake -S "$root" -B "$build" --toolchain "$root/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target Convolver ui_show_window -j "$(nproc)" >/dev/null

mkdir -p "$(dirname "$out")"
xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" --on-display "$out" "$couples"
echo "screenshot: $out"
