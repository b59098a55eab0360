#!/usr/bin/env bash
# Makes the files an observer downloads, with cpack from a build for each
# platform: Debian packages for amd64 (the native build), arm64, armhf and
# riscv64, and a .zip for Windows x86-64 (spectrum2iq.exe, the README, the
# changelog, the license and the manual as text). They land in
# build-packages/, with SHA256SUMS, the SHA-256 of each, which it prints.
#   scripts/make-packages.sh [--native DIR] [--builds DIR] [--only "NAME..."]
# --native: the native Release build (default: build, configured and built
# here if missing). --builds: a folder holding build-aarch64, build-armhf,
# build-riscv64 and build-windows (as scripts/cross-test.sh leaves them in
# build-cross/); missing ones are configured and built there (only the
# converter). Default: build-packages/. --only: these platforms alone, of
# amd64 aarch64 armhf riscv64 windows.
# The files are the same bytes from every build of the same source: their
# times are SOURCE_DATE_EPOCH, by default the last commit's time (without
# git, the newest CHANGELOG.md section's date).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need-packages.sh

native=build
builds=build-packages
only="amd64 aarch64 armhf riscv64 windows"
while [ $# -gt 0 ]; do
  case $1 in
    --native) native=$2; shift 2 ;;
    --builds) builds=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    *) echo "usage: scripts/make-packages.sh [--native DIR] [--builds DIR] [--only \"NAME...\"]" >&2; exit 2 ;;
  esac
done
wanted() { [[ " $only " == *" $1 "* ]]; }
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
packages=(dpkg-dev zip unzip)
for platform in "${platforms[@]}"; do
  read -r -a more <<<"$(field "$platform" 2)"
  packages+=("${more[@]}")
done
need_packages "${BUILD_PACKAGES[@]}" "${packages[@]}"

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  else
    SOURCE_DATE_EPOCH=$(date -u -d "$(sed -n 's/^## [^ ]* (\([0-9-]*\))$/\1/p' CHANGELOG.md | head -n 1)" +%s)
  fi
fi
export SOURCE_DATE_EPOCH
# Folders and files as Debian has them, whatever the caller's umask.
umask 022

mkdir -p "$out"
rm -f "$out"/spectrum2iq[_-]*.deb "$out"/spectrum2iq-*.zip "$out"/SHA256SUMS

# package BUILD-DIR GENERATOR: cpack in the build, its file moved to $out.
package() {
  local build=$1 generator=$2
  rm -rf "$build/_CPack_Packages"
  (cd "$build" && cpack -G "$generator" >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; return 1; }
  local made
  made=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$build/cpack.log")
  [ -f "$made" ] || { echo "cpack in $build made no package" >&2; return 1; }
  mv "$made" "$out/"
  if [ "$generator" = ZIP ]; then in_name_order "$out/$(basename "$made")"; fi
  echo "$out/$(basename "$made")"
}

# cpack lays a .zip's members out in the order its folder lists them, which
# differs between file systems, and adds Unix extra fields (owner, times):
# made again in name order, with the files' times and modes alone (zip -X;
# the times are SOURCE_DATE_EPOCH, which a .zip holds in local time:
# TZ=UTC).
in_name_order() {
  local zip stage
  zip=$(realpath "$1")
  stage=$(mktemp -d)
  unzip -q "$zip" -d "$stage"
  find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  rm "$zip"
  (cd "$stage" && find . -type f | LC_ALL=C sort | sed 's|^\./||' | TZ=UTC zip -q -X -D -9 -@ "$zip")
  rm -rf "$stage"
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

# The converter and the packages' own files (manual pages, changelog,
# copyright; the Windows manual as text).
targets=(--target spectrum2iq package_files)
if wanted amd64; then
  [ -f "$native/CMakeCache.txt" ] || configure "$native"
  cmake --build "$native" -j"$jobs" "${targets[@]}" >/dev/null
  package "$native" DEB
fi

for platform in "${platforms[@]}"; do
  name=$(field "$platform" 1)
  wanted "$name" || continue
  build="$builds/build-$name"
  configure "$build" -DCMAKE_TOOLCHAIN_FILE="$(field "$platform" 3)"
  cmake --build "$build" -j"$jobs" "${targets[@]}" >/dev/null
  package "$build" "$(field "$platform" 4)"
done

# How an observer checks a download: sha256sum -c SHA256SUMS beside it.
(
  cd "$out"
  shopt -s nullglob
  files=(spectrum2iq[_-]*.deb spectrum2iq-*.zip)
  sha256sum -- "${files[@]}" >SHA256SUMS
)
echo "SHA-256:"
cat "$out/SHA256SUMS"
