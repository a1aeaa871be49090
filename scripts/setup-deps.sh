#!/usr/bin/env bash
# Installs what building and testing Tessaro needs on Debian 12, as root. Quiet and quick when
# everything is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ git python3
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  libboost1.81-dev nlohmann-json3-dev libstb-dev googletest
  libgcrypt20-dev libgcrypt-mingw-w64-dev minisign
  wine wine64 xvfb xauth x11-utils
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
