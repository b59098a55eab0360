#!/usr/bin/env bash
# Makes the files an observer downloads, with cpack from a build for each
# platform: Debian packages for amd64 (the native build), arm64, armhf and
# riscv64, and a .zip for Windows x86-64 (spectrum2iq.exe, the README and
# the manual as text). They land in build-packages/.
#   scripts/make-packages.sh [--native DIR] [--builds DIR]
# --native: the native Release build (default: build, configured and built
# here if missing). --builds: a folder holding build-aarch64, build-armhf,
# build-riscv64 and build-windows (as scripts/cross-test.sh leaves them in
# build-cross/); missing ones are configured and built there (only the
# converter). Default: build-packages/.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need-packages.sh

native=build
builds=build-packages
while [ $# -gt 0 ]; do
  case $1 in
    --native) native=$2; shift 2 ;;
    --builds) builds=$2; shift 2 ;;
    *) echo "usage: scripts/make-packages.sh [--native DIR] [--builds DIR]" >&2; exit 2 ;;
  esac
done
out=build-packages
jobs=$(nproc)

# name | Debian packages | toolchain file | the package it makes
platforms=(
  "aarch64 | g++-aarch64-linux-gnu | cmake/toolchain-aarch64-linux.cmake | DEB"
  "armhf   | g++-arm-linux-gnueabihf | cmake/toolchain-armhf-linux.cmake | DEB"
  "riscv64 | g++-riscv64-linux-gnu | cmake/toolchain-riscv64-linux.cmake | DEB"
  "windows | g++-mingw-w64-x86-64-posix groff-base | cmake/toolchain-mingw-w64-x86_64.cmake | ZIP"
)
field() { # field LINE N: the Nth field of a platform line, trimmed
  local value
  value=$(cut -d'|' -f"$2" <<<"$1")
  value=${value#"${value%%[![:space:]]*}"}
  echo "${value%"${value##*[![:space:]]}"}"
}
packages=(dpkg-dev)
for platform in "${platforms[@]}"; do
  read -r -a more <<<"$(field "$platform" 2)"
  packages+=("${more[@]}")
done
need_packages "${BUILD_PACKAGES[@]}" "${packages[@]}"

mkdir -p "$out"
rm -f "$out"/spectrum2iq[_-]*.deb "$out"/spectrum2iq-*.zip

# package BUILD-DIR GENERATOR: cpack in the build, its file moved to $out.
package() {
  local build=$1 generator=$2
  rm -rf "$build/_CPack_Packages"
  (cd "$build" && cpack -G "$generator" >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; return 1; }
  local made
  made=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$build/cpack.log")
  [ -f "$made" ] || { echo "cpack in $build made no package" >&2; return 1; }
  mv "$made" "$out/"
  echo "$out/$(basename "$made")"
}

# The builds install without building everything first: cpack would
# otherwise build every test program of a port that built only some.
configure() { # configure BUILD-DIR [CMAKE OPTION...]
  if [ -f "$1/CMakeCache.txt" ]; then
    cmake -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "$1" >/dev/null
  else
    cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=Release -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "${@:2}" >/dev/null
  fi
}

[ -f "$native/CMakeCache.txt" ] || configure "$native"
cmake --build "$native" -j"$jobs" --target spectrum2iq >/dev/null
package "$native" DEB

for platform in "${platforms[@]}"; do
  name=$(field "$platform" 1)
  build="$builds/build-$name"
  configure "$build" -DCMAKE_TOOLCHAIN_FILE="$(field "$platform" 3)"
  targets=(--target spectrum2iq)
  [ "$name" = windows ] && targets+=(manual_text)
  cmake --build "$build" -j"$jobs" "${targets[@]}" >/dev/null
  package "$build" "$(field "$platform" 4)"
done
