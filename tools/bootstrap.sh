#!/usr/bin/env bash
# Installs the Debian packages that building and testing both targets need, only those
# missing. Works as root, or through sudo for another user.
set -euo pipefail

packages=(
  cmake make g++ pkg-config git
  clang libclang-rt-14-dev          # fuzzers and LeakSanitizer
  libgtest-dev googletest libbenchmark-dev
  libfftw3-dev libkissfft-dev       # benchmark peers
  libsndfile1-dev libcli11-dev      # convolver-host
  libsoxr-dev libebur128-dev        # convolver-host: IR resampling, loudness
  libcsv-dev                        # convolver-host: batch manifests
  sox espeak-ng                     # test material and the resampling reference
  lv2-dev liblilv-dev lilv-utils    # the LV2 plug-in and its test host
  jalv jackd2 libzita-convolver-dev # live smoke run; partitioned benchmark peer
  g++-mingw-w64-i686 mingw-w64-tools
  wine wine32:i386 xvfb xauth       # 32-bit Windows programs under a virtual display
  fonts-wine                        # the caption buttons' glyphs (Marlett) under wine
  imagemagick                       # screenshots of the settings window
  gnuplot-nox                       # the demo's plot
)

if [[ $(id -u) -eq 0 ]]; then sudo=(); else sudo=(sudo); fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo[@]}" dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if [[ ${#missing[@]} -gt 0 ]]; then
  echo "bootstrap: installing ${missing[*]}"
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q \
    "${missing[@]}"
elif [[ -n "${need_update:-}" ]]; then
  "${sudo[@]}" apt-get update -q
fi
echo "bootstrap: all packages present"
