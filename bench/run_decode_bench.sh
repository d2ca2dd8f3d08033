#!/usr/bin/env bash
# Decode speed on large interlaced streams and an MPEG-1 stream: ffmpeg on one thread, mpeg2dec and
# this library's decoder core on one thread (build/linux/slice_workers_bench), in one run, printed
# as pictures per second and as ratios; then the 1920x1080 stream with 1, 2, 4, 8 and all slice
# workers against ffmpeg with as many threads.
#
#   bench/run_decode_bench.sh [--streams DIR] [--repeat N] [--runs N]
#
#   --streams DIR  where the benchmark streams are (made there by tools/make_fixtures.sh --bench
#                  when missing; default build/bench-streams; they are large and not committed)
#   --repeat N     decode each stream concatenated N times, to hide start-up (default 1: each
#                  stream is ten seconds long already)
#   --runs N       time each decoder N times and keep the fastest (default 3)
#
# ZELNAR_BENCH_CORE: the decoder-core benchmark program (default build/linux/slice_workers_bench;
# it times the decode alone, without reading the file). ZELNAR_BENCH_DECODER: instead, a command
# line for this library's decoder, "{}" standing for the stream, for example
# 'build/linux/mpeg2_decode_bench {}' (the decoder core with the file read, one thread) or
# 'build/linux/zelnar_decode -q -o /dev/null {}' (the whole library through its exports, with the
# frame converter), timed from outside; the worker table then is left out. Without either only the references are timed.
#
# The streams (commands in tools/make_fixtures.sh, section --bench):
#   bench_720x576i.m2v    720x576 interlaced 4:2:0, 8 Mb/s, field DCT and field prediction, 250 pictures
#   bench_1920x1080i.m2v  1920x1080 interlaced 4:2:0, 20 Mb/s, the same tools, 250 pictures
#   bench_352x288.m1v     352x288 MPEG-1, 1.15 Mb/s, 250 pictures
# Times are wall clock; compare the ratios of one run, not absolute figures across machines.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

streams_dir="$root/build/bench-streams"
repeat=1
runs=3
while [ $# -gt 0 ]; do
  case "$1" in
    --streams) streams_dir=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: $0 [--streams DIR] [--repeat N] [--runs N]" >&2; exit 2 ;;
  esac
done

streams=(bench_720x576i.m2v bench_1920x1080i.m2v bench_352x288.m1v)
for s in "${streams[@]}"; do
  if [ ! -f "$streams_dir/$s" ]; then
    echo "making the benchmark streams in $streams_dir (once)" >&2
    tools/make_fixtures.sh --bench "$streams_dir"
    break
  fi
done

now() { date +%s.%N; }
calc() { awk "BEGIN { print ($1) }"; }

# Seconds of the fastest of $runs runs of a command.
best_of() {
  local best="" start end t
  for _ in $(seq "$runs"); do
    start=$(now)
    "$@" >/dev/null 2>&1
    end=$(now)
    t=$(calc "$end - $start")
    if [ -z "$best" ] || [ "$(calc "$t < $best")" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

# ffmpeg measures its own decode time: rtime= of -benchmark.
ffmpeg_seconds() {
  local best="" t
  for _ in $(seq "$runs"); do
    t=$(ffmpeg -hide_banner -nostdin -benchmark -threads 1 -i "$1" -f null - 2>&1 | sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p' | tail -1)
    if [ -z "$best" ] || [ "$(calc "$t < $best")" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

core=${ZELNAR_BENCH_CORE:-$root/build/linux/slice_workers_bench}
library=""
if [ -n "${ZELNAR_BENCH_DECODER:-}" ]; then
  library=command
elif [ -x "$core" ]; then
  library=core
fi

# Seconds this library takes for a stream of $2 pictures with $3 slice workers (1 unless given).
zelnar_seconds() {
  if [ "$library" = core ]; then
    local fps
    fps=$("$core" "$1" --repeat 1 --runs "$runs" --workers "${3:-1}" --fps)
    calc "$2 / $fps"
    return
  fi
  local command=${ZELNAR_BENCH_DECODER//\{\}/$1}
  # shellcheck disable=SC2086
  best_of $command
}

# ffmpeg's decode time with N threads.
ffmpeg_threads_seconds() {
  local best="" t
  for _ in $(seq "$runs"); do
    t=$(ffmpeg -hide_banner -nostdin -benchmark -threads "$2" -i "$1" -f null - 2>&1 | sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p' | tail -1)
    if [ -z "$best" ] || [ "$(calc "$t < $best")" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

fps() { awk "BEGIN { printf \"%.1f\", $1 / $2 }"; }
ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-24s %8s %14s %14s' stream pictures "ffmpeg -thr 1" mpeg2dec
if [ -n "$library" ]; then printf ' %14s %12s %12s' zelnar "vs ffmpeg" "vs mpeg2dec"; fi
printf '\n'
pictures_of() {  # stream name, repeat
  local count_file="$streams_dir/$1.pictures"
  if [ ! -f "$count_file" ]; then
    ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$streams_dir/$1" | tr -d ',' >"$count_file"
  fi
  echo $(( $(cat "$count_file") * $2 ))
}
for s in "${streams[@]}"; do
  input="$streams_dir/$s"
  if [ "$repeat" -gt 1 ]; then
    input="$work/$s"
    for _ in $(seq "$repeat"); do cat "$streams_dir/$s"; done >"$input"
  fi
  pictures=$(pictures_of "$s" "$repeat")
  t_ffmpeg=$(ffmpeg_seconds "$input")
  t_mpeg2dec=$(best_of mpeg2dec -o null "$input")
  printf '%-24s %8d %10s fps %10s fps' "$s" "$pictures" "$(fps "$pictures" "$t_ffmpeg")" "$(fps "$pictures" "$t_mpeg2dec")"
  if [ -n "$library" ]; then
    t_zelnar=$(zelnar_seconds "$input" "$pictures")
    printf ' %10s fps %11sx %11sx' "$(fps "$pictures" "$t_zelnar")" "$(ratio "$t_ffmpeg" "$t_zelnar")" \
      "$(ratio "$t_mpeg2dec" "$t_zelnar")"
  fi
  printf '\n'
done
if [ -n "$library" ]; then
  echo "ratios: the reference's time over this library's (above 1: the library is faster)"
fi

# Slice workers against ffmpeg's threads on the 1920x1080 interlaced stream.
if [ "$library" = core ]; then
  s=bench_1920x1080i.m2v
  input="$streams_dir/$s"
  if [ "$repeat" -gt 1 ]; then input="$work/$s"; fi
  pictures=$(pictures_of "$s" "$repeat")
  all=$(nproc)
  if [ "$all" -gt 32 ]; then all=32; fi
  counts="1 2 4 8"
  case " $counts " in *" $all "*) ;; *) counts="$counts $all" ;; esac
  echo
  printf '%-24s %8s %14s %14s %12s %12s\n' "$s" threads "ffmpeg -thr N" "zelnar N" "vs ffmpeg" "vs 1 worker"
  base=""
  for n in $counts; do
    t_ffmpeg=$(ffmpeg_threads_seconds "$input" "$n")
    t_zelnar=$(zelnar_seconds "$input" "$pictures" "$n")
    if [ -z "$base" ]; then base=$t_zelnar; fi
    printf '%-24s %8d %10s fps %10s fps %11sx %11sx\n' "" "$n" "$(fps "$pictures" "$t_ffmpeg")" \
      "$(fps "$pictures" "$t_zelnar")" "$(ratio "$t_ffmpeg" "$t_zelnar")" "$(ratio "$base" "$t_zelnar")"
  done
fi
