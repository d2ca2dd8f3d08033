#!/usr/bin/env bash
# Installs the Debian packages that one of the project's commands needs, only those that are
# missing (by dpkg's status), as root or through sudo. The decode command (tools/zelnar_decode.sh) asks for
# the build set, the test command (tools/test_all.sh) for the test set.
#
#   tools/install_packages.sh build        cmake, ninja and the 32-bit g++ (g++-multilib)
#   tools/install_packages.sh test         the build set and everything the test runners use
#   tools/install_packages.sh --list SET   prints the set, one package a line
#
# Exit status 0 when every package of the set is installed afterwards, 1 otherwise (with one line
# on standard error that says what is missing and how to install it).
set -euo pipefail
me=install_packages.sh

build_set=(cmake ninja-build g++-multilib)
# The Windows build and its runs under wine (32-bit wine needs the i386 architecture), the outside
# decoders and encoders of the reference tests, the sub-picture tools, the emulators and valgrind
# runners, GoogleTest, clang with its sanitizer and fuzzer run-times for the clang build, the
# formatter that CI checks the tree with, and the 32-bit libmpeg2, libavcodec and libswscale that
# the benchmarks time as same-ABI peers (bench/peers/, convert_bench).
test_set=("${build_set[@]}" googletest g++-mingw-w64-i686 wine wine32:i386 ffmpeg mpeg2dec mjpegtools dvdauthor
          qemu-user valgrind libc6-dbg:i386 clang-14 libclang-rt-14-dev lld-14 clang-format-14
          libmpeg2-4-dev:i386 libavcodec-dev:i386 libswscale-dev:i386)

usage() {
  echo "usage: $me build|test   or   $me --list build|test" >&2
  exit 2
}

list=0
if [ "${1:-}" = --list ]; then list=1; shift; fi
case "${1:-}" in
  build) wanted=("${build_set[@]}") ;;
  test) wanted=("${test_set[@]}") ;;
  *) usage ;;
esac
if [ $list = 1 ]; then printf '%s\n' "${wanted[@]}"; exit 0; fi

if ! command -v dpkg >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
  echo "$me: no dpkg and apt-get here (not Debian): install the equivalents of ${wanted[*]} yourself" >&2
  exit 1
fi

# Installed, not only known to dpkg (a removed package can leave its configuration files behind).
installed() { [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]; }

need=()
for p in "${wanted[@]}"; do
  installed "$p" || need+=("$p")
done
[ ${#need[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" != 0 ]; then
  if command -v sudo >/dev/null 2>&1 && { sudo -n true 2>/dev/null || [ -t 0 ]; }; then
    as_root=(sudo)
  else
    echo "$me: missing ${need[*]}; run this as root, or with sudo available, or install them: apt-get install ${need[*]}" >&2
    exit 1
  fi
fi

echo "$me: installing ${need[*]}" >&2
for p in "${need[@]}"; do
  if [ "${p%:i386}" != "$p" ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${as_root[@]}" dpkg --add-architecture i386
    break
  fi
done
"${as_root[@]}" apt-get update -q >&2
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "${need[@]}" >&2

missing=()
for p in "${need[@]}"; do
  installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
  echo "$me: still missing after apt-get install: ${missing[*]}" >&2
  exit 1
fi
