#!/usr/bin/env bash
# Makes nep_<version>_<arch>.deb from the install tree of both build trees
# (the same files as `make install`, under /usr), with its Depends worked
# out by dpkg-shlibdeps from what nep-pack links.
#
# make_deb.sh NATIVE_TREE CROSS_TREE OUT_DIR [--lintian]
#
# Prints the package's path. With --lintian, lintian checks it: an error
# fails the script, warnings are shown. Reproducible: file dates, the
# changelog's date and the archive's come from SOURCE_DATE_EPOCH, by
# default the last commit's time.
set -euo pipefail

native=$(cd "$1" && pwd)
cross=$(cd "$2" && pwd)
mkdir -p "$3"
out=$(cd "$3" && pwd)
lintian=${4:-}
source_dir=$(cd "$(dirname "$0")/.." && pwd)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$native/CMakeCache.txt")
[ -n "$version" ] || { echo "make_deb: no project version in $native/CMakeCache.txt" >&2; exit 1; }
arch=$(dpkg --print-architecture)
maintainer=${NEP_MAINTAINER:-"nep developers <nep@example.org>"}
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || echo 1700000000)
fi
export SOURCE_DATE_EPOCH

work="$out/work"
root="$work/root"
rm -rf "$work"
mkdir -p "$root"
DESTDIR="$root" cmake --install "$native" --prefix /usr --strip >/dev/null
DESTDIR="$root" cmake --install "$cross" --prefix /usr >/dev/null
# What dh_strip also removes: the compiler's notes.
strip --remove-section=.comment --remove-section=.note "$root/usr/bin/nep-pack"

# Debian's layout: manual pages and the changelog (changelog.gz: a package
# with no upstream of its own) compressed, without names or times in the
# gzip header.
doc="$root/usr/share/doc/nep"
find "$root/usr/share/man" -type f -exec gzip -9n {} +
cat > "$work/changelog.Debian" <<EOF
nep ($version) unstable; urgency=medium

  * Built from the nep source tree.

 -- $maintainer  $(date -u -R -d "@$SOURCE_DATE_EPOCH")
EOF
gzip -9n -c "$work/changelog.Debian" > "$doc/changelog.gz"

# dpkg-shlibdeps reads the package's name from debian/control.
mkdir -p "$work/src/debian"
printf 'Source: nep\n\nPackage: nep\nArchitecture: any\n' > "$work/src/debian/control"
depends=$(cd "$work/src" && dpkg-shlibdeps -O -e"$root/usr/bin/nep-pack" 2>/dev/null |
          sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "make_deb: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

mkdir -p "$root/DEBIAN"
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$root/DEBIAN/md5sums"
installed_size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
cat > "$root/DEBIAN/control" <<EOF
Package: nep
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $installed_size
Depends: $depends
Section: devel
Priority: optional
Description: single-file installers for 32-bit Windows, made on Linux
 nep-pack reads a manifest (nep.toml) naming a product's files, pictures,
 shortcuts, registry key and uninstaller, and writes one Windows
 executable that shows one dialog and installs them. The installer stub
 and the uninstaller are included; no Wine and no Windows tools are
 needed to build, inspect, verify or sign an installer.
EOF

find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
chmod -R u=rwX,go=rX "$root"
chmod 0755 "$root/usr/bin/nep-pack"
deb="$out/nep_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"

if [ "$lintian" = "--lintian" ]; then
  # Errors fail; warnings and notes are shown.
  report=$(lintian --info --display-info "$deb" || true)
  [ -n "$report" ] && printf '%s\n' "$report" >&2
  if printf '%s\n' "$report" | grep -q '^E: '; then
    echo "make_deb: lintian found errors in $deb" >&2
    exit 1
  fi
  echo "make_deb: lintian found no error" >&2
fi
