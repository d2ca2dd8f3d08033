#!/usr/bin/env bash
# The speed goals of the decoder, each measured against its reference in one run and printed as a
# ratio beside its target, then all of them again in one table:
#   1. slice workers on 1920x1080i and 720x576i: N workers (2, 4, 8, one per processor) against
#      `ffmpeg -threads N -thread_type slice`, both pinned to the same N cores with taskset (target
#      >= 1.0); 2 workers against 1 thread (>= 1.7); voluntary context switches per picture (< 10,
#      from /usr/bin/time). The library's side is build/linux/slice_workers_bench (the decoder core).
#   2. one core through the exports (build/linux/exports_decode_bench: open, push, get-frame of every
#      picture, free; the wall clock of the whole program, as for mpeg2dec): the "EXTP" hand-out,
#      which copies nothing, against `mpeg2dec -o null` (>= 1.1 on MPEG-2, >= 1.0 on MPEG-1 SIF); the
#      I420 hand-out into 32-byte pitches against `ffmpeg -threads 1 -f rawvideo` (>= 1.1).
#   3. the front end's start-code framing (build/linux/front_end_bench, best of the runs) against
#      the figure recorded below before the work on it (>= 4).
#   5. 1920x1080 YV12 to BGRA on one thread at the SSE2 level against a direct single-thread
#      swscale call (build/linux/convert_bench, built with the 32-bit swscale library; without it,
#      ffmpeg's swscale figure) (>= 0.8), and in bands on all processors (>= 2); R565 beside it.
#   6. build/linux/mpeg2_decode_bench on an MPEG-1 stream with zero stuffing between units decodes
#      every picture whole, and with a few bytes damaged gives the pictures and damage marks of a
#      decode through the exports (pass or fail).
# (Goal 4, the decode tool's pitches, is not a speed figure.)
#
#   bench/run_decode_bench.sh [--streams DIR] [--runs N] [--cpu N] [--goals LIST]
#
#   --streams DIR  where the benchmark streams are (made there by tools/make_fixtures.sh --bench
#                  when missing, the stuffing stream by this script; default build/bench-streams;
#                  they are large and not committed)
#   --runs N       time each program N times and keep the fastest (default 5; goal 5: the median
#                  of N rounds)
#   --cpu N        the core that the one-thread measurements are pinned to (default: the last one)
#   --goals LIST   only these goals, e.g. 2,5 (default 1,2,3,5,6)
#
# The streams (commands in tools/make_fixtures.sh, section --bench):
#   bench_720x576p.m2v      720x576 progressive 4:2:0, 8 Mb/s, 250 pictures
#   bench_720x576i.m2v      720x576 interlaced 4:2:0, 8 Mb/s, field DCT and field prediction, 250 pictures
#   bench_720x576i_422.m2v  720x576 interlaced 4:2:2, 22 Mb/s, the same tools, 250 pictures
#   bench_1920x1080i.m2v    1920x1080 interlaced 4:2:0, 20 Mb/s, the same tools, 250 pictures
#   bench_352x288.m1v       352x288 MPEG-1, 1.15 Mb/s, 1000 pictures
#   bench_stuffing_352x288.m1v  352x288 MPEG-1 at a constant 2 Mb/s: ffmpeg fills the rate with zero
#                           stuffing in front of start codes, 250 pictures (made here)
# Times are wall clock unless ffmpeg measures its own (rtime of -benchmark); the machine may be
# shared, so compare the ratios of one run, not absolute figures across machines.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bin=$root/build/linux

streams_dir="$root/build/bench-streams"
runs=5
cpu=$(($(nproc) - 1))
goals=1,2,3,5,6
while [ $# -gt 0 ]; do
  case "$1" in
    --streams) streams_dir=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --cpu) cpu=$2; shift 2 ;;
    --goals) goals=$2; shift 2 ;;
    *) echo "usage: $0 [--streams DIR] [--runs N] [--cpu N] [--goals LIST]" >&2; exit 2 ;;
  esac
done
wants() { case ",$goals," in *",$1,"*) return 0 ;; *) return 1 ;; esac; }

# Framing speed of the front end before the work on its start-code scan: the best of six runs of
# `front_end_bench bench_352x288.m1v 20` ("byte buffer framing"), pinned to one core of the 15-core
# machine of the project, on the main branch of 28 December 2026.
FRAMING_BEFORE_MBS=1045

for program in exports_decode_bench slice_workers_bench front_end_bench convert_bench mpeg2_decode_bench; do
  if [ ! -x "$bin/$program" ]; then echo "$bin/$program is missing: build first" >&2; exit 1; fi
