#!/usr/bin/env bash
# Makes the packages of every platform (scripts/make-packages.sh) and checks
# them: the amd64 Debian package unpacked into a scratch root with dpkg -x
# holds the converter, the plot script, the man pages and the plot script's
# Python packages among its relations; each Debian package names its
# architecture; the arm64 one, unpacked, converts under qemu as the native
# build does; the Windows .zip holds spectrum2iq.exe, the README and the
# manual, and its program answers under Wine.
# Usage: scripts/package-check.sh BUILD_DIR [PORT_BUILDS_DIR]
# PORT_BUILDS_DIR holds the ports' builds (build-cross/ after
# scripts/cross-test.sh); missing ones are built.
set -euo pipefail
build=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
. scripts/need-packages.sh
need_packages qemu-user-static wine64 unzip
ports=${2:-build-packages}

scripts/make-packages.sh --native "$build" --builds "$ports"
out=build-packages

fail() { echo "FAILED: $*" >&2; exit 1; }
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

for architecture in amd64 arm64 armhf riscv64; do
  package=$(ls "$out"/spectrum2iq_*_"$architecture".deb 2>/dev/null) || fail "no package for $architecture"
  [ "$(dpkg-deb --field "$package" Architecture)" = "$architecture" ] ||
    fail "$package: Architecture is $(dpkg-deb --field "$package" Architecture)"
  [ "$(dpkg-deb --field "$package" Package)" = spectrum2iq ] || fail "$package: package name"
  echo "package: $package ($architecture)"
done

package=$(ls "$out"/spectrum2iq_*_amd64.deb)
dpkg-deb --info "$package"
dpkg-deb --contents "$package"
dpkg -x "$package" "$root/amd64"
for file in usr/bin/spectrum2iq usr/bin/spectrum2iq-plot; do
  [ -f "$root/amd64/$file" ] && [ -x "$root/amd64/$file" ] || fail "$file is missing or not executable"
done
for file in usr/share/man/man1/spectrum2iq.1 usr/share/man/man1/spectrum2iq-plot.1; do
  [ -f "$root/amd64/$file" ] || fail "$file is missing"
done
relations="$(dpkg-deb --field "$package" Depends Recommends)"
for needed in python3-numpy python3-matplotlib; do
  grep -qw -- "$needed" <<<"$relations" || fail "neither Depends nor Recommends names $needed"
done
# The unpacked converter runs and is the one just built.
[ "$("$root/amd64/usr/bin/spectrum2iq" --version)" = "$("$build/spectrum2iq" --version)" ] ||
  fail "the packaged converter does not answer --version like the build"
cmp -s "$root/amd64/usr/bin/spectrum2iq-plot" plot/spectrum2iq-plot || fail "the packaged plot script differs"
echo "amd64 package holds the converter, the plot script and the man pages"

# The arm64 package on a board, here under qemu: the same outputs as the
# native converter for a text of several field styles.
dpkg -x "$(ls "$out"/spectrum2iq_*_arm64.deb)" "$root/arm64"
for run in native arm64; do
  mkdir -p "$root/run-$run"
  cp tests/cross/fields.txt "$root/run-$run/20150816.txt"
done
(cd "$root/run-native" && "$build/spectrum2iq" 20150816 >console.out)
(cd "$root/run-arm64" && qemu-aarch64-static "$root/arm64/usr/bin/spectrum2iq" 20150816 >console.out) ||
  fail "the arm64 package's converter failed under qemu"
diff -r "$root/run-native" "$root/run-arm64" >/dev/null || fail "the arm64 package's converter gives other bytes"
echo "arm64 package: its converter gives the native bytes under qemu-aarch64-static"

zip=$(ls "$out"/spectrum2iq-*.zip 2>/dev/null) || fail "no Windows .zip"
listing=$(unzip -Z1 "$zip" | sed 's|^[^/]*/||' | grep -v '/$' | sort | paste -sd' ')
[ "$listing" = "README.md spectrum2iq-manual.txt spectrum2iq.exe" ] || fail "$zip holds: $listing"
unzip -q "$zip" -d "$root/windows"
manual=$(ls "$root"/windows/*/spectrum2iq-manual.txt)
grep -q '^SYNOPSIS' "$manual" && ! grep -q $'\b' "$manual" || fail "the manual in $zip is not plain text"
cmp -s "$(ls "$root"/windows/*/README.md)" README.md || fail "the README in $zip differs"
export WINEPREFIX="$PWD/build-wine" WINEDEBUG=-all
[ "$(/usr/lib/wine/wine64 "$(ls "$root"/windows/*/spectrum2iq.exe)" --version)" = "$("$build/spectrum2iq" --version)" ] ||
  fail "the packaged spectrum2iq.exe does not answer --version under Wine"
echo "Windows .zip: $zip holds spectrum2iq.exe, README.md and the manual as text"
echo "summary: $(ls "$out" | grep -E '\.(deb|zip)$' | paste -sd' ')"
