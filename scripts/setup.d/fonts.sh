#!/usr/bin/env bash
# Fetches the game's open (OFL) fonts from the npm registry's font packages into third_party/fonts/ (never
# committed). Safe to run again: it does nothing when the fonts of the pinned versions are in place. The build
# needs them (cmake/TwFonts.cmake), so when they cannot be fetched (no npm, no registry) setup fails here and
# says why; run it again once the registry can be reached.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
dest="$root/third_party/fonts"

oxanium_pkg="@expo-google-fonts/oxanium@0.4.2"
iosevka_pkg="@fontsource/iosevka-aile@5.3.0"
stamp_text="$oxanium_pkg $iosevka_pkg cmap-aliases-1"
wanted=(Oxanium-ExtraLight Oxanium-Light Oxanium-Regular Oxanium-Medium Oxanium-SemiBold Oxanium-Bold
        Oxanium-ExtraBold IosevkaAile-Medium)

all_present() {
  [ -f "$dest/.stamp" ] && [ "$(cat "$dest/.stamp")" = "$stamp_text" ] || return 1
  for f in "${wanted[@]}"; do [ -s "$dest/$f.ttf" ] || return 1; done
}
if all_present; then
  echo "fonts: present in third_party/fonts"
  exit 0
fi

warn() { echo "fonts: $*" >&2; }
fail() {
  echo "fonts: $*; the build needs the fonts in third_party/fonts: run scripts/setup.sh again with access to the" \
       "npm registry" >&2
  exit 1
}

# Debian's interpreter carries python3-fonttools and python3-brotli (scripts/packages.txt).
py=""
for cand in /usr/bin/python3 python3; do
  if command -v "$cand" >/dev/null 2>&1 && "$cand" -c "import fontTools.ttLib, brotli" 2>/dev/null; then
    py="$cand"
    break
  fi
done
if ! command -v npm >/dev/null 2>&1; then
  fail "npm is not installed"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$dest"
fetch() {  # name@version, folder name -> unpacked into $work/<folder>
  local spec="$1" name="$2"
  local tgz
  if ! tgz="$(cd "$work" && timeout 240 npm pack --silent --ignore-scripts --fetch-retries=1 --fetch-retry-mintimeout=2000 \
          --fetch-retry-maxtimeout=5000 "$spec" 2>/dev/null | tail -n 1)" ||
     [ -z "$tgz" ] || [ ! -f "$work/$tgz" ]; then
    return 1
  fi
  mkdir -p "$work/$name" && tar -xzf "$work/$tgz" -C "$work/$name"
}

# Each face gets a few missing typographic marks as aliases of existing glyphs (the non-breaking hyphen
# U+2011 drawn as the hyphen), so every text the interface shows has a glyph.
finish_font() {  # source file, destination file
  if [ -z "$py" ]; then
    case "$1" in *.ttf) cp "$1" "$2.tmp" && mv "$2.tmp" "$2"; return 0 ;; esac
    warn "python3 with fontTools and brotli is missing, cannot convert $(basename "$1")"
    return 1
  fi
  "$py" - "$1" "$2.tmp" <<'PY' && mv "$2.tmp" "$2"
import sys
from fontTools.ttLib import TTFont
src, out = sys.argv[1], sys.argv[2]
font = TTFont(src)
font.flavor = None  # woff/woff2 -> plain TrueType
aliases = {0x2011: [0x2010, 0x2D], 0x2010: [0x2D], 0x00A0: [0x20]}
for table in font["cmap"].tables:
    if not table.isUnicode():
        continue
    for code, fallbacks in aliases.items():
        if code in table.cmap:
            continue
        for fb in fallbacks:
            if fb in table.cmap:
                table.cmap[code] = table.cmap[fb]
                break
font.save(out)
PY
}

ok=1
if fetch "$oxanium_pkg" oxanium; then
  for w in 200ExtraLight 300Light 400Regular 500Medium 600SemiBold 700Bold 800ExtraBold; do
    name="Oxanium-${w#[0-9][0-9][0-9]}"
    finish_font "$work/oxanium/package/$w/Oxanium_$w.ttf" "$dest/$name.ttf" || ok=0
  done
else
  warn "could not fetch $oxanium_pkg"
  ok=0
fi
if fetch "$iosevka_pkg" iosevka; then
  finish_font "$work/iosevka/package/files/iosevka-aile-latin-500-normal.woff2" "$dest/IosevkaAile-Medium.ttf" || ok=0
else
  warn "could not fetch $iosevka_pkg"
  ok=0
fi
for f in "${wanted[@]}"; do [ -s "$dest/$f.ttf" ] || ok=0; done
[ "$ok" -eq 1 ] || fail "not every font could be fetched"
echo "$stamp_text" > "$dest/.stamp"
echo "fonts: fetched ${#wanted[@]} fonts into third_party/fonts (Xolonium is not packaged: DejaVu replaces it)"
