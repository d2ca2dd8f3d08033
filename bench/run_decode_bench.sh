#!/usr/bin/env bash
# The speed goals of the decoder, each measured against its reference in one run and printed as a
# ratio beside its target, then all of them again in one table:
#   1. slice workers on 1920x1080i and 720x576i: N workers (2, 4, 8 and all the cores of --cpu, as
#      many as there are) against `ffmpeg -threads N -thread_type slice`, both pinned to the same N
#      cores of --cpu (target >= 1.0); 2 workers against 1 thread (>= 1.7); voluntary context
#      switches per picture (< 10, from /usr/bin/time). The library's side is
#      build/linux/slice_workers_bench (the decoder core); the 32-bit libavcodec with N slice
#      threads (bench/peers/libavcodec_decode_bench) is printed beside ffmpeg.
#   2. one core through the exports (build/linux/exports_decode_bench: open, push, get-frame of every
#      picture, free; the stream read first, the decode alone timed): the "EXTP" hand-out, which
#      copies nothing, against the same-ABI peers, the 32-bit libmpeg2 and libavcodec on one thread
#      (bench/peers/: the stream read first, the decode alone timed; >= 1.1 on every stream), and
#      against `mpeg2dec -o null` (the wall clock of the whole program; >= 1.1 on MPEG-2, >= 1.0
#      on MPEG-1 SIF); the I420 hand-out into 32-byte pitches against `ffmpeg -threads 1 -f
#      rawvideo` (>= 1.1). The library and its peers run in turn, round after round.
#   3. the front end's start-code framing (build/linux/front_end_bench, the search form the
#      library uses, best of the runs) against the figure recorded below before the work on it (>= 4).
#   5. 1920x1080 YV12 to BGRA on one thread at the SSE2 level against a direct single-thread
#      swscale call (build/linux/convert_bench, built with the 32-bit swscale library; without it,
#      ffmpeg's swscale figure) (>= 0.8), and in bands on the cores of --cpu (>= 2); R565 beside it.
#   6. build/linux/mpeg2_decode_bench on an MPEG-1 stream with zero stuffing between units decodes
#      every picture whole, and with a few bytes damaged gives the pictures and damage marks of a
#      decode through the exports (pass or fail).
# (Goal 4, the decode tool's pitches, is not a speed figure.)
#
#   bench/run_decode_bench.sh [--streams DIR] [--conformance DIR] [--build DIR] [--runs N]
#                             [--cpu LIST] [--goals LIST]
#
#   --streams DIR  where the benchmark streams are (made there by tools/make_fixtures.sh --bench
#                  when missing, the stuffing stream and the conformance repeats by this script;
#                  default build/bench-streams; they are large and not committed)
#   --conformance DIR  the conformance streams (default ../shared/conformance beside the checkout)
#   --build DIR    the build whose programs are timed (default build/linux)
#   --runs N       rounds: each program runs N times and the fastest counts (default 5; goal 5: the
#                  median of N rounds)
#   --cpu LIST     the cores to pin to, as taskset takes them (e.g. 12-14 or 3,5,7; default: the
#                  cores this script may run on): the one-thread runs on the last of them, goal 1's
#                  N workers on the first N (and its one thread beside 2 workers on the first),
#                  goal 5's bands on all of them
#   --goals LIST   only these goals, e.g. 2,5 (default 1,2,3,5,6)
#
# The streams (commands in tools/make_fixtures.sh, section --bench):
#   bench_720x576p.m2v      SD progressive: 720x576 4:2:0, 8 Mb/s, 250 pictures
#   bench_720x576i.m2v      SD interlaced: 720x576 4:2:0, 8 Mb/s, field DCT and field prediction, 250 pictures
#   bench_720x576i_422.m2v  SD 4:2:2: 720x576 interlaced 4:2:2, 22 Mb/s, the same tools, 250 pictures
#   bench_1920x1080i.m2v    1080i: 1920x1080 interlaced 4:2:0, 20 Mb/s, the same tools, 250 pictures
#   bench_352x288.m1v       MPEG-1 SIF: 352x288 MPEG-1, 1.15 Mb/s, 1000 pictures
#   hhi_burst_short_x60.m2v real 576i: the conformance stream hhi_burst_short.m2v (field pictures,
#                           bursty slices) 60 times over, 240 pictures (made here)
#   tcela-6-slices_x60.m2v  1 MB per slice: the conformance stream tcela-6-slices.m2v (720x480, one
#                           macroblock per slice) 60 times over, 240 pictures (made here)
#   bench_stuffing_352x288.m1v  352x288 MPEG-1 at a constant 2 Mb/s: ffmpeg fills the rate with zero
#                           stuffing in front of start codes, 250 pictures (made here)
# Where a reference is missing (ffmpeg, mpeg2dec, the 32-bit libmpeg2 or libavcodec, whose programs
# CMake builds only where those libraries are installed, or the conformance streams), its figures
# are skipped and said so, and the run still ends with status 0.
# Times are wall clock unless a program measures its own (the decode benchmarks and the peers
# time the decode alone; ffmpeg's rtime of -benchmark); the machine may be shared, so compare the
# ratios of one run, not absolute figures across machines.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bin=$root/build/linux

