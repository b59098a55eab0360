#!/usr/bin/env bash
# Makes the packages of every platform (scripts/make-packages.sh) and checks
# them: each Debian package names its architecture, passes lintian with no
# error or warning but those its overrides give a reason for, and carries
# the license as a machine-readable copyright file, the changelog of its
# version and compressed man pages; the amd64 one unpacked into a scratch
# root with dpkg -x holds the converter of the package's version, the plot
# script, and the plot script's Python packages among its relations; the
# arm64 one, unpacked, converts under qemu as the native build does; the
# Windows .zip holds spectrum2iq.exe, the README, the changelog, the license
# and the manual, and its program answers under Wine. The amd64 package and
# the .zip are made once more from a copy of the source in another folder,
# and must be the same bytes. The README names each file made.
# Usage: scripts/package-check.sh BUILD_DIR [PORT_BUILDS_DIR]
# PORT_BUILDS_DIR holds the ports' builds (build-cross/ after
# scripts/cross-test.sh); missing ones are built.
set -euo pipefail
build=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
. scripts/need-packages.sh
need_packages qemu-user-static wine64 unzip lintian
ports=${2:-build-packages}

# Both makings of the packages take the same time stamp: the last commit's.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  export SOURCE_DATE_EPOCH
fi
scripts/make-packages.sh --native "$build" --builds "$ports"
out=build-packages

fail() { echo "FAILED: $*" >&2; exit 1; }
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "$build/CMakeCache.txt names no project version"

# The license text of LICENSE: what follows its copyright line.
license_text() { sed '1,/^Copyright (c) /d' "$1" | sed '/./,$!d'; }

