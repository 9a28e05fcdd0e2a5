#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Orvane needs.
# Idempotent: prints nothing and touches nothing when all are present.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config make
  qt6-base-dev qcoro-qt6-dev
  libdnnl-dev ocl-icd-opencl-dev nlohmann-json3-dev libsentencepiece-dev libcld2-dev zlib1g-dev libzip-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libsoxr-dev libpulse-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  pulseaudio pulseaudio-utils espeak-ng sox ffmpeg
  xvfb xauth fonts-dejavu-core xdotool imagemagick openbox
  libqt6svg6 desktop-file-utils appstream libglib2.0-bin
  clang libclang-rt-14-dev libomp-dev llvm
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