streams_dir="$root/build/bench-streams"
conformance="$root/../shared/conformance"
runs=5
cpu_list=""
goals=1,2,3,5,6
usage() {
  echo "usage: $0 [--streams DIR] [--conformance DIR] [--build DIR] [--runs N] [--cpu LIST] [--goals LIST]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case "$1" in
    --streams) streams_dir=$2 ;;
    --conformance) conformance=$2 ;;
    --build) bin=$(cd "$2" && pwd) ;;
    --runs) runs=$2 ;;
    --cpu) cpu_list=$2 ;;
    --goals) goals=$2 ;;
    *) usage ;;
  esac
  shift 2
done
wants() { case ",$goals," in *",$1,"*) return 0 ;; *) return 1 ;; esac; }
has() { command -v "$1" >/dev/null 2>&1; }

# The cores, one a word, in the order given (default: this process's own affinity list).
if [ -z "$cpu_list" ]; then cpu_list=$(taskset -cp $$ | sed 's/.*: *//'); fi
cores=()
for part in ${cpu_list//,/ }; do
  case "$part" in
    *[!0-9-]* | -* | *-) echo "$0: --cpu $cpu_list: not a list of cores" >&2; exit 2 ;;
    *-*) for ((c = ${part%-*}; c <= ${part#*-}; ++c)); do cores+=("$c"); done ;;
    *) cores+=("$part") ;;
  esac
done
[ ${#cores[@]} -gt 0 ] || { echo "$0: --cpu $cpu_list: no cores" >&2; exit 2; }
cpu=${cores[${#cores[@]} - 1]}
all_cores=$(IFS=,; echo "${cores[*]}")
first_cores() { (IFS=,; echo "${cores[*]:0:$1}"); }

# Framing speed of the front end before the work on its start-code scan: the best of six runs of
# `front_end_bench bench_352x288.m1v 20` ("byte buffer framing"), pinned to one core of the 15-core
# machine of the project, on the main branch of 28 December 2026.
FRAMING_BEFORE_MBS=1045

for program in exports_decode_bench slice_workers_bench front_end_bench convert_bench mpeg2_decode_bench; do
  if [ ! -x "$bin/$program" ]; then echo "$bin/$program is missing: build first" >&2; exit 1; fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
summary=$work/summary
skips=$work/skips
: >"$summary"
: >"$skips"

# What is not measured, and why: said where it happens and listed again at the end.
skip() {  # what, why
  echo "  skipped: $1 ($2)"
  echo "$1 ($2)" >>"$skips"
}
peer_mpeg2=$bin/libmpeg2_decode_bench
peer_avcodec=$bin/libavcodec_decode_bench
[ -x "$peer_mpeg2" ] || peer_mpeg2=""
[ -x "$peer_avcodec" ] || peer_avcodec=""

echo "benchmark run of $(date -u +%Y-%m-%dT%H:%MZ) on $(nproc) processors, cores $all_cores; one-thread runs on core $cpu; best of $runs"
echo "programs: $bin"
has ffmpeg || skip "every ffmpeg figure" "no ffmpeg"
has mpeg2dec || skip "every mpeg2dec figure" "no mpeg2dec"
[ -n "$peer_mpeg2" ] || skip "every libmpeg2 i386 figure" "$bin has no libmpeg2_decode_bench: libmpeg2-4-dev:i386 was not installed when it was configured"
[ -n "$peer_avcodec" ] || skip "every libavcodec i386 figure" "$bin has no libavcodec_decode_bench: libavcodec-dev:i386 was not installed when it was configured"

# ---- The streams ---------------------------------------------------------------------------
streams=(bench_720x576p.m2v bench_720x576i.m2v bench_720x576i_422.m2v bench_1920x1080i.m2v bench_352x288.m1v)
have_streams=1
for s in "${streams[@]}"; do
  if [ ! -f "$streams_dir/$s" ]; then
    if has ffmpeg && has mpeg2enc; then
      echo "making the benchmark streams in $streams_dir (once)" >&2
      tools/make_fixtures.sh --bench "$streams_dir"
    else
      have_streams=0
      skip "goals 1 and 3 and the bench_* rows of goal 2" "no benchmark streams in $streams_dir, and no ffmpeg and mpeg2enc to make them"
      streams=()
    fi
    break
  fi
done
# The conformance streams are short: each is repeated, so that a decode lasts long enough to time.
for c in hhi_burst_short tcela-6-slices; do
  repeated=$streams_dir/${c}_x60.m2v
  if [ ! -f "$repeated" ] && [ -f "$conformance/$c.m2v" ]; then
    mkdir -p "$streams_dir"
    for _ in $(seq 60); do cat "$conformance/$c.m2v"; done >"$repeated.part"
    mv "$repeated.part" "$repeated"
  fi
  if [ -f "$repeated" ]; then
    streams+=("$(basename "$repeated")")
  else
    skip "the $c rows of goal 2" "no $conformance/$c.m2v"
  fi
done
stuffing=$streams_dir/bench_stuffing_352x288.m1v
if [ ! -f "$stuffing" ] && has ffmpeg; then
  echo "making $stuffing (once)" >&2
  mkdir -p "$streams_dir"
  ffmpeg -v error -nostdin -y -f lavfi -i "testsrc2=size=352x288:rate=25" -frames:v 250 -c:v mpeg1video \
    -threads 1 -bitexact -fflags +bitexact -b:v 2M -minrate 2M -maxrate 2M -bufsize 327k -g 15 -bf 2 \
    -f mpeg1video "$stuffing"
fi
label_of() {  # stream file name: its name in the goals' rows
  case "$1" in
    bench_720x576p.m2v) echo "SD progressive" ;;
    bench_720x576i.m2v) echo "SD interlaced" ;;
    bench_720x576i_422.m2v) echo "SD 4:2:2" ;;
    bench_1920x1080i.m2v) echo "1080i" ;;
    bench_352x288.m1v) echo "MPEG-1 SIF" ;;
    hhi_burst_short_x60.m2v) echo "real 576i" ;;
    tcela-6-slices_x60.m2v) echo "1 MB per slice" ;;
    *) echo "$1" ;;
  esac
}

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
# A row whose figure may be missing (its reference skipped): "-" in the section's table, no row.
row_if() {  # goal, case, reference seconds or "", library seconds, comparison, target
  if [ -n "$3" ] && [ -n "$4" ]; then row "$1" "$2" "$(ratio "$3" "$4")" "$5" "$6"; fi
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
# Cells of the sections' tables: a figure, or "-" where it is missing.
fps_cell() { if [ -n "$2" ]; then echo "$(fps "$1" "$2") fps"; else echo "-"; fi; }  # pictures, seconds
ratio_cell() { if [ -n "$1" ] && [ -n "$2" ]; then echo "$(ratio "$1" "$2")x"; else echo "-"; fi; }

# ---- One run of each kind of program, printing its seconds (nothing when it fails) ----------
now() { date +%s.%N; }
wall_seconds() {  # cores, command...: the wall clock of the whole program
  local on=$1 start end
  shift
  start=$(now)
  taskset -c "$on" "$@" >/dev/null 2>&1 || return 0
  end=$(now)
  calc "$end - $start"
}
own_seconds() {  # cores, program, arguments...: a decode benchmark's own time of its decode
  local on=$1
  shift
  taskset -c "$on" "$@" --runs 1 --seconds 2>/dev/null | awk 'NF == 2 { print $2 }' || true
}
ffmpeg_seconds() {  # cores, stream, the decoder's thread options (before the input), the output options...
  local on=$1 input=$2 threads=$3
  shift 3
  # shellcheck disable=SC2086
  taskset -c "$on" ffmpeg -hide_banner -nostdin -benchmark $threads -i "$input" "$@" 2>&1 >/dev/null </dev/null |
    sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p' | tail -1 || true
}
workers_seconds() {  # cores, stream, workers, pictures
  local f
  f=$(taskset -c "$1" "$bin/slice_workers_bench" "$2" --repeat 1 --runs 1 --workers "$3" --fps 2>/dev/null) || return 0
  [ -n "$f" ] && calc "$4 / $f"
}
# in_turn KEY COMMAND [KEY COMMAND ...]: $runs rounds, each running every command once in the order
# given (the library and its references in turn, so that a change of the machine's load falls on
# all of them alike). best[KEY] is the fastest seconds of each, empty where a command gave none.
declare -A best
in_turn() {
  local keys=() commands=() i s
  while [ $# -ge 2 ]; do keys+=("$1"); commands+=("$2"); shift 2; done
  for i in "${!keys[@]}"; do best[${keys[$i]}]=""; done
  for _ in $(seq "$runs"); do
    for i in "${!keys[@]}"; do
      s=$(eval "${commands[$i]}") || s=""
      if [ -z "$s" ]; then continue; fi
      if [ -z "${best[${keys[$i]}]}" ] || [ "$(calc "$s < ${best[${keys[$i]}]}")" = 1 ]; then best[${keys[$i]}]=$s; fi
    done
  done
}
q() { printf '%q ' "$@"; }  # a command, quoted for in_turn

pictures_of() {  # stream path: ffprobe's count of its pictures (the library's where there is no ffprobe)
  local count_file="$1.pictures"
  if [ ! -s "$count_file" ]; then
    if has ffprobe; then
      ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$1" |
        awk -F, 'NF && $1 != "" { print $1 + 0; exit }' >"$count_file"
    else
      "$bin/exports_decode_bench" --out none --runs 1 --seconds "$1" | awk '{ print $1 }'
      return
    fi
  fi
  cat "$count_file"
}

# ---- Goal 1 --------------------------------------------------------------------------------
if wants 1 && [ "$have_streams" = 1 ]; then
  all=${#cores[@]}
  if [ "$all" -gt 32 ]; then all=32; fi
  counts=""
  for n in 2 4 8; do if [ "$n" -le "$all" ]; then counts="$counts $n"; fi; done
  case " $counts " in *" $all "*) ;; *) if [ "$all" -ge 2 ]; then counts="$counts $all"; fi ;; esac
  for s in bench_1920x1080i.m2v bench_720x576i.m2v; do
    input=$streams_dir/$s
    label=$(label_of "$s")
    pictures=$(pictures_of "$input")
    echo
    echo "goal 1: slice workers, $label ($s, $pictures pictures), ffmpeg -threads N -thread_type slice and libavcodec i386 N slice threads on the same cores"
    if [ -z "$counts" ]; then
      skip "goal 1 on $s" "--cpu $cpu_list has one core; the workers need two or more"
      continue
    fi
    printf '  %-8s %-14s %14s %14s %10s %16s %10s %14s\n' workers cores ffmpeg zelnar "vs ffmpeg" "avcodec i386" "vs i386" "switches/pic"
    one="" two=""
    for n in $counts; do
      pinned=$(first_cores "$n")
      commands=(zelnar "$(q workers_seconds "$pinned" "$input" "$n" "$pictures")")
      # One thread in turn with two workers, for their ratio, on the first of the workers' cores:
      # both sides then run on the same core, whatever the other cores of the list are doing.
      if [ "$n" = 2 ]; then commands+=(one "$(q workers_seconds "${cores[0]}" "$input" 1 "$pictures")"); fi
      if has ffmpeg; then commands+=(ffmpeg "$(q ffmpeg_seconds "$pinned" "$input" "-threads $n -thread_type slice" -f null -)"); fi
      if [ -n "$peer_avcodec" ]; then commands+=(avcodec "$(q own_seconds "$pinned" "$peer_avcodec" --threads "$n" "$input")"); fi
      best[ffmpeg]="" best[avcodec]=""
      in_turn "${commands[@]}"
      /usr/bin/time -f %w -o "$work/switches" taskset -c "$pinned" "$bin/slice_workers_bench" "$input" --repeat 1 \
        --runs 1 --workers "$n" --fps >/dev/null
      switches=$(awk -v p="$pictures" '{ printf "%.1f", $1 / p }' "$work/switches")
      printf '  %-8s %-14s %14s %14s %10s %16s %10s %14s\n' "$n" "$pinned" "$(fps_cell "$pictures" "${best[ffmpeg]}")" \
        "$(fps_cell "$pictures" "${best[zelnar]}")" "$(ratio_cell "${best[ffmpeg]}" "${best[zelnar]}")" \
        "$(fps_cell "$pictures" "${best[avcodec]}")" "$(ratio_cell "${best[avcodec]}" "${best[zelnar]}")" "$switches"
      row_if 1 "$label $n workers vs ffmpeg" "${best[ffmpeg]}" "${best[zelnar]}" ">=" 1.0
      row 1 "$label $n workers: switches per picture" "$switches" "<" 10
      if [ "$n" = 2 ]; then one=${best[one]} two=${best[zelnar]}; fi
    done
    if [ -n "$two" ] && [ -n "$one" ]; then
      row 1 "$label 2 workers vs 1 thread ($(fps "$pictures" "$one") fps)" "$(ratio "$one" "$two")" ">=" 1.7
    fi
    rows_done
  done
fi

# ---- Goal 2 --------------------------------------------------------------------------------
if wants 2 && [ ${#streams[@]} -gt 0 ]; then
  echo
  echo "goal 2: one core (core $cpu), the library and its references in turn, $runs rounds, the fastest of each:"
  echo "  the EXTP hand-out vs libmpeg2 i386 and libavcodec i386 one thread (decode alone), vs mpeg2dec -o null (whole program);"
  echo "  I420 into 32-byte pitches vs ffmpeg -threads 1 -f rawvideo (rtime); ratios: reference time / library time"
  printf '  %-15s %-24s %6s %12s %14s %14s %10s %12s %8s\n' stream file pictures "zelnar EXTP" "libmpeg2 i386" \
    "avcodec i386" mpeg2dec "zelnar I420" "ffmpeg"
  for s in "${streams[@]}"; do
    input=$streams_dir/$s
    label=$(label_of "$s")
    pictures=$(pictures_of "$input")
    # Each reference right after a run of the library's of its own (library, peer, library, peer,
    # ...): every ratio is the fastest of its peer's runs over the fastest of the library runs
    # paired with them, so that both sides have as many runs.
    extp=$(q own_seconds "$cpu" "$bin/exports_decode_bench" --out extp "$input")
    commands=()
    if [ -n "$peer_mpeg2" ]; then commands+=(extp_libmpeg2 "$extp" libmpeg2 "$(q own_seconds "$cpu" "$peer_mpeg2" "$input")"); fi
    if [ -n "$peer_avcodec" ]; then
      commands+=(extp_avcodec "$extp" avcodec "$(q own_seconds "$cpu" "$peer_avcodec" --threads 1 "$input")")
    fi
    if has mpeg2dec; then commands+=(extp_mpeg2dec "$extp" mpeg2dec "$(q wall_seconds "$cpu" mpeg2dec -o null "$input")"); fi
    if [ ${#commands[@]} -eq 0 ]; then commands+=(extp_alone "$extp"); fi
    commands+=(i420 "$(q own_seconds "$cpu" "$bin/exports_decode_bench" --out i420 "$input")")
    if has ffmpeg; then commands+=(ffmpeg "$(q ffmpeg_seconds "$cpu" "$input" "-threads 1" -f rawvideo -y /dev/null)"); fi
    for k in extp_libmpeg2 libmpeg2 extp_avcodec avcodec extp_mpeg2dec mpeg2dec extp_alone ffmpeg; do best[$k]=""; done
    in_turn "${commands[@]}"
    for k in libmpeg2 avcodec mpeg2dec ffmpeg; do
      case " ${commands[*]} " in *" $k "*) [ -n "${best[$k]}" ] || skip "$k on $s" "it gave no time: it failed" ;; esac
    done
    extp_best=""
    for k in extp_libmpeg2 extp_avcodec extp_mpeg2dec extp_alone; do
      if [ -n "${best[$k]}" ] && { [ -z "$extp_best" ] || [ "$(calc "${best[$k]} < $extp_best")" = 1 ]; }; then
        extp_best=${best[$k]}
      fi
    done
    i420=${best[i420]}
    printf '  %-15s %-24s %6d %12s %14s %14s %10s %12s %8s\n' "$label" "$s" "$pictures" "$(fps_cell "$pictures" "$extp_best")" \
      "$(ratio_cell "${best[libmpeg2]}" "${best[extp_libmpeg2]}")" "$(ratio_cell "${best[avcodec]}" "${best[extp_avcodec]}")" \
      "$(ratio_cell "${best[mpeg2dec]}" "${best[extp_mpeg2dec]}")" "$(fps_cell "$pictures" "$i420")" \
      "$(ratio_cell "${best[ffmpeg]}" "$i420")"
    row_if 2 "$label EXTP vs libmpeg2 i386" "${best[libmpeg2]}" "${best[extp_libmpeg2]}" ">=" 1.1
    row_if 2 "$label EXTP vs libavcodec i386 1 thread" "${best[avcodec]}" "${best[extp_avcodec]}" ">=" 1.1
    target=1.1
    case "$s" in *.m1v) target=1.0 ;; esac
    row_if 2 "$label EXTP vs mpeg2dec" "${best[mpeg2dec]}" "${best[extp_mpeg2dec]}" ">=" "$target"
    row_if 2 "$label I420 vs ffmpeg rawvideo" "${best[ffmpeg]}" "$i420" ">=" 1.1
  done
  rows_done
fi

# ---- Goal 3 --------------------------------------------------------------------------------
if wants 3 && [ "$have_streams" = 1 ]; then
  echo
  echo "goal 3: front end start-code framing (front_end_bench bench_352x288.m1v 20, core $cpu, best of $runs)"
  # front_end_bench prints one line per search form the processor runs, the library's own last:
  # "byte buffer framing, FORM search: MB/s MB/s (...)".
  best_mbs=0
  form=none
  for _ in $(seq "$runs"); do
    line=$(taskset -c "$cpu" "$bin/front_end_bench" "$streams_dir/bench_352x288.m1v" 20 | grep '^byte buffer framing' | tail -1) || true
    mbs=$(sed -n 's/^byte buffer framing, \([a-z0-9]*\) search: \([0-9.]*\) MB.*/\2/p' <<<"$line")
    form=$(sed -n 's/^byte buffer framing, \([a-z0-9]*\) search: .*/\1/p' <<<"$line")
    best_mbs=$(awk -v a="$best_mbs" -v b="${mbs:-0}" 'BEGIN { print (b > a) ? b : a }')
  done
  echo "  $best_mbs MB/s now ($form search), $FRAMING_BEFORE_MBS MB/s before"
  row 3 "framing vs before ($form search)" "$(ratio "$best_mbs" "$FRAMING_BEFORE_MBS")" ">=" 4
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
  : >"$work/convert"
  for round in $(seq "$runs"); do
    taskset -c "$cpu" "$bin/convert_bench" -q -m 100 -r 3 -l sse2 -t calling -d BGRA,R565 >"$work/calling"
    taskset -c "$all_cores" "$bin/convert_bench" -q -m 100 -r 3 -l sse2 -t bands -d BGRA,R565 >"$work/bands"
    if ! grep -q ' swscale calling ' "$work/calling"; then
      # No direct timer in this build: ffmpeg's swscale, its time less its time without a conversion.
      how="ffmpeg -threads 1, its raw input and output taken out"
      if has ffmpeg; then
        taskset -c "$cpu" "$bin/convert_bench" -l sse2 -t calling >"$work/default"
        awk '/: memcpy of the/ { d = $1; sub(/:$/, "", d) } /swscale alone/ { for (i = 1; i <= NF; ++i) if ($i == "frames/s" && $(i + 1) == "swscale") print "1920 1080 YV12", d, "frame swscale calling", 1000 / $(i - 1), 0 }' \
          "$work/default" >>"$work/calling"
      fi
    fi
    cat "$work/calling" "$work/bands" | awk -v r="$round" '{ print r, $0 }' >>"$work/convert"
  done
  echo "  swscale: $how; bands on cores $all_cores; medians of $runs rounds"
  median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
  for d in BGRA R565; do
    # Per round: swscale, one thread, bands (ms).
    awk -v d="$d" '$5 == d { if ($7 == "swscale") s[$1] = $9; else if ($8 == "calling") c[$1] = $9; else b[$1] = $9 }
      END { for (r in s) if (r in c && r in b) print s[r], c[r], b[r] }' "$work/convert" >"$work/rounds"
    if [ ! -s "$work/rounds" ]; then
      skip "goal 5 $d" "no swscale figure: neither the 32-bit swscale library nor ffmpeg"
      continue
    fi
    sws=$(awk '{ print $1 }' "$work/rounds" | median)
    one=$(awk '{ print $2 }' "$work/rounds" | median)
    bands=$(awk '{ print $3 }' "$work/rounds" | median)
    printf '  %s: swscale %.3f ms, zelnar one thread %.3f ms, bands on %d cores %.3f ms\n' "$d" "$sws" "$one" "${#cores[@]}" "$bands"
    row 5 "$d one thread vs swscale" "$(awk '{ print $1 / $2 }' "$work/rounds" | median | awk '{ printf "%.2f", $1 }')" ">=" 0.8
    row 5 "$d bands vs one-thread swscale" "$(awk '{ print $1 / $3 }' "$work/rounds" | median | awk '{ printf "%.2f", $1 }')" ">=" 2
  done
  rows_done
fi

# ---- Goal 6 --------------------------------------------------------------------------------
if wants 6; then
  echo
  echo "goal 6: mpeg2_decode_bench on $(basename "$stuffing") (zero stuffing between units)"
  if [ ! -f "$stuffing" ]; then
    skip "goal 6" "no $stuffing, and no ffmpeg to make it"
  else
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
  fi
  rows_done
fi

echo
echo "goals: ratios are the reference's time over this library's (above 1: the library is faster)"
printf '  %-4s %-54s %8s  %-8s %s\n' goal case figure target ""
while IFS='|' read -r goal name figure target met; do
  printf '  %-4s %-54s %8s  %-8s %s\n' "$goal" "$name" "$figure" "$target" "$met"
done <"$summary"
if [ -s "$skips" ]; then
  echo "skipped:"
  sed 's/^/  /' "$skips"
fi