done
streams=(bench_720x576p.m2v bench_720x576i.m2v bench_720x576i_422.m2v bench_1920x1080i.m2v bench_352x288.m1v)
for s in "${streams[@]}"; do
  if [ ! -f "$streams_dir/$s" ]; then
    echo "making the benchmark streams in $streams_dir (once)" >&2
    tools/make_fixtures.sh --bench "$streams_dir"
    break
  fi
done
stuffing=$streams_dir/bench_stuffing_352x288.m1v
if [ ! -f "$stuffing" ]; then
  echo "making $stuffing (once)" >&2
  ffmpeg -v error -nostdin -y -f lavfi -i "testsrc2=size=352x288:rate=25" -frames:v 250 -c:v mpeg1video \
    -threads 1 -bitexact -fflags +bitexact -b:v 2M -minrate 2M -maxrate 2M -bufsize 327k -g 15 -bf 2 \
    -f mpeg1video "$stuffing"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
summary=$work/summary

now() { date +%s.%N; }
calc() { awk "BEGIN { print ($1) }"; }
fps() { awk "BEGIN { printf \"%.1f\", $1 / $2 }"; }
ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }
# One goal row: goal, case, figure, comparison (">=" or "<"), target; kept for the section's lines
# (printed by rows_done after the section's table) and for the table at the end.
row() {
  local met
  met=$(awk "BEGIN { print (\"$4\" == \">=\" ? ($3 >= $5) : ($3 < $5)) ? \"met\" : \"MISSED\" }")
  printf '  %-54s %8s   target %s %-5s %s\n' "$2" "$3" "$4" "$5" "$met" >>"$work/rows"
  printf '%s|%s|%s|%s %s|%s\n' "$1" "$2" "$3" "$4" "$5" "$met" >>"$summary"
}
verdict() {  # goal, case, pass (0/1), detail
  local met=MISSED figure=FAIL
  if [ "$3" = 1 ]; then met=met figure=pass; fi
  printf '  %-54s %8s   %s (%s)\n' "$2" "$figure" "$met" "$4" >>"$work/rows"
  printf '%s|%s|%s|%s|%s\n' "$1" "$2" "$figure" "pass" "$met" >>"$summary"
}
rows_done() {
  if [ -f "$work/rows" ]; then cat "$work/rows"; rm -f "$work/rows"; fi
}

# Seconds of the fastest of $runs runs of a command (output thrown away).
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
# ffmpeg's own decode time (rtime of -benchmark), the fastest of $runs: cores, stream, the decoder's
# thread options (before the input), then the output options.
ffmpeg_seconds() {
  local cores=$1 input=$2 threads=$3 best="" t
  shift 3
  for _ in $(seq "$runs"); do
    # shellcheck disable=SC2086
    t=$(taskset -c "$cores" ffmpeg -hide_banner -nostdin -benchmark $threads -i "$input" "$@" 2>&1 >/dev/null </dev/null |
      sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p' | tail -1)
    if [ -z "$best" ] || [ "$(calc "$t < $best")" = 1 ]; then best=$t; fi
  done
  echo "$best"
}
pictures_of() {  # stream path
  local count_file="$1.pictures"
  if [ ! -f "$count_file" ]; then
    ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$1" | tr -d ',' >"$count_file"
  fi
  cat "$count_file"
}

echo "benchmark run of $(date -u +%Y-%m-%dT%H:%MZ) on $(nproc) processors; one-thread runs on core $cpu; best of $runs"

# ---- Goal 1 --------------------------------------------------------------------------------
if wants 1; then
  all=$(nproc)
  if [ "$all" -gt 32 ]; then all=32; fi
  counts="2 4 8"
  case " $counts " in *" $all "*) ;; *) counts="$counts $all" ;; esac
  for s in bench_1920x1080i.m2v bench_720x576i.m2v; do
    input=$streams_dir/$s
    pictures=$(pictures_of "$input")
    echo
    echo "goal 1: slice workers, $s ($pictures pictures), ffmpeg -threads N -thread_type slice on the same cores"
    printf '  %-8s %14s %14s %10s %14s\n' workers "ffmpeg" zelnar "vs ffmpeg" "switches/pic"
    one=$(taskset -c "$cpu" "$bin/slice_workers_bench" "$input" --repeat 1 --runs "$runs" --workers 1 --fps)
    for n in $counts; do
      cores=0-$((n - 1))
      t_ffmpeg=$(ffmpeg_seconds "$cores" "$input" "-threads $n -thread_type slice" -f null -)
      z_fps=$(taskset -c "$cores" "$bin/slice_workers_bench" "$input" --repeat 1 --runs "$runs" --workers "$n" --fps)
      /usr/bin/time -f %w -o "$work/switches" taskset -c "$cores" "$bin/slice_workers_bench" "$input" --repeat 1 \
        --runs 1 --workers "$n" --fps >/dev/null
      switches=$(awk -v p="$pictures" '{ printf "%.1f", $1 / p }' "$work/switches")
      vs=$(awk -v z="$z_fps" -v t="$t_ffmpeg" -v p="$pictures" 'BEGIN { printf "%.2f", z * t / p }')
      printf '  %-8s %10s fps %10s fps %9sx %14s\n' "$n" "$(fps "$pictures" "$t_ffmpeg")" "$z_fps" "$vs" "$switches"
      row 1 "$s $n workers vs ffmpeg" "$vs" ">=" 1.0
      row 1 "$s $n workers: switches per picture" "$switches" "<" 10
      if [ "$n" = 2 ]; then two=$z_fps; fi
    done
    row 1 "$s 2 workers vs 1 thread ($one fps)" "$(ratio "$two" "$one")" ">=" 1.7
    rows_done
  done
