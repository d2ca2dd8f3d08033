#!/usr/bin/env bash
# Runs a libFuzzer target of fuzz/ on the clang build with AddressSanitizer and
# UndefinedBehaviorSanitizer (build/fuzz, configured and built here when needed).
#
#   tools/fuzz.sh TARGET SECONDS [LIBFUZZER_OPTION...]
#
# TARGET is video_push_fuzzer or subpic_fuzzer (or "all" with SECONDS 0). The run starts from the
# seed corpus (build/fuzz/seeds/TARGET, made on the first run) and the corpus of earlier runs
# (build/fuzz/corpus/TARGET), which it grows; an input that faults is written to
# build/fuzz/artifacts/TARGET/ and the script exits non-zero. SECONDS 0 replays the seeds and the
# corpus once, without fuzzing. Options after SECONDS go to libFuzzer (for example -jobs=4).
#
# The video seeds are small versions of the tests/data streams: each stream's own command from
# tests/data/README.md, run again for a picture of at most 1024 pixels (each side keeping its
# parity, 176 x 144 becoming 28 x 24) and at most 6 pictures, and, for the streams at least 320
# wide, for 720 x 32 pictures and 3 of them (NAME_w720; build/fuzz/seed-streams). Streams whose
# command cannot make such a version (mpeg2enc's DVD format) are left out; the tests/data streams
# that are small already are taken as they are. make_fuzz_seeds adds splices of two of them. The
# seed streams and the seeds are made again whenever this script, tests/data/README.md or
# make_fuzz_seeds is newer than they are.
#
# The targets run on two processors (ZELNAR_FUZZ_CPUS, a taskset list; the first two that this
# process may run on when unset): the library starts as many slice and converter workers as the
# processors it may run on, so the inputs that open a stream with workers start two, and the
# converter splits wide pictures into bands. On one processor the workers are never started.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
target=${1:?usage: tools/fuzz.sh TARGET SECONDS [LIBFUZZER_OPTION...]}
seconds=${2:?usage: tools/fuzz.sh TARGET SECONDS [LIBFUZZER_OPTION...]}
shift 2
build=build/fuzz
targets=(video_push_fuzzer subpic_fuzzer)
case "$target" in
  all) [ "$seconds" = 0 ] || { echo "fuzz.sh: \"all\" only replays (SECONDS 0)" >&2; exit 2; } ;;
  video_push_fuzzer | subpic_fuzzer) targets=("$target") ;;
  *) echo "fuzz.sh: no target $target (video_push_fuzzer, subpic_fuzzer)" >&2; exit 2 ;;
esac

# The configuration and build print nothing unless they fail, and then everything they printed.
quiet() {
  local out
  if ! out=$("$@" 2>&1); then
    printf '%s\n' "$out" >&2
    echo "fuzz.sh: failed: $*" >&2
    exit 1
  fi
}
if [ ! -f "$build/build.ninja" ]; then
  quiet cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-linux-i686-clang.cmake" \
    -DZELNAR_SANITIZE=ON -DZELNAR_FUZZ=ON -DZELNAR_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
quiet ninja -C "$build" -j "${ZELNAR_JOBS:-4}" video_push_fuzzer subpic_fuzzer make_fuzz_seeds

