#!/usr/bin/env bash
# Installs what building and testing nep needs on a Debian machine, and
# nothing that is already there. Safe to run again; quiet when all is present.
# `setup.sh deb` installs what `make deb` needs besides (lintian).
set -euo pipefail

packages=(
  cmake make g++ pkg-config python3
  zlib1g-dev libdeflate-dev libgtest-dev
  gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev
  wine wine32 xvfb xauth
  googletest icoutils liblnk-utils
  clang-14 libclang-rt-14-dev
  libtomlplusplus-dev libstb-dev libimagequant-dev libpng-dev libjpeg62-turbo-dev
  osslsigncode openssl imagemagick x11-utils
  nsis gnuplot-nox
  locales
  go-md2man python3-jsonschema dpkg-dev
)
if [ "${1:-}" = deb ]; then
  packages=(lintian dpkg-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: run as root or install sudo" >&2; exit 1; }
  sudo=sudo
fi
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
