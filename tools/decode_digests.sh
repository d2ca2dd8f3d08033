#!/usr/bin/env bash
# Decodes every test stream (tests/data and, when present, ../shared/conformance) with the decode
# tool at each processor level, on one thread and on the library's workers, through the frame
# converter and the quick path, and prints one line per decode: stream, setting, MD5 of the output
# bytes and the tool's picture counts. Two runs of it tell whether a change moved any output byte.
#
#   tools/decode_digests.sh [BUILD_DIR] > after.txt        (BUILD_DIR: build/linux)
#   tools/decode_digests.sh --compare before.txt [BUILD_DIR]
#   ZELNAR_DIGEST_3DNOW=1 adds the 3DNow! level under qemu-i386 -cpu phenom (slower).
set -euo pipefail
cd "$(dirname "$0")/.."
compare=""
if [ "${1:-}" = "--compare" ]; then compare=$2; shift 2; fi
build=${1:-build/linux}
tool="$build/zelnar_decode"
[ -x "$tool" ] || { echo "no decode tool at $tool" >&2; exit 2; }

streams=(tests/data/*.m1v tests/data/*.m2v)
if [ -d ../shared/conformance ]; then streams+=(../shared/conformance/*.m2v); fi

settings=(
  "plain-mmx|--cpu mmx --threads 1"
  "mmxext|--cpu mmx,mmxext,sse,cmov --threads 1"
  "sse2|--cpu mmx,mmxext,sse,sse2,cmov --threads 1"
  "sse2-workers|--cpu mmx,mmxext,sse,sse2,cmov --threads auto"
  "sse2-yuy2|--cpu mmx,mmxext,sse,sse2,cmov --threads auto -f YUY2"
  "sse2-bgr4|--cpu mmx,mmxext,sse,sse2,cmov --threads auto -f BGR4"
  "quick-i420|--cpu mmx,mmxext,sse,sse2,cmov --threads 1 --quick -f I420"
  "quick-yuy2|--cpu mmx,mmxext,sse,sse2,cmov --threads 1 --quick -f YUY2"
  "decode-order|--cpu mmx,mmxext,sse,sse2,cmov --threads auto --decode-order"
)
runner=()
if [ "${ZELNAR_DIGEST_3DNOW:-0}" = 1 ]; then
  settings+=("3dnow|--cpu mmx,mmxext,3dnow,3dnowext,cmov --threads 1")
fi

one() {  # stream, name, arguments
  local stream=$1 name=$2 args=$3 prefix=()
  if [ "$name" = 3dnow ]; then prefix=(qemu-i386 -cpu phenom); fi
  local sum counts err
  err=$(mktemp)
  # shellcheck disable=SC2086
  sum=$("${prefix[@]}" "$tool" $args -o - "$stream" 2>"$err" | md5sum | cut -d' ' -f1)
  # The tool's summary line (a failure's message may follow it), without the progress reports that
  # a decode of more than a second writes before it on the same line, ended by carriage returns.
  counts=$(tr '\r' '\n' <"$err" | grep -a 'pictures shown' | tail -n 1 | sed -e 's/ in [0-9.]* s.*//')
  rm -f "$err"
  printf '%s %s %s %s\n' "$(basename "$stream")" "$name" "$sum" "$counts"
}
export -f one
export tool

list() {
  for s in "${streams[@]}"; do
    for e in "${settings[@]}"; do printf '%s\t%s\t%s\n' "$s" "${e%%|*}" "${e#*|}"; done
  done
}
out=$(list | xargs -P "$(nproc)" -d '\n' -n 1 bash -c 'IFS=$'"'"'\t'"'"' read -r s n a <<<"$0"; one "$s" "$n" "$a"' | sort)
if [ -n "$compare" ]; then
  if diff <(tr -d '\r' <"$compare" | sort) <(printf '%s\n' "$out"); then echo "every decode unchanged"; else exit 1; fi
else
  printf '%s\n' "$out"
fi
