#!/usr/bin/env bash
# Installs the Debian packages that building and testing Zoetra need, when
# any are missing: with apt-get when run as root, otherwise by telling the
# exact command to run.
#
# Usage: setup.sh [windows] [EXTRA-PACKAGE...]
#   windows  also the Windows stage's packages (see below)
set -euo pipefail

packages=(cmake make g++ gcc zlib1g-dev libgtest-dev libbenchmark-dev pkgconf
          dpkg-dev patch xz-utils ca-certificates gawk libpng16-16)

# --- Windows stage (scripts/test-windows.sh) --------------------------------
# mingw-w64 cross-compilers and zlib, GoogleTest's sources to build for each
# target, 64-bit Wine, and 32-bit Wine, which comes from Debian's i386
# architecture (see add_i386_if_needed).
windows_packages=(g++-mingw-w64-x86-64 g++-mingw-w64-i686 libz-mingw-w64-dev googletest
                  wine64 wine32:i386)

# Packages named "<name>:i386" need dpkg's i386 architecture; without it
# they are unknown to apt. Sets i386_step to the command that adds it.
i386_step=""
add_i386_if_needed() {
  local p
  for p in "$@"; do
    if [[ $p == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
      i386_step="dpkg --add-architecture i386"
      return
    fi
  done
}
# ---------------------------------------------------------------------------

for arg in "$@"; do
  if [ "$arg" = windows ]; then
    packages+=("${windows_packages[@]}")
  else
    packages+=("$arg")
  fi
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ "${#missing[@]}" -eq 0 ] && exit 0
add_i386_if_needed "${missing[@]}"

if [ "$(id -u)" -eq 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  if [ -n "$i386_step" ]; then $i386_step; fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "setup: missing Debian packages; install them with:" >&2
  if [ -n "$i386_step" ]; then
    echo "  sudo $i386_step && sudo apt-get update && sudo apt-get install --no-install-recommends ${missing[*]}" >&2
  else
    echo "  sudo apt-get install --no-install-recommends ${missing[*]}" >&2
  fi
  exit 1
fi
