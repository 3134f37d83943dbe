#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the development
# evaluation need. Safe to run again: apt-get skips what is already there.
set -euo pipefail
packages=(
  build-essential cmake pkg-config ccache git clang-format
  clang libclang-rt-dev libxml2-dev
  juce-modules-source fst-dev
  libzstd-dev zstd xz-utils
  libkissfft-dev gemmi-dev libboost-dev
  libfftw3-dev
  libgtest-dev googletest libbenchmark-dev
  libasound2-dev libjack-jackd2-dev libcurl4-gnutls-dev alsa-utils
  libflac-dev libvorbis-dev libogg-dev
  libfreetype-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev
  libxcursor-dev libxcomposite-dev libxrender-dev libgl-dev libglu1-mesa-dev
  xvfb xauth libgl1-mesa-dri mesa-utils imagemagick xdotool
  fonts-bebas-neue fonts-linuxlibertine fonts-comfortaa fonts-play
  sox libsox-fmt-all dos2unix libxml2-utils
  fluidsynth fluid-soundfont-gm timgm6mb-soundfont alsa-utils
  polyphone
  zynaddsubfx-vst
  ngspice
  python3 python3-mir-eval python3-mido python3-numpy python3-scipy python3-pil pngcheck
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# A locale with a decimal comma: the state-text tests check that numbers are
# written and read with a dot whatever the process locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  dpkg-query -W -f='${Status}' locales 2>/dev/null | grep -q "install ok installed" || \
    { export DEBIAN_FRONTEND=noninteractive; $SUDO apt-get install -y -q --no-install-recommends locales; }
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
