#!/usr/bin/env bash
# The Windows host: zelnar_decode.exe (mingw) decodes test streams through zelnar.dll under wine,
# and its output must equal the Linux program's byte for byte: Y4M in 4:2:0 and 4:2:2, a packed
# format, decode order, the quick path and a forced processor level.
#
#   tools/compare_windows_decode.sh [LINUX_BUILD_DIR] [WINDOWS_BUILD_DIR]   (default build/linux build/win)
set -uo pipefail
cd "$(dirname "$0")/.."
linux=${1:-build/linux}
win=${2:-build/win}
export WINEDEBUG=${WINEDEBUG:--all}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# stream | options
cases=(
  "tests/data/sample_320x240.m2v|"
  "tests/data/mpeg2_422_interlaced_176x144.m2v|"
  "tests/data/mpeg2_all_tools_interlaced_176x144.m2v|-f I420 --decode-order"
  "tests/data/mpeg1_352x288.m1v|-f YUY2"
  "tests/data/mpeg2_interlaced_352x288.m2v|--quick -f I420"
  "tests/data/mpeg2_odd_174x142.m2v|--cpu mmx --single-thread"
)
status=0
n=0
for c in "${cases[@]}"; do
  stream=${c%%|*}
  options=${c#*|}
  n=$((n + 1))
  # shellcheck disable=SC2086
  if ! "$linux/zelnar_decode" -q $options -o "$work/linux.$n" "$stream"; then
    echo "FAILED: $linux/zelnar_decode $options $stream"; status=1; continue
  fi
  # shellcheck disable=SC2086
  if ! wine "$win/zelnar_decode.exe" -q $options -o "$work/win.$n" "$stream"; then
    echo "FAILED: wine $win/zelnar_decode.exe $options $stream"; status=1; continue
  fi
  if cmp -s "$work/linux.$n" "$work/win.$n" && [ -s "$work/linux.$n" ]; then
    echo "same output ($(stat -c %s "$work/linux.$n") bytes): $stream $options"
  else
    echo "FAILED: the outputs differ: $stream $options"; status=1
  fi
done
exit $status
