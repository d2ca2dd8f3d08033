#!/usr/bin/env bash
# Runs the command-line decoder, building it first when needed. On the first run it installs what
# the build needs (tools/install_packages.sh build, on Debian), checks that g++ builds 32-bit
# programs, configures build/linux (i686, with the Linux toolchain file), then builds the library
# and the program, and runs build/linux/zelnar_decode with the arguments given.
#
#   tools/zelnar_decode.sh tests/data/sample_320x240.m2v -o sample.y4m
#   tools/zelnar_decode.sh --help
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/linux"
me=zelnar_decode.sh

# g++ -m32 compiles and links a program (g++ alone may be the 64-bit compiler without the 32-bit
# libraries: then the link fails with "cannot find -lgcc").
builds_32_bit() {
  local dir status
  dir=$(mktemp -d)
  printf 'int main() { return 0; }\n' >"$dir/probe.cpp"
  if g++ -m32 "$dir/probe.cpp" -o "$dir/probe" >"$dir/log" 2>&1; then status=0; else status=1; fi
  if [ $status -ne 0 ]; then sed -e "s/^/$me:   /" "$dir/log" | head -n 3 >&2; fi
  rm -rf "$dir"
  return $status
}

if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  if command -v dpkg >/dev/null 2>&1; then
    "$root/tools/install_packages.sh" build || exit 1
  fi
  for tool in cmake g++; do
    if ! command -v $tool >/dev/null 2>&1; then
      echo "$me: '$tool' is missing (on Debian: tools/install_packages.sh build)" >&2
      exit 1
    fi
  done
  if ! builds_32_bit; then
    echo "$me: g++ cannot build 32-bit programs (g++ -m32); on Debian: apt-get install g++-multilib" >&2
    exit 1
  fi
  generator=()
  if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
  tests=ON
  if [ ! -f /usr/src/googletest/CMakeLists.txt ]; then
    echo "$me: googletest is not installed: building without the tests" >&2
    tests=OFF
  fi
  echo "$me: configuring $build (once)" >&2
  mkdir -p "$build"
  rm -f "$build/CMakeCache.txt"  # a configuration that failed before starts afresh
  if ! cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-linux-i686.cmake" \
    -DZELNAR_TESTS=$tests >"$build/configure.log" 2>&1; then
    echo "$me: configuring failed; see $build/configure.log" >&2
    exit 1
  fi
fi
jobs=$(nproc 2>/dev/null || echo 4)
if [ "$jobs" -gt 8 ]; then jobs=8; fi
cmake --build "$build" --target zelnar zelnar_decode -j "$jobs" >/dev/null || {
  echo "$me: the build failed; run: cmake --build $build --target zelnar_decode" >&2
  exit 1
}
exec "$build/zelnar_decode" "$@"
