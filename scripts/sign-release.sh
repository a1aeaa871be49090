#!/usr/bin/env bash
# Signs a release package (the new tessaro.exe) with the maker's minisign secret key and writes
# the update manifest that /updates/latest.json serves. The secret key stays wherever the caller
# keeps it: it is never copied, and never belongs in the repository.
#
#   scripts/sign-release.sh --key SECRET_KEY --version 0.4.17 --url https://…/tessaro.exe \
#       [--notes-file NOTES.txt] [--manifest latest.json] PACKAGE
#
# Writes PACKAGE.minisig beside the package and the manifest (default: latest.json beside the
# package): {"version", "notes", "url", "signature"}, the signature being the whole .minisig text.
set -euo pipefail

usage() { sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

key="" version="" url="" notes_file="" manifest="" package=""
while (($#)); do
  case "$1" in
    --key) key="${2:?}"; shift 2 ;;
    --version) version="${2:?}"; shift 2 ;;
    --url) url="${2:?}"; shift 2 ;;
    --notes-file) notes_file="${2:?}"; shift 2 ;;
    --manifest) manifest="${2:?}"; shift 2 ;;
    -h|--help) usage ;;
    -*) echo "unknown option: $1" >&2; usage ;;
    *) [[ -z "$package" ]] || usage; package="$1"; shift ;;
  esac
done
[[ -n "$key" && -n "$version" && -n "$url" && -n "$package" ]] || usage
[[ -f "$key" ]] || { echo "no secret key at $key" >&2; exit 1; }
[[ -f "$package" ]] || { echo "no package at $package" >&2; exit 1; }
[[ "$version" =~ ^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?$ ]] ||
  { echo "not a semantic version: $version" >&2; exit 1; }
# The updater takes packages over https only, or over http from this machine's loopback (tests).
[[ "$url" =~ ^https://[^/?#@]+ || "$url" =~ ^http://(127\.[0-9]+\.[0-9]+\.[0-9]+|localhost|\[::1\])(:[0-9]+)?([/?#]|$) ]] ||
  { echo "the package address must be https://… (http:// only on the loopback)" >&2; exit 1; }
command -v minisign >/dev/null || { echo "minisign is not installed (apt-get install minisign)" >&2; exit 1; }

manifest="${manifest:-$(dirname "$package")/latest.json}"
signature="$package.minisig"
# Prehashed (the default of minisign 0.11), with the version and file in the trusted comment. The
# file is named as what the updater installs it as, tessaro.exe, whatever the package is called
# here: the updater refuses a signature that names any other file.
minisign -S -s "$key" -m "$package" -x "$signature" \
  -t "tessaro $version timestamp:$(date +%s) file:tessaro.exe" >/dev/null

python3 - "$version" "$url" "$signature" "$manifest" "$notes_file" <<'PY'
import json, sys
version, url, signature, manifest, notes_file = sys.argv[1:6]
notes = open(notes_file, encoding="utf-8").read().strip() if notes_file else ""
with open(signature, encoding="utf-8") as f:
    sig = f.read()
with open(manifest, "w", encoding="utf-8") as f:
    json.dump({"version": version, "notes": notes, "url": url, "signature": sig}, f, ensure_ascii=False, indent=2)
    f.write("\n")
PY
echo "Signed $package -> $signature; manifest $manifest"
