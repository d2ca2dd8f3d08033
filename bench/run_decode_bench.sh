#!/usr/bin/env bash
# Decode speed against ffmpeg on one thread and mpeg2dec, in one run, printed as pictures per second
# and as ratios, in three tables:
#   1. the decoder core on one slice thread (build/linux/slice_workers_bench: the decode alone,
#      without reading the file) against `ffmpeg -threads 1 -f null` and `mpeg2dec -o null`;
#   2. the whole library through its exports (the decode tool: open, push, get-frame of every
#      picture into an I420 frame, one slice thread) against `ffmpeg -threads 1 -f rawvideo` (decode
#      and write every picture) and `mpeg2dec -o null`; the tool's time is the wall clock of the
#      whole program (start-up and reading the file included);
#   3. the 1920x1080 interlaced stream with 1, 2, 4, 8 and all slice workers against ffmpeg with as
#      many threads.
#
#   bench/run_decode_bench.sh [--streams DIR] [--repeat N] [--runs N]
#
#   --streams DIR  where the benchmark streams are (made there by tools/make_fixtures.sh --bench
#                  when missing; default build/bench-streams; they are large and not committed)
#   --repeat N     decode each stream concatenated N times, to hide start-up (default 1: each
#                  stream is ten seconds long already)
#   --runs N       time each decoder N times and keep the fastest (default 3)
#
# ZELNAR_BENCH_CORE: the decoder-core program (default build/linux/slice_workers_bench; "none"
# leaves tables 1 and 3 out). ZELNAR_BENCH_DECODER: the command line of the library's decoder for
# table 2, "{}" standing for the stream (default 'build/linux/zelnar_decode -q --threads 1 -f I420
# -o /dev/null {}' when that program exists; 'build/linux/mpeg2_decode_bench {}' times the decoder core
# with the file read instead; "none" leaves table 2 out).
#
# The streams (commands in tools/make_fixtures.sh, section --bench):
#   bench_720x576p.m2v      720x576 progressive 4:2:0, 8 Mb/s, 250 pictures
#   bench_720x576i.m2v      720x576 interlaced 4:2:0, 8 Mb/s, field DCT and field prediction, 250 pictures
#   bench_720x576i_422.m2v  720x576 interlaced 4:2:2, 22 Mb/s, the same tools, 250 pictures
#   bench_1920x1080i.m2v    1920x1080 interlaced 4:2:0, 20 Mb/s, the same tools, 250 pictures
#   bench_352x288.m1v       352x288 MPEG-1, 1.15 Mb/s, 1000 pictures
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