fi

# ---- Goal 2 --------------------------------------------------------------------------------
if wants 2; then
  echo
  echo "goal 2: one core through the exports (core $cpu): EXTP hand-out vs mpeg2dec -o null, I420 into 32-byte pitches vs ffmpeg -f rawvideo"
  printf '  %-24s %8s %12s %12s %8s %12s %12s %8s\n' stream pictures mpeg2dec "zelnar EXTP" ratio "ffmpeg raw" "zelnar I420" ratio
  for s in "${streams[@]}"; do
    input=$streams_dir/$s
    pictures=$(pictures_of "$input")
    t_mpeg2dec=$(best_of taskset -c "$cpu" mpeg2dec -o null "$input")
    t_extp=$(best_of taskset -c "$cpu" "$bin/exports_decode_bench" --out extp --runs 1 "$input")
    t_raw=$(ffmpeg_seconds "$cpu" "$input" "-threads 1" -f rawvideo -y /dev/null)
    t_i420=$(best_of taskset -c "$cpu" "$bin/exports_decode_bench" --out i420 --runs 1 "$input")
    printf '  %-24s %8d %8s fps %8s fps %7sx %8s fps %8s fps %7sx\n' "$s" "$pictures" "$(fps "$pictures" "$t_mpeg2dec")" \
      "$(fps "$pictures" "$t_extp")" "$(ratio "$t_mpeg2dec" "$t_extp")" "$(fps "$pictures" "$t_raw")" \
      "$(fps "$pictures" "$t_i420")" "$(ratio "$t_raw" "$t_i420")"
    target=1.1
    case "$s" in *.m1v) target=1.0 ;; esac
    row 2 "$s EXTP vs mpeg2dec" "$(ratio "$t_mpeg2dec" "$t_extp")" ">=" "$target"
    row 2 "$s I420 vs ffmpeg rawvideo" "$(ratio "$t_raw" "$t_i420")" ">=" 1.1
  done
  rows_done
fi

# ---- Goal 3 --------------------------------------------------------------------------------
if wants 3; then
  echo
  echo "goal 3: front end start-code framing (front_end_bench bench_352x288.m1v 20, core $cpu, best of $runs)"
  best=0
  for _ in $(seq "$runs"); do
    mbs=$(taskset -c "$cpu" "$bin/front_end_bench" "$streams_dir/bench_352x288.m1v" 20 | sed -n 's/^byte buffer framing: \([0-9.]*\) MB.*/\1/p')
    best=$(awk -v a="$best" -v b="$mbs" 'BEGIN { print (b > a) ? b : a }')
  done
  echo "  $best MB/s now, $FRAMING_BEFORE_MBS MB/s before"
  row 3 "framing vs before" "$(ratio "$best" "$FRAMING_BEFORE_MBS")" ">=" 4
  rows_done
fi

