#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent and non-interactive:
# it asks apt only when something is missing, and updates the package lists once.
#   scripts/bootstrap.sh          build, test and fuzz needs
#   scripts/bootstrap.sh --bench  also the tools the benchmarks compare against
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config git
  clang-14 libclang-rt-14-dev clang-format
  libjpeg62-turbo-dev libtiff-dev libpng-dev libstb-dev libsqlite3-dev nettle-dev libicu-dev
  qt6-base-dev libxcb1-dev xvfb xauth
  liblcms2-dev libraw-dev nlohmann-json3-dev libexiv2-dev exiv2
  libgphoto2-dev gphoto2
  libgtest-dev libgmock-dev libbenchmark-dev
  colmap
)
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(libvips-tools graphicsmagick time libraw-bin pngcheck libimage-exiftool-perl darktable)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "bootstrap: run as root or install sudo" >&2; exit 1; }
  sudo=sudo
fi
echo "bootstrap: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
