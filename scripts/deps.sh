#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need, when any is missing.
set -euo pipefail
packages=(
  build-essential cmake pkg-config git zip unzip
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost-all-dev libsdl2-dev libsdl2-image-dev libsndfile1-dev libzip-dev libx11-dev
  xvfb xauth xfonts-base xdotool x11-utils lua5.4
  clang-14 libclang-rt-14-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
