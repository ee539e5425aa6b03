#!/bin/sh
# language-shots.sh [OUTDIR]
# The example's dialog in German and in Japanese, as docs/hello-setup-de.png
# and docs/hello-setup-ja.png show it (OUTDIR, default build/demo-languages).
# Run after `make demo`, which builds nep-pack, the stub, the uninstaller
# and hello.exe. The example is packed with language = "de" and "ja" in
# UTF-8 and started under Wine with a private prefix on a virtual display.
#
# Wine gives the dialog's font ("System") a Latin font without CJK
# glyphs. For the Japanese shot, the prefix links that font to WenQuanYi
# Micro Hei (Debian's fonts-wqy-microhei, installed here when missing), as
# Windows links its fonts to a CJK one; only this script needs it.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
out=$(realpath -m "${1:-$here/build/demo-languages}")
work="$here/build/demo-languages"
mkdir -p "$out" "$work"
pack="$here/build/native/tools/pack/nep-pack"
stub="$here/build/win32/src/shell/nep-stub.exe"
uninstaller="$here/build/win32/src/uninstall/nep-uninstall.exe"
for f in "$pack" "$stub" "$uninstaller" "$here/examples/hello/build/hello.exe"; do
  [ -e "$f" ] || { echo "language-shots: $f is missing; run make demo first" >&2; exit 1; }
done
if ! fc-list | grep -q 'WenQuanYi Micro Hei'; then
  echo "language-shots: installing fonts-wqy-microhei for the Japanese shot" >&2
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get install -y -qq --no-install-recommends fonts-wqy-microhei >/dev/null
fi

if [ -z "${DISPLAY:-}" ]; then
  exec bash "$here/scripts/with-display.sh" sh "$0" "$@"
fi

root="$work/wine"
run() { sh "$here/cmake/wine-run.sh" "$root" "$@"; }
run reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
  /v "DejaVu Sans" /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null 2>&1
WINEPREFIX="$root/prefix" wineserver -k 2>/dev/null || true

for language in de ja; do
  manifest="$here/examples/hello/nep-$language.toml"
  sed "0,/^name = \"Hello\"/s//name = \"Hello\"\nlanguage = \"$language\"\ncodepage = \"utf-8\"/" \
    "$here/examples/hello/nep.toml" > "$manifest"
  setup="$work/hello-setup-$language.exe"
  "$pack" build "$manifest" -o "$setup" --stub "$stub" --uninstaller "$uninstaller" -q
  rm -f "$manifest"
  run "$setup" &
  pid=$!
  found=0
  for _ in $(seq 1 240); do
    if xwininfo -root -tree 2>/dev/null | grep -q '"Hello'; then found=1; break; fi
    sleep 0.5
  done
  [ "$found" = 1 ] && sleep 1.5  # let the pictures paint
  import -window root "$work/screen.png"
  convert "$work/screen.png" -trim +repage "$out/hello-setup-$language.png"
  WINEPREFIX="$root/prefix" wineserver -k 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ "$found" = 1 ] || { echo "language-shots: no dialog for $language" >&2; exit 1; }
  echo "language-shots: $out/hello-setup-$language.png"
done
