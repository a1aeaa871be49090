#!/usr/bin/env bash
# Builds Tessaro and starts it under Wine. The page opens in a Chromium app window when a display
# exists; otherwise its address is printed. Closing the window (or Ctrl+C) ends Tessaro.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
"$repo_root/scripts/setup-deps.sh"
# Only the program, and the two small stand-ins for Wine's own taskkill (which rejects /T) and
# powershell (a stub): the test programs are the test command's business.
build_windows tessaro taskkill_standin powershell_standin
source "$repo_root/scripts/wine-env.sh"
ensure_wine_prefix

# The Windows program has no browser of its own under Wine: it serves the page and prints its
# one-time address, which Linux's Chromium then opens as the app window.
export TESSARO_WEBVIEW=none
coproc TESSARO { exec wine "$repo_root/build/windows/tessaro.exe" 2>/dev/null; }
trap 'kill "$TESSARO_PID" 2>/dev/null || true' EXIT
url=""
while IFS= read -r -t 120 line <&"${TESSARO[0]}"; do
  line="${line%$'\r'}"
  if [[ "$line" == TESSARO_URL=* ]]; then url="${line#TESSARO_URL=}"; break; fi
done
[[ -n "$url" ]] || { echo "Tessaro did not start" >&2; exit 1; }

if [[ -n "${DISPLAY:-}" ]]; then
  profile="$repo_root/build/chromium-profile"
  # Root needs --no-sandbox; --test-type keeps Chromium from showing its "unsupported
  # command-line flag" bar for it. The page itself tells the browser not to offer a translation.
  sandbox=(); [[ $EUID -eq 0 ]] && sandbox=(--no-sandbox --test-type)
  # Chromium's app window here has no frame of its own, so this is the page's inner size.
  chromium "${sandbox[@]}" --app="$url" --user-data-dir="$profile" --window-size=980,680 --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    2>/dev/null || true
else
  echo "No display: open $url in a browser on this machine. Press Ctrl+C to stop."
  wait "$TESSARO_PID" || true
fi
