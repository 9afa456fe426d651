#!/usr/bin/env bash
# Runs a 32-bit Windows program under wine: wine-run.sh [--prefix DIR] PROGRAM [ARGS...]
# CTest uses it as the cross-compiling emulator. The prefix lives in the build tree and is
# made on first use (under a lock, since CTest may start several programs at once). Without
# an X display the program runs under its own Xvfb.
set -euo pipefail

prefix="${WINEPREFIX:-}"
if [[ "${1:-}" == "--prefix" ]]; then prefix="$2"; shift 2; fi
[[ -n "$prefix" ]] || prefix="${XDG_CACHE_HOME:-$HOME/.cache}/convolver-wine"

export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all
# No Mono or Gecko prompts on a machine without network.
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

if [[ ! -f "$prefix/system.reg" ]]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [[ ! -f "$prefix/system.reg" ]]; then
      wineboot -i >/dev/null 2>&1 || true
      wineserver -w || true
    fi
  ) 9>"$prefix.lock"
fi

if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" wine "$@"
fi
exec wine "$@"