# A small version of each tests/data stream, and a wide one of the wide streams, made by its own
# command.
make_seed_streams() {
  local out=$1 cmd original size w h s nw nh frames name
  rm -rf "$out"
  mkdir -p "$out"
  awk '/^```$/ { inside = !inside; next } inside' tests/data/README.md | while IFS= read -r cmd; do
    original=$cmd
    if [[ $cmd =~ size=([0-9]+)x([0-9]+) ]]; then
      w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} s=1
      while [ $(((w / s) * (h / s))) -gt 1024 ]; do s=$((s + 1)); done
      nw=$((w / s)) nh=$((h / s))
      # Each side keeps its parity.
      if [ $((w % 2)) = 0 ] && [ $((nw % 2)) = 1 ]; then nw=$((nw - 1)); fi
      if [ $((h % 2)) = 0 ] && [ $((nh % 2)) = 1 ]; then nh=$((nh - 1)); fi
      cmd=${cmd/size=${w}x${h}/size=${nw}x${nh}}
    fi
    if [[ $cmd =~ -frames:v\ ([0-9]+) ]]; then
      frames=${BASH_REMATCH[1]}
      [ "$frames" -le 6 ] || cmd=${cmd/-frames:v $frames/-frames:v 6}
    fi
    cmd=${cmd//tests\/data\//$out\/}
    cmd=${cmd//tools\//$root\/tools\/}
    (cd "$out" && bash -c "$cmd" >/dev/null 2>&1) || true
    # The wide version: the stream's own command for 3 pictures of 720 x 32, written as NAME_w720.
    if [[ $original =~ size=([0-9]+)x([0-9]+) ]] && [ "${BASH_REMATCH[1]}" -ge 320 ] &&
       [[ $original =~ ([A-Za-z0-9_]+)\.(m[12]v)$ ]] && [[ $original != *tools/* ]]; then
      name=${BASH_REMATCH[1]}.${BASH_REMATCH[2]}
      cmd=${original/size=${w}x${h}/size=720x32}
      [[ ! $cmd =~ -frames:v\ ([0-9]+) ]] || cmd=${cmd/-frames:v ${BASH_REMATCH[1]}/-frames:v 3}
      cmd="${cmd% "$name"} ${name%.*}_w720.${name##*.}"
      cmd=${cmd//tests\/data\//$out\/}
      (cd "$out" && bash -c "$cmd" >/dev/null 2>&1) || true
    fi
  done
  find "$out" -type f -empty -delete
}

streams=$build/seed-streams
if [ ! -d "$streams" ] || [ tools/fuzz.sh -nt "$streams" ] || [ tests/data/README.md -nt "$streams" ]; then
  make_seed_streams "$streams"
fi
if [ ! -d "$build/seeds" ] || [ "$build/make_fuzz_seeds" -nt "$build/seeds" ] || [ "$streams" -nt "$build/seeds" ]; then
  rm -rf "$build/seeds"
  "$build/make_fuzz_seeds" "$build/seeds" "$streams"/* tests/data/*.m1v tests/data/*.m2v
fi

# Two processors for the workers, from the ones this process may run on.
cpus=${ZELNAR_FUZZ_CPUS:-}
if [ -z "$cpus" ]; then
  cpus=$(awk '/^Cpus_allowed_list:/ {
    n = split($2, ranges, ","); k = 0
    for (i = 1; i <= n && k < 2; ++i) {
      m = split(ranges[i], ends, "-"); last = m > 1 ? ends[2] : ends[1]
      for (c = ends[1] + 0; c <= last + 0 && k < 2; ++c) { printf "%s%d", k ? "," : "", c; ++k }
    }
    print ""
  }' /proc/self/status)
fi

# Leaks count as faults; an allocation the allocator cannot serve returns null, as the library
# expects of its allocator, instead of ending the run. A smaller quarantine of freed blocks (32 MB,
# still many streams' worth) and shorter allocation stacks make the video target about a third
# faster.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1:quarantine_size_mb=32:malloc_context_size=5}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
# libFuzzer's own lines go to build/fuzz/logs/TARGET.log; the summary is printed, and the end of
# the log when the run fails.
mkdir -p "$build/logs"
status=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  artifacts="$build/artifacts/$t"
  logfile="$build/logs/$t.log"
  mkdir -p "$corpus" "$artifacts"
  if [ "$seconds" = 0 ]; then
    options=(-runs=0)
  else
    options=(-max_total_time="$seconds" -max_len=16384)
  fi
  if taskset -c "$cpus" "$build/$t" "${options[@]}" -timeout=30 -print_final_stats=1 -artifact_prefix="$artifacts/" "$@" \
       "$corpus" "$build/seeds/$t" >"$logfile" 2>&1; then
    echo "$t: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$logfile" | tail -n 1)"
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' "$logfile" | sed "s/^/$t: /"
  else
    status=1
    echo "$t: FAILED (the whole log: $logfile)"
    tail -n 80 "$logfile"
  fi
done
exit $status
