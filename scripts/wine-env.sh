# Sourced by the scripts that run Windows programs under Wine: the environment of the test
# prefix, `ensure_wine_prefix` which prepares that prefix once, and `ensure_wine_display`.
#
#   TESSARO_WINEPREFIX    the prefix to use (default: <repo>/build/wineprefix)
#   TESSARO_FIXTURES_DIR  where the built stand-ins are (default: <repo>/build/windows/fixtures)

tessaro_repo_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

export WINEPREFIX="${TESSARO_WINEPREFIX:-$tessaro_repo_dir/build/wineprefix}"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono/Gecko install prompts; the prefix's own taskkill and powershell files (our stand-ins)
# instead of Wine's built-in ones.
# winemenubuilder is off: Wine would mirror every shortcut saved in the prefix into the Linux
# desktop and menus.
export WINEDLLOVERRIDES="mscoree,mshtml=;taskkill.exe=n;powershell.exe=n;winemenubuilder.exe=d"
# Wine decodes the Linux environment and file names in the locale's character set; the Chinese
# texts tests hand over survive only in UTF-8.
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then
  export LC_ALL=C.UTF-8
fi

# Built stand-in -> the place in the prefix it replaces.
tessaro_standins=(
  "powershell_standin.exe:drive_c/windows/system32/WindowsPowerShell/v1.0/powershell.exe"
  "taskkill_standin.exe:drive_c/windows/system32/taskkill.exe"
)

# The Chinese UI font Windows has and Wine lacks.
tessaro_font_source=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
tessaro_font_target=drive_c/windows/Fonts/msyh.ttc

# Creates the prefix when needed and brings its font and stand-ins up to date. Quiet unless
# something fails. Several scripts may call it at once: the work runs under a lock.
ensure_wine_prefix() {
  local fixtures_dir="${TESSARO_FIXTURES_DIR:-$tessaro_repo_dir/build/windows/fixtures}"
  mkdir -p "$(dirname "$WINEPREFIX")" || return 1
  (
    flock 9 || exit 1
    _tessaro_create_prefix || exit 1
    _tessaro_unlink_home || exit 1
    _tessaro_install_file "$tessaro_font_source" "$WINEPREFIX/$tessaro_font_target" || exit 1
    local entry
    for entry in "${tessaro_standins[@]}"; do
      local built="$fixtures_dir/${entry%%:*}"
      [ -f "$built" ] || continue
      _tessaro_install_file "$built" "$WINEPREFIX/${entry#*:}" || exit 1
    done
  ) 9>"$WINEPREFIX.lock"
}

# A prefix counts as made only once wineboot has finished; a half-made one is made again.
_tessaro_create_prefix() {
  local ready="$WINEPREFIX/.tessaro-prefix-ready"
  [ -f "$ready" ] && return 0
  local log
  if ! log="$(wineboot -i 2>&1 && wineserver -w 2>&1)"; then
    printf 'wine-env: creating the Wine prefix %s failed:\n%s\n' "$WINEPREFIX" "$log" >&2
    return 1
  fi
  touch "$ready"
}

