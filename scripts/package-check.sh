#!/usr/bin/env bash
# Makes the Debian package in the build folder (cpack -G DEB), unpacks it
# into a scratch root with dpkg -x and checks what it holds: the converter,
# the plot script, the man pages, and the plot script's Python packages
# among its relations.
# Usage: scripts/package-check.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."

(cd "$build" && cpack -G DEB)
package=$(ls "$build"/spectrum2iq_*.deb)
echo "package: $package"
dpkg-deb --info "$package"
dpkg-deb --contents "$package"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$package" "$root"

fail() { echo "FAILED: $*" >&2; exit 1; }
for file in usr/bin/spectrum2iq usr/bin/spectrum2iq-plot; do
  [ -f "$root/$file" ] && [ -x "$root/$file" ] || fail "$file is missing or not executable"
done
for file in usr/share/man/man1/spectrum2iq.1 usr/share/man/man1/spectrum2iq-plot.1; do
  [ -f "$root/$file" ] || fail "$file is missing"
done
relations="$(dpkg-deb --field "$package" Depends Recommends)"
for needed in python3-numpy python3-matplotlib; do
  grep -qw -- "$needed" <<<"$relations" || fail "neither Depends nor Recommends names $needed"
done
[ "$(dpkg-deb --field "$package" Package)" = spectrum2iq ] || fail "package name"

# The unpacked converter runs and is the one just built.
[ "$("$root/usr/bin/spectrum2iq" --version)" = "$("$build/spectrum2iq" --version)" ] ||
  fail "the packaged converter does not answer --version like the build"
cmp -s "$root/usr/bin/spectrum2iq-plot" plot/spectrum2iq-plot || fail "the packaged plot script differs"
echo "package holds the converter, the plot script and the man pages"
