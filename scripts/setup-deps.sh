#!/usr/bin/env bash
# Installs what building and testing Tessaro needs on Debian 12, as root. Quiet and quick when
# everything is already there.
set -euo pipefail

# wine64-preloader is only recommended by wine64, and recommends are not installed here; without it
# Wine reserves its low memory after the heap may already be there, and about one Wine start in 8,000
# ends at once with status 1 and not a word (tests/platform/wine_preloader_test.sh).
packages=(
  cmake ninja-build g++ git python3
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  libboost1.81-dev nlohmann-json3-dev libstb-dev googletest
  libgcrypt20-dev libgcrypt-mingw-w64-dev minisign
  wine wine64 wine64-preloader xvfb xauth x11-utils
  chromium fonts-wqy-microhei imagemagick
  nodejs npm
)

missing=()
for pkg in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done

# Node and npm may come from the machine image rather than Debian's packages.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for pkg in "${missing[@]}"; do [[ "$pkg" == nodejs || "$pkg" == npm ]] || filtered+=("$pkg"); done
  missing=("${filtered[@]}")
fi

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