# check_debian_package FILE ARCHITECTURE
check_debian_package() {
  local package=$1 architecture=$2 unpacked="$root/deb-$2"
  [ "$(dpkg-deb --field "$package" Architecture)" = "$architecture" ] ||
    fail "$package: Architecture is $(dpkg-deb --field "$package" Architecture)"
  [ "$(dpkg-deb --field "$package" Package)" = spectrum2iq ] || fail "$package: package name"
  [ "$(dpkg-deb --field "$package" Version)" = "$version" ] || fail "$package: Version is not $version"

  # lintian: no error and no warning, except the tags overridden in the
  # package; every override has its reason in the comment above it. The
  # log shows every tag, the overridden ones with their reasons (lintian
  # then answers with status 2 whatever it found: the verdict is the call
  # without them).
  lintian --display-info --show-overrides "$package" 2>&1 | grep -v '^running with root privileges' |
    sed 's/^/  /' || true
  lintian --fail-on error,warning "$package" >/dev/null 2>&1 ||
    fail "$package: lintian finds an error or a warning (above)"
  dpkg -x "$package" "$unpacked"
  local overrides="$unpacked/usr/share/lintian/overrides/spectrum2iq"
  [ -f "$overrides" ] || fail "$package: no usr/share/lintian/overrides/spectrum2iq"
  awk '/^#/ { reason = 1; next } /^[[:space:]]*$/ { reason = 0; next }
       !reason { print; bad = 1 } END { exit bad }' "$overrides" >"$root/unexplained" ||
    fail "$package: overrides without a reason in the comment above them: $(cat "$root/unexplained")"

  # The copyright file in Debian's machine-readable format, its license the
  # text of LICENSE.
  local copyright="$unpacked/usr/share/doc/spectrum2iq/copyright"
  [ -f "$copyright" ] || fail "$package: no usr/share/doc/spectrum2iq/copyright"
  [ "$(head -n 1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "$copyright: not in the machine-readable format"
  grep -qx "Copyright: $(sed -n 's/^Copyright (c) //p' LICENSE)" "$copyright" || fail "$copyright: not LICENSE's copyright"
  grep -qx 'License: Expat' "$copyright" || fail "$copyright: the Files paragraph's license is not Expat (MIT)"
  awk '/^License: Expat$/ { text = ""; body = 1; next }
       body && /^ / { line = substr($0, 2); text = text (line == "." ? "" : line) "\n"; next }
       { body = 0 } END { printf "%s", text }' "$copyright" >"$root/copyright-license"
  license_text LICENSE | cmp -s - "$root/copyright-license" || fail "$copyright: its license text is not LICENSE's"

  # The changelog, gzip -9 compressed, its newest entry the package's version.
  local changelog="$unpacked/usr/share/doc/spectrum2iq/changelog.gz"
  [ -f "$changelog" ] || fail "$package: no usr/share/doc/spectrum2iq/changelog.gz"
  zcat "$changelog" >"$root/changelog"
  [ "$(dpkg-parsechangelog -l "$root/changelog" -S Version)" = "$version" ] ||
    fail "$changelog: the newest entry is not $version"
  for page in spectrum2iq spectrum2iq-plot; do
    local man="$unpacked/usr/share/man/man1/$page.1.gz"
    [ -f "$man" ] || fail "$package: no usr/share/man/man1/$page.1.gz"
    zcat "$man" | sed -n 1p | grep -qF "\"spectrum2iq $version\"" || fail "$man: its title line does not name $version"
  done
  echo "package: $package ($architecture): lintian, copyright, changelog and man pages as required"
}

for architecture in amd64 arm64 armhf riscv64; do
  package=$(ls "$out"/spectrum2iq_*_"$architecture".deb 2>/dev/null) || fail "no package for $architecture"
  check_debian_package "$package" "$architecture"
done

package=$(ls "$out"/spectrum2iq_*_amd64.deb)
dpkg-deb --info "$package"
dpkg-deb --contents "$package"
for file in usr/bin/spectrum2iq usr/bin/spectrum2iq-plot; do
  [ -f "$root/deb-amd64/$file" ] && [ -x "$root/deb-amd64/$file" ] || fail "$file is missing or not executable"
done
relations="$(dpkg-deb --field "$package" Depends Recommends)"
for needed in python3-numpy python3-matplotlib; do
  grep -qw -- "$needed" <<<"$relations" || fail "neither Depends nor Recommends names $needed"
done
# The unpacked converter runs, is the one just built and names the
# package's version.
[ "$("$root/deb-amd64/usr/bin/spectrum2iq" --version)" = "$("$build/spectrum2iq" --version)" ] ||
  fail "the packaged converter does not answer --version like the build"
[ "$("$root/deb-amd64/usr/bin/spectrum2iq" --version)" = "spectrum2iq $version" ] ||
  fail "the packaged converter's --version does not name $version"
cmp -s "$root/deb-amd64/usr/bin/spectrum2iq-plot" plot/spectrum2iq-plot || fail "the packaged plot script differs"
echo "amd64 package holds the converter, the plot script and the man pages"

# The arm64 package on a board, here under qemu: the same outputs as the
# native converter for a text of several field styles.
for run in native arm64; do
  mkdir -p "$root/run-$run"
  cp tests/cross/fields.txt "$root/run-$run/20150816.txt"
done
(cd "$root/run-native" && "$build/spectrum2iq" 20150816 >console.out)
(cd "$root/run-arm64" && qemu-aarch64-static "$root/deb-arm64/usr/bin/spectrum2iq" 20150816 >console.out) ||
  fail "the arm64 package's converter failed under qemu"
diff -r "$root/run-native" "$root/run-arm64" >/dev/null || fail "the arm64 package's converter gives other bytes"
echo "arm64 package: its converter gives the native bytes under qemu-aarch64-static"

zip=$(ls "$out"/spectrum2iq-*.zip 2>/dev/null) || fail "no Windows .zip"
listing=$(unzip -Z1 "$zip" | sed 's|^[^/]*/||' | grep -v '/$' | sort | paste -sd' ')
[ "$listing" = "CHANGELOG.md LICENSE.txt README.md spectrum2iq-manual.txt spectrum2iq.exe" ] || fail "$zip holds: $listing"
unzip -q "$zip" -d "$root/windows"
manual=$(ls "$root"/windows/*/spectrum2iq-manual.txt)
grep -q '^SYNOPSIS' "$manual" && ! grep -q $'\b' "$manual" || fail "the manual in $zip is not plain text"
for file in README.md CHANGELOG.md; do
  cmp -s "$(ls "$root"/windows/*/$file)" $file || fail "the $file in $zip differs"
done
cmp -s "$(ls "$root"/windows/*/LICENSE.txt)" LICENSE || fail "the LICENSE.txt in $zip is not LICENSE"
export WINEPREFIX="$PWD/build-wine" WINEDEBUG=-all
[ "$(/usr/lib/wine/wine64 "$(ls "$root"/windows/*/spectrum2iq.exe)" --version)" = "$("$build/spectrum2iq" --version)" ] ||
  fail "the packaged spectrum2iq.exe does not answer --version under Wine"
echo "Windows .zip: $zip holds spectrum2iq.exe, README.md, CHANGELOG.md, LICENSE.txt and the manual as text"

# The same bytes from a copy of the source in another folder: the amd64
# package and the .zip, each from a build of its own of the converter.
twin="$PWD/$out/twin"
rm -rf "$twin"
mkdir -p "$twin/source"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -xf - -C "$twin/source"
else
  tar --exclude='./build*' -cf - . | tar -xf - -C "$twin/source"
fi
"$twin/source/scripts/make-packages.sh" --only "amd64 windows" --native "$twin/source/build" \
  --builds "$twin/source/build-packages" >"$twin/make-packages.log" 2>&1 ||
  { cat "$twin/make-packages.log" >&2; fail "the packages from the copy in $twin/source were not made"; }
for file in "$out"/spectrum2iq_*_amd64.deb "$out"/spectrum2iq-*.zip; do
  cmp "$file" "$twin/source/$out/$(basename "$file")" ||
    fail "$(basename "$file") differs when made from $twin/source (both kept)"
done
rm -rf "$twin"
echo "the amd64 package and the .zip are the same bytes when made from a copy of the source elsewhere"

# The README names each file made, with this version.
for file in "$out"/spectrum2iq_*.deb "$out"/spectrum2iq-*.zip; do
  grep -qF "\`$(basename "$file")\`" README.md || fail "README.md does not name $(basename "$file")"
done
echo "SHA-256 of each file:"
cat "$out/SHA256SUMS"
echo "summary: $(ls "$out" | grep -E '\.(deb|zip)$' | paste -sd' ')"