streams=(bench_720x576p.m2v bench_720x576i.m2v bench_720x576i_422.m2v bench_1920x1080i.m2v bench_352x288.m1v)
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
ffmpeg_seconds() {  # stream, output ("null" or "rawvideo")
  local best="" t
  for _ in $(seq "$runs"); do
    t=$(ffmpeg -hide_banner -nostdin -benchmark -threads 1 -i "$1" -f "$2" -y /dev/null 2>&1 | sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p' | tail -1)
    if [ -z "$best" ] || [ "$(calc "$t < $best")" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

core=${ZELNAR_BENCH_CORE:-$root/build/linux/slice_workers_bench}
if [ "$core" = none ] || [ ! -x "$core" ]; then core=""; fi
tool=${ZELNAR_BENCH_DECODER:-}
if [ -z "$tool" ] && [ -x "$root/build/linux/zelnar_decode" ]; then
  tool="$root/build/linux/zelnar_decode -q --threads 1 -f I420 -o /dev/null {}"
fi
if [ "$tool" = none ]; then tool=""; fi

# Seconds the decoder core takes for a stream of $2 pictures with $3 slice workers (1 unless given).
core_seconds() {
  local fps
  fps=$("$core" "$1" --repeat 1 --runs "$runs" --workers "${3:-1}" --fps)
  calc "$2 / $fps"
}

tool_seconds() {
  local command=${tool//\{\}/$1}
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

pictures_of() {  # stream name, repeat
  local count_file="$streams_dir/$1.pictures"
  if [ ! -f "$count_file" ]; then
    ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$streams_dir/$1" | tr -d ',' >"$count_file"
  fi
  echo $(( $(cat "$count_file") * $2 ))
}
input_of() {  # stream name: the file to decode (the stream repeated when asked)
  if [ "$repeat" -gt 1 ]; then
    if [ ! -f "$work/$1" ]; then for _ in $(seq "$repeat"); do cat "$streams_dir/$1"; done >"$work/$1"; fi
    echo "$work/$1"
  else
    echo "$streams_dir/$1"
  fi
}

# One table: $1 the title, $2 ffmpeg's output format, $3 the library's timing function.
table() {
  echo
  echo "$1"
  printf '%-24s %8s %14s %14s %14s %12s %12s\n' stream pictures "ffmpeg -thr 1" mpeg2dec zelnar "vs ffmpeg" "vs mpeg2dec"
  local s input pictures t_ffmpeg t_mpeg2dec t_zelnar
  for s in "${streams[@]}"; do
    input=$(input_of "$s")
    pictures=$(pictures_of "$s" "$repeat")
    t_ffmpeg=$(ffmpeg_seconds "$input" "$2")
    t_mpeg2dec=$(best_of mpeg2dec -o null "$input")
    t_zelnar=$("$3" "$input" "$pictures")
    printf '%-24s %8d %10s fps %10s fps %10s fps %11sx %11sx' "$s" "$pictures" "$(fps "$pictures" "$t_ffmpeg")" \
      "$(fps "$pictures" "$t_mpeg2dec")" "$(fps "$pictures" "$t_zelnar")" "$(ratio "$t_ffmpeg" "$t_zelnar")" \
      "$(ratio "$t_mpeg2dec" "$t_zelnar")"
    # A figure of the tool counts only when every picture was decoded whole.
    if [ "$3" = tool_seconds ] && [ -x "$root/build/linux/zelnar_decode" ]; then
      local summary damaged shown
      summary=$("$root/build/linux/zelnar_decode" -o /dev/null "$input" 2>&1 | tr '\r' '\n' | grep 'pictures shown' | tail -1)
      damaged=$(sed -n 's/.*, \([0-9]*\) damaged).*/\1/p' <<<"$summary")
      shown=$(sed -n 's/^\([0-9]*\) pictures shown.*/\1/p' <<<"$summary")
      if [ "${damaged:-1}" != 0 ] || [ "${shown:-0}" != "$pictures" ]; then
        printf '  NOT VALID: %s of %s pictures shown, %s damaged' "${shown:-?}" "$pictures" "${damaged:-?}"
      fi
    fi
    printf '\n'
  done
}

if [ -z "$core" ] && [ -z "$tool" ]; then
  echo "neither build/linux/slice_workers_bench nor build/linux/zelnar_decode is built: build first" >&2
  exit 1
fi
if [ -n "$core" ]; then table "decoder core, one slice thread: $core" null core_seconds; fi
if [ -n "$tool" ]; then table "through the exports, decode and I420 hand-out: $tool" rawvideo tool_seconds; fi
echo "ratios: the reference's time over this library's (above 1: the library is faster)"

# Slice workers against ffmpeg's threads on the 1920x1080 interlaced stream.
if [ -n "$core" ]; then
  s=bench_1920x1080i.m2v
  input=$(input_of "$s")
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
    t_zelnar=$(core_seconds "$input" "$pictures" "$n")
    if [ -z "$base" ]; then base=$t_zelnar; fi
    printf '%-24s %8d %10s fps %10s fps %11sx %11sx\n' "" "$n" "$(fps "$pictures" "$t_ffmpeg")" \
      "$(fps "$pictures" "$t_zelnar")" "$(ratio "$t_ffmpeg" "$t_zelnar")" "$(ratio "$base" "$t_zelnar")"
  done
fi
