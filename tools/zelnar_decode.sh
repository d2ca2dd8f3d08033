#!/usr/bin/env bash
# Runs the command-line decoder, building it first when needed: configures build/linux (i686,
# with the Linux toolchain file) on the first run, builds the library and the program, then runs
# build/linux/zelnar_decode with the arguments given.
#
#   tools/zelnar_decode.sh tests/data/sample_320x240.m2v -o sample.y4m
#   tools/zelnar_decode.sh --help
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/linux"

need() {
  if ! command -v "$1" >/dev/null 2>&1; then
    echo "zelnar_decode.sh: '$1' is missing; on Debian: sudo apt-get install $2" >&2
    exit 1
  fi
}
need cmake cmake
need g++ g++-multilib

if [ ! -f "$build/CMakeCache.txt" ]; then
  generator=()
  if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
  tests=ON
  if [ ! -f /usr/src/googletest/CMakeLists.txt ]; then
    echo "zelnar_decode.sh: googletest is not installed: building without the tests" >&2
    tests=OFF
  fi
  echo "zelnar_decode.sh: configuring $build (once)" >&2
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-linux-i686.cmake" \
    -DZELNAR_TESTS=$tests >/dev/null
fi
jobs=$(nproc 2>/dev/null || echo 4)
if [ "$jobs" -gt 8 ]; then jobs=8; fi
cmake --build "$build" --target zelnar zelnar_decode -j "$jobs" >/dev/null || {
  echo "zelnar_decode.sh: the build failed; run: cmake --build $build --target zelnar_decode" >&2
  exit 1
}
exec "$build/zelnar_decode" "$@"