# wineboot links the user's Desktop, Documents and the like to the Linux home. Tests write into
# these folders (desktop shortcuts), so each becomes a plain folder inside the prefix, where the
# prefix's Shell Folders values already point.
_tessaro_unlink_home() {
  local link
  for link in "$WINEPREFIX"/drive_c/users/*/*; do
    [ -L "$link" ] || continue
    rm -f "$link" && mkdir -p "$link" || {
      printf 'wine-env: cannot replace the link %s by a folder\n' "$link" >&2
      return 1
    }
  done
}

# Copies when the target is missing or differs from the source (a fresh prefix holds Wine's own
# file, newer than our build), through a temporary name so a program starting meanwhile never
# sees half a file.
_tessaro_install_file() {
  local source="$1" target="$2"
  cmp -s "$source" "$target" && return 0
  mkdir -p "$(dirname "$target")" &&
    cp "$source" "$target.tmp" &&
    mv -f "$target.tmp" "$target" || {
    printf 'wine-env: cannot install %s as %s\n' "$source" "$target" >&2
    return 1
  }
}

# Exports DISPLAY: the caller's own when set, else the prefix's shared Xvfb. Wine's desktop
# process outlives the program that started it and dies with its X display, so one short-lived
# display per run would pull the desktop away from runs still going; a shared one avoids that.
# It ends by itself some 30 s after its last client (the Wine session) has gone.
ensure_wine_display() {
  [ -n "${DISPLAY:-}" ] && return 0
  local display
  display="$(
    (
      flock 9 || exit 1
      state="$WINEPREFIX.display"
      # Only our own server is used again: once it has ended, another one (another prefix's, which
      # ends on its own schedule) may hold the same number. Connecting restarts the server's idle
      # countdown, so the caller has time to connect.
      if [ -f "$state" ] && read -r number pid <"$state" && [ -n "${pid:-}" ] &&
        [ "$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | cut -d' ' -f1)" = Xvfb ] &&
        xdpyinfo -display ":$number" >/dev/null 2>&1; then
        echo ":$number"
        exit 0
      fi
      read -r number pid < <(_tessaro_start_xvfb -terminate 30) && [ -n "$number" ] || exit 1
      echo "$number $pid" >"$state"
      echo ":$number"
    ) 9>"$WINEPREFIX.lock"
  )" || return 1
  export DISPLAY="$display"
}

# Exports DISPLAY for a whole run of many Wine sessions (the test command, the end-to-end tests, the
# benchmarks): the caller's own when set, else an Xvfb that lives exactly as long as the calling
# script. The shared display above ends 30 s after its last client, and on a loaded machine the
# gap between two Wine sessions, or before the first window of one, can be longer: Wine then
# starts programs that can no longer open a window.
hold_wine_display() {
  [ -n "${DISPLAY:-}" ] && return 0
  local number pid owner=$$
  read -r number pid < <(_tessaro_start_xvfb) && [ -n "$number" ] || return 1
  # A watcher ends the server once the script has gone, however it ended (a trap would miss a
  # kill). It keeps none of the script's descriptors, so nobody waits on it.
  (
    _tessaro_close_inherited_fds
    exec </dev/null >/dev/null 2>&1
    while kill -0 "$owner" 2>/dev/null && kill -0 "$pid" 2>/dev/null; do sleep 1; done
    kill "$pid" 2>/dev/null
  ) &
  disown
  export DISPLAY=":$number"
}

# Drops every descriptor above standard error that the current (sub)shell inherited (locks,
# callers' output pipes), so that a detached process keeps nobody waiting.
_tessaro_close_inherited_fds() {
  local fd
  for fd in $(ls /proc/$BASHPID/fd); do
    [ "$fd" -gt 2 ] && eval "exec $fd>&-" 2>/dev/null
  done
}

# Starts a detached Xvfb (no inherited pipes, so no caller waits on it) and prints its number and
# process id. Extra arguments go to Xvfb.
_tessaro_start_xvfb() {
  local ready started
  local extra=("$@")
  ready="$(mktemp)" || return 1
  started="$(mktemp)" || return 1
  (
    _tessaro_close_inherited_fds
    # setsid runs Xvfb in its own process (not a group leader here, so it does not fork).
    setsid Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp "${extra[@]}" \
      3>"$ready" </dev/null >/dev/null 2>&1 &
    echo $! >"$started"
  )
  # A loaded machine may take long to start it.
  local tries=600
  until [ -s "$ready" ] || [ $((tries--)) -le 0 ]; do sleep 0.1; done
  local number pid
  number="$(tr -d '[:space:]' <"$ready")"
  pid="$(tr -d '[:space:]' <"$started")"
  rm -f "$ready" "$started"
  if [ -z "$number" ]; then
    echo "wine-env: Xvfb did not start" >&2
    return 1
  fi
  echo "$number $pid"
}
