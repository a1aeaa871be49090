# Shared by the build and test scripts.
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

# npm ci, but only when the lock file changed since the last install.
npm_install_locked() {
  local dir="$1" stamp="$1/node_modules/.tessaro-lock.sha256" want
  want="$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)"
  if [[ ! -f "$stamp" || "$(cat "$stamp")" != "$want" ]]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    echo "$want" >"$stamp"
  fi
}

build_page() {
  npm_install_locked "$repo_root/page"
  (cd "$repo_root/page" && npm run --silent build >/dev/null)
}

configure_windows() {
  cmake -S "$repo_root" -B "$repo_root/build/windows" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo_root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
}

build_windows() {
  build_page
  configure_windows
  cmake --build "$repo_root/build/windows" --parallel "$jobs" -- --quiet "$@"
}