# ---- Goal 5 --------------------------------------------------------------------------------
if wants 5; then
  echo
  echo "goal 5: 1920x1080 YV12 full-path conversion at the SSE2 level against one-thread swscale"
  # $runs rounds, each timing swscale and the converter on one thread in one process (pinned) and
  # the converter in bands in the next; the ratios are the medians of the rounds' own ratios, so
  # that a change of the machine's load between rounds moves no ratio.
  how="a direct sws_scale call on core $cpu"
  for round in $(seq "$runs"); do
    taskset -c "$cpu" "$bin/convert_bench" -q -m 100 -r 3 -l sse2 -t calling -d BGRA,R565 >"$work/calling"
    "$bin/convert_bench" -q -m 100 -r 3 -l sse2 -t bands -d BGRA,R565 >"$work/bands"
    if ! grep -q ' swscale calling ' "$work/calling"; then
      # No direct timer in this build: ffmpeg's swscale, its time less its time without a conversion.
      how="ffmpeg -threads 1, its raw input and output taken out"
      "$bin/convert_bench" -l sse2 -t calling >"$work/default"
      awk '/: memcpy of the/ { d = $1; sub(/:$/, "", d) } /swscale alone/ { for (i = 1; i <= NF; ++i) if ($i == "frames/s" && $(i + 1) == "swscale") print "1920 1080 YV12", d, "frame swscale calling", 1000 / $(i - 1), 0 }' \
        "$work/default" >>"$work/calling"
    fi
    cat "$work/calling" "$work/bands" | awk -v r="$round" '{ print r, $0 }' >>"$work/convert"
  done
  echo "  swscale: $how; medians of $runs rounds"
  median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
  for d in BGRA R565; do
    # Per round: swscale, one thread, bands (ms).
    awk -v d="$d" '$5 == d { if ($7 == "swscale") s[$1] = $9; else if ($8 == "calling") c[$1] = $9; else b[$1] = $9 }
      END { for (r in s) if (r in c && r in b) print s[r], c[r], b[r] }' "$work/convert" >"$work/rounds"
    if [ ! -s "$work/rounds" ]; then
      echo "  $d: no swscale figure (neither the 32-bit swscale library nor ffmpeg)"
      continue
    fi
    sws=$(awk '{ print $1 }' "$work/rounds" | median)
    one=$(awk '{ print $2 }' "$work/rounds" | median)
    bands=$(awk '{ print $3 }' "$work/rounds" | median)
    printf '  %s: swscale %.3f ms, zelnar one thread %.3f ms, bands on %d processors %.3f ms\n' "$d" "$sws" "$one" "$(nproc)" "$bands"
    row 5 "$d one thread vs swscale" "$(awk '{ print $1 / $2 }' "$work/rounds" | median | awk '{ printf "%.2f", $1 }')" ">=" 0.8
    row 5 "$d bands vs one-thread swscale" "$(awk '{ print $1 / $3 }' "$work/rounds" | median | awk '{ printf "%.2f", $1 }')" ">=" 2
  done
  rows_done
fi

# ---- Goal 6 --------------------------------------------------------------------------------
if wants 6; then
  echo
  echo "goal 6: mpeg2_decode_bench on $(basename "$stuffing") (zero stuffing between units)"
  pictures=$(pictures_of "$stuffing")
  line=$("$bin/mpeg2_decode_bench" "$stuffing" 2>&1 | tail -1)
  shown=$(sed -n 's/^\([0-9]*\) pictures.*/\1/p' <<<"$line")
  damaged=$(sed -n 's/.*(\([0-9]*\) damaged).*/\1/p' <<<"$line")
  verdict 6 "stuffing stream decoded whole" "$([ "${shown:-0}" = "$pictures" ] && [ "${damaged:-1}" = 0 ] && echo 1 || echo 0)" \
    "${shown:-?} of $pictures pictures, ${damaged:-?} damaged"
  # The same stream with three bytes of slice data changed: the benchmark sees the pictures and
  # damage marks that the exports report.
  perl -e 'local $/; open(my $f, "<:raw", $ARGV[0]) or die; my $d = <$f>;
           substr($d, $_, 1) = "\x5A" for (300000, 900000, 1700000);
           open(my $g, ">:raw", $ARGV[1]) or die; print $g $d;' "$stuffing" "$work/damaged.m1v"
  line=$("$bin/mpeg2_decode_bench" "$work/damaged.m1v" 2>&1 | tail -1)
  bench=$(sed -n 's/^\([0-9]*\) pictures (\([0-9]*\) damaged).*/\1 \2/p' <<<"$line")
  line=$("$bin/exports_decode_bench" --out none --runs 1 "$work/damaged.m1v")
  exports=$(sed -n 's/^\([0-9]*\) pictures shown (\([0-9]*\) damaged).*/\1 \2/p' <<<"$line")
  verdict 6 "damaged stuffing stream as through the exports" "$([ -n "$bench" ] && [ "$bench" = "$exports" ] && echo 1 || echo 0)" \
    "pictures and damaged: benchmark ${bench:-?}, exports ${exports:-?}"
  rows_done
fi

echo
echo "goals: ratios are the reference's time over this library's (above 1: the library is faster)"
printf '  %-4s %-54s %8s  %-8s %s\n' goal case figure target ""
while IFS='|' read -r goal name figure target met; do
  printf '  %-4s %-54s %8s  %-8s %s\n' "$goal" "$name" "$figure" "$target" "$met"
done <"$summary"
