#!/usr/bin/env bash
# Makes the test streams of tests/data/ with real encoders (ffmpeg's mpeg1video/mpeg2video and
# mjpegtools' mpeg2enc), checks each one, and writes tests/data/README.md from the same table, so the
# commands there are exactly the ones that ran.
#
#   tools/make_fixtures.sh                 all committed fixtures into tests/data/
#   tools/make_fixtures.sh --bench DIR     the large benchmark streams into DIR (not committed)
#   tools/make_fixtures.sh --check         verify the committed fixtures only (no encoding)
#
# The sources are synthetic (testsrc2 with a fixed-seed noise filter) and every encoder runs on one
# thread with bit-exact flags, so a rerun with the same tool versions gives the same bytes (the
# README records the versions and each stream's MD5). Each stream is checked after it is made:
# ffprobe must report the expected codec, size and picture count, and the header fields and motion
# types that the stream is meant to exercise must really occur (read back with ffmpeg's
# trace_headers filter for MPEG-2 headers and ffmpeg's macroblock-type debug output for prediction).
#
# Needs: ffmpeg, ffprobe, mpeg2enc (Debian: ffmpeg mjpegtools), perl.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

mode=make
out_dir="$root/tests/data"
case "${1:-}" in
  --bench) mode=bench; out_dir=${2:?"--bench needs a directory"} ;;
  --check) mode=check ;;
  "") ;;
  *) echo "usage: $0 [--bench DIR | --check]" >&2; exit 2 ;;
esac
mkdir -p "$out_dir"
for tool in ffmpeg ffprobe mpeg2enc perl; do
  command -v "$tool" >/dev/null || { echo "make_fixtures: $tool is missing" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---------------------------------------------------------------------------------------------
# Building blocks of the commands (expanded in full in the README).
FF="ffmpeg -v error -nostdin -y"
# A synthetic source with real detail: moving test pattern, temporal + uniform noise, fixed seed.
src() {  # size rate [extra filter]
  local s="testsrc2=size=$1:rate=$2,noise=alls=10:allf=t+u:all_seed=7"
  printf '%s' "$s"
}
# Interlaced material: twice the frame rate, then two frames woven into one.
ENC="-threads 1 -bitexact -fflags +bitexact"
M1="-c:v mpeg1video $ENC"
M2="-c:v mpeg2video $ENC"
# mpeg2enc reads YUV4MPEG from a pipe.
y4m() {  # lavfi source, frames, [filter]
  local vf=""
  if [ -n "${3:-}" ]; then vf="-vf $3"; fi
  printf '%s -f lavfi -i "%s" %s -frames:v %s -f yuv4mpegpipe -pix_fmt yuv420p -' "$FF" "$1" "$vf" "$2"
}
M2E="mpeg2enc -v 0 -M 0"

# Matrices with different rows and columns (a transposed or zig-zag-ordered load shows at once);
# raster order, as ffmpeg takes them.
matrix() {  # base, row step, column step
  local r c list=""
  for r in 0 1 2 3 4 5 6 7; do
    for c in 0 1 2 3 4 5 6 7; do
      list="$list${list:+,}$(($1 + $2 * r + $3 * c))"
    done
  done
  printf '%s' "$list"
}
INTRA_M=$(matrix 8 2 5)
INTER_M=$(matrix 16 3 1)

# ---------------------------------------------------------------------------------------------
# Read-back: units, header fields and macroblock types.

# Start-code units of a stream: "seq= gop= pic= slice= user= ext= end= maxrow=" where maxrow is the
# largest number of slices that start in one macroblock row of one picture.
scan_units() {
  perl -e '
    local $/; open(my $f, "<:raw", $ARGV[0]) or die; my $d = <$f>;
    my %n = map { $_ => 0 } qw(seq gop pic slice user ext end);
    my ($maxrow, %row) = (0);
    my ($lim, $lnim) = (0, 0);   # sequence headers that load the intra / non-intra matrix
    while ($d =~ /\x00\x00\x01(.)/sg) {
      my $c = ord($1);
      if ($c == 0) { $n{pic}++; %row = (); }
      elsif ($c <= 0xAF) { $n{slice}++; $maxrow = $row{$c} if ++$row{$c} > $maxrow; }
      elsif ($c == 0xB2) { $n{user}++; }
      elsif ($c == 0xB3) {
        $n{seq}++;
        my $at = pos($d);    # the flags follow 62 bits of sizes, rates and buffer size
        my $intra = (ord(substr($d, $at + 7, 1)) >> 1) & 1;
        $lim += $intra;
        $lnim += $intra ? ord(substr($d, $at + 71, 1)) & 1 : ord(substr($d, $at + 7, 1)) & 1;
      }
      elsif ($c == 0xB5) { $n{ext}++; }
      elsif ($c == 0xB7) { $n{end}++; }
      elsif ($c == 0xB8) { $n{gop}++; }
    }
    print join(" ", map { "$_=$n{$_}" } qw(seq gop pic slice user ext end)), " maxrow=$maxrow lim=$lim lnim=$lnim\n";
  ' "$1"
}

# The values that picture-level and sequence-level header fields take in an MPEG-2 stream, as
# "field=value:count" words.
trace_fields() {
  ffmpeg -hide_banner -nostdin -i "$1" -c copy -bsf:v trace_headers -f null - 2>&1 | awk '
    / (picture_coding_type|repeat_first_field|top_field_first|progressive_frame|progressive_sequence|alternate_scan|intra_vlc_format|q_scale_type|intra_dc_precision|frame_pred_frame_dct|picture_structure|closed_gop|broken_link|chroma_format|load_intra_quantiser_matrix|load_non_intra_quantiser_matrix|load_chroma_intra_quantiser_matrix|time_code) / {
      c[$5 "=" $NF]++
    }
    / user_data_start_code / { c["user_data=1"]++ }
    END { for (k in c) print k ":" c[k] }' | sort
}

# Macroblock prediction kinds from ffmpeg's decoder debug map: "fieldmc=" counts macroblocks with
# field prediction in frame pictures (16x8 halves, interlaced), "dualprime=" counts dual-prime
# macroblocks of P pictures (one vector, both fields: drawn as a forward, interlaced 16x16 cell).
mb_kinds() {
  ffmpeg -hide_banner -nostdin -debug mb_type -i "$1" -f null - 2>&1 | awk '
    /New frame, type:/ { type = $NF; next }
    /^\[mpeg[12]video @/ {
      sub(/^\[[^]]*\] /, "")
      for (i = 1; i + 2 <= length($0); i += 3) {
        cell = substr($0, i, 3)
        if (cell ~ /^[<>X]-=$/) field++
        if (type == "P" && cell == "> =") dual++
      }
    }
    END { printf "fieldmc=%d dualprime=%d\n", field, dual }'
}

probe() {  # "codec WxH pix_fmt frames"
  ffprobe -v error -count_frames -show_entries stream=codec_name,width,height,pix_fmt,nb_read_frames \
    -of default=nw=1 "$1" | awk -F= '{ v[$1] = $2 } END { printf "%s %sx%s %s %s\n", v["codec_name"], v["width"], v["height"], v["pix_fmt"], v["nb_read_frames"] }'
}

# Checks one stream. expect: "codec WxH pix_fmt frames"; needs: words, each "field=value" (must
# occur in the headers), "name>N" for a count of scan_units/mb_kinds (must exceed N), or
# "name=N" for such a count (must equal N).
failures=0
check_stream() {  # file expect needs
  local file=$1 expect=$2 needs=$3 got facts word key val have
  got=$(probe "$file")
  if [ "$got" != "$expect" ]; then
    echo "  FAIL $(basename "$file"): ffprobe says '$got', expected '$expect'" >&2
    failures=$((failures + 1))
  fi
  facts="$(scan_units "$file") $(mb_kinds "$file")"
  if [ "${expect%% *}" = mpeg2video ]; then facts="$facts $(trace_fields "$file" | tr '\n' ' ')"; fi
  for word in $needs; do
    if [[ $word == *">"* ]]; then
      key=${word%%>*}; val=${word#*>}
      have=$(tr ' ' '\n' <<<"$facts" | sed -n "s/^$key=\([0-9]*\)\$/\1/p" | head -1)
      if [ -z "$have" ] || [ "$have" -le "$val" ]; then
        echo "  FAIL $(basename "$file"): $key is '${have:-absent}', needs more than $val" >&2
        failures=$((failures + 1))
      fi
    elif grep -qw -- "$word" <<<"$(tr ' ' '\n' <<<"$facts" | sed 's/:[0-9]*$//')"; then
      :
    else
      echo "  FAIL $(basename "$file"): '$word' does not occur" >&2
      failures=$((failures + 1))
    fi
  done
  printf '%s\n' "$facts"
}

# ---------------------------------------------------------------------------------------------
# The table. fixture NAME "what it exercises" "expected probe" "needs" 'command' — the command
# writes $OUT; it runs through eval, and the README shows it with $OUT replaced by the file name.
readme_rows=()
fixture() {
  local name=$1 what=$2 expect=$3 needs=$4 cmd=$5 shown facts md5 size
  shown=${cmd//\$OUT/$name}
  if [ "$mode" = make ] || [ "$mode" = bench ]; then
    echo "making $name" >&2
    OUT="$work/$name" eval "$cmd"
    mv "$work/$name" "$out_dir/$name"
  fi
  [ -f "$out_dir/$name" ] || { echo "  FAIL $name is missing" >&2; failures=$((failures + 1)); return; }
  check_stream "$out_dir/$name" "$expect" "$needs" >"$work/facts"
  facts=$(cat "$work/facts")
  md5=$(md5sum "$out_dir/$name" | cut -d' ' -f1)
  size=$(stat -c %s "$out_dir/$name")
  readme_rows+=("$(printf '### %s\n\n%s\n\n- %s, %s bytes, MD5 `%s`\n- units: `%s`\n- needs: `%s`\n\n```\n%s\n```\n' \
    "$name" "$what" "$expect" "$size" "$md5" "$(cut -d' ' -f1-12 <<<"$facts")" "${needs:-nothing}" "$shown")")
}

if [ "$mode" = bench ]; then
  # Streams of the decode benchmark: ten seconds each of broadcast-like material (forty seconds of
  # the small MPEG-1 one).
  fixture bench_720x576i.m2v "720x576 interlaced 4:2:0, 8 Mb/s, field DCT and field prediction." \
    "mpeg2video 720x576 yuv420p 250" "fieldmc>0" \
    "$FF -f lavfi -i \"$(src 720x576 50)\" -vf interlace=scan=tff:lowpass=0 -frames:v 250 $M2 -b:v 8M -maxrate 9.8M -bufsize 1835k -g 12 -bf 2 -flags +ildct+ilme -top 1 -f mpeg2video \$OUT"
  fixture bench_1920x1080i.m2v "1920x1080 interlaced 4:2:0, 20 Mb/s, field DCT and field prediction." \
    "mpeg2video 1920x1080 yuv420p 250" "fieldmc>0" \
    "$FF -f lavfi -i \"$(src 1920x1080 50)\" -vf interlace=scan=tff:lowpass=0 -frames:v 250 $M2 -b:v 20M -maxrate 25M -bufsize 9781k -g 12 -bf 2 -flags +ildct+ilme -top 1 -f mpeg2video \$OUT"
  fixture bench_720x576p.m2v "720x576 progressive 4:2:0, 8 Mb/s." \
    "mpeg2video 720x576 yuv420p 250" "pic>249" \
    "$FF -f lavfi -i \"$(src 720x576 25)\" -frames:v 250 $M2 -b:v 8M -maxrate 9.8M -bufsize 1835k -g 12 -bf 2 -f mpeg2video \$OUT"
  fixture bench_720x576i_422.m2v "720x576 interlaced 4:2:2, 22 Mb/s, field DCT and field prediction." \
    "mpeg2video 720x576 yuv422p 250" "chroma_format=2 fieldmc>0" \
    "$FF -f lavfi -i \"$(src 720x576 50)\" -vf interlace=scan=tff:lowpass=0 -frames:v 250 $M2 -pix_fmt yuv422p -b:v 22M -maxrate 40M -bufsize 9437k -g 12 -bf 2 -flags +ildct+ilme -top 1 -f mpeg2video \$OUT"
  fixture bench_352x288.m1v "352x288 MPEG-1, 1.15 Mb/s, 1000 pictures." \
    "mpeg1video 352x288 yuv420p 1000" "pic>999" \
    "$FF -f lavfi -i \"$(src 352x288 25)\" -frames:v 1000 $M1 -b:v 1150k -maxrate 1150k -bufsize 327k -g 15 -bf 2 -f mpeg1video \$OUT"
  if [ $failures -ne 0 ]; then echo "make_fixtures: $failures check(s) failed" >&2; exit 1; fi
  exit 0
fi

# --- MPEG-1 --------------------------------------------------------------------------------------
fixture mpeg1_352x288.m1v \
  "MPEG-1 at 1.15 Mb/s, GOP of 15 with two B pictures between references. ffmpeg writes one slice per picture, so every slice runs across macroblock rows." \
  "mpeg1video 352x288 yuv420p 30" "pic>29 slice=30 seq>1 end=0" \
  "$FF -f lavfi -i \"$(src 352x288 25)\" -frames:v 30 $M1 -b:v 1150k -maxrate 1150k -bufsize 327k -g 15 -bf 2 -f mpeg1video \$OUT"
fixture mpeg1_slices_176x144.m1v \
  "MPEG-1 with a new slice after every ~600 bytes, so slices start in the middle of rows and span row ends." \
  "mpeg1video 176x144 yuv420p 12" "maxrow>1" \
  "$FF -f lavfi -i \"$(src 176x144 25)\" -frames:v 12 $M1 -q:v 3 -ps 600 -g 6 -bf 2 -f mpeg1video \$OUT"
fixture mpeg1_matrices_176x144.m1v \
  "MPEG-1 with loaded intra and non-intra quantiser matrices whose rows differ from their columns." \
  "mpeg1video 176x144 yuv420p 12" "lim>0 lnim>0" \
  "$FF -f lavfi -i \"$(src 176x144 25)\" -frames:v 12 $M1 -q:v 4 -g 6 -bf 1 -intra_matrix $INTRA_M -inter_matrix $INTER_M -f mpeg1video \$OUT"
fixture mpeg1_odd_90x58.m1v \
  "MPEG-1 at a size that is not a multiple of 16 in either direction (6x4 macroblocks, the last column and row partly outside)." \
  "mpeg1video 90x58 yuv420p 12" "pic>11" \
  "$FF -f lavfi -i \"$(src 90x58 25)\" -frames:v 12 $M1 -q:v 4 -g 6 -bf 2 -f mpeg1video \$OUT"
fixture mpeg1_mpeg2enc_352x288.m1v \
  "MPEG-1 from a second encoder (mpeg2enc -f 0): its own GOP structure, skipped macroblocks and quantiser choices; ends with a sequence_end_code." \
  "mpeg1video 352x288 yuv420p 24" "end=1" \
  "$(y4m "$(src 352x288 25)" 24) | $M2E -f 0 -b 1150 -R 2 -o \$OUT"

# --- MPEG-2 progressive --------------------------------------------------------------------------
fixture mpeg2_progressive_352x288.m2v \
  "MPEG-2 main profile, progressive frames, GOP of 12 with two B pictures; GOPs after the first are open (their leading B pictures refer to the previous GOP)." \
  "mpeg2video 352x288 yuv420p 24" "frame_pred_frame_dct=1 closed_gop=0 picture_coding_type=3 end=0" \
  "$FF -f lavfi -i \"$(src 352x288 25)\" -frames:v 24 $M2 -b:v 1500k -maxrate 2M -bufsize 1835k -g 12 -bf 2 -f mpeg2video \$OUT"
for bf in 0 1 3; do
  fixture mpeg2_bf${bf}_176x144.m2v \
    "MPEG-2 with $bf B picture(s) between references (-bf $bf), GOP of 12." \
    "mpeg2video 176x144 yuv420p 24" "$([ $bf = 0 ] && echo picture_coding_type=2 || echo picture_coding_type=3)" \
    "$FF -f lavfi -i \"$(src 176x144 25)\" -frames:v 24 $M2 -q:v 5 -g 12 -bf $bf -f mpeg2video \$OUT"
done
fixture mpeg2_closed_gop_176x144.m2v \
  "MPEG-2 with closed GOPs of 8 and two B pictures: the B pictures after each I picture use backward prediction only." \
  "mpeg2video 176x144 yuv420p 24" "closed_gop=1 picture_coding_type=3" \
  "$FF -f lavfi -i \"$(src 176x144 25)\" -frames:v 24 $M2 -q:v 4 -g 8 -bf 2 -flags +cgop -sc_threshold 1000000000 -f mpeg2video \$OUT"
fixture mpeg2_open_gop_176x144.m2v \
  "MPEG-2 with open GOPs of 8 and two B pictures: the leading B pictures of every GOP but the first refer to the previous GOP." \
  "mpeg2video 176x144 yuv420p 24" "closed_gop=0 picture_coding_type=3" \
  "$FF -f lavfi -i \"$(src 176x144 25)\" -frames:v 24 $M2 -q:v 4 -g 8 -bf 2 -sc_threshold 1000000000 -f mpeg2video \$OUT"

# --- Picture coding tools, one per stream, then all together ----------------------------------------
fixture mpeg2_alternate_scan_176x144.m2v "Alternate scan in every picture." \
  "mpeg2video 176x144 yuv420p 12" "alternate_scan=1" \
  "$FF -f lavfi -i \"$(src 176x144 25)\" -frames:v 12 $M2 -q:v 3 -g 12 -bf 2 -alternate_scan 1 -f mpeg2video \$OUT"
fixture mpeg2_intra_vlc_176x144.m2v "The intra VLC table (table one) for intra blocks." \
  "mpeg2video 176x144 yuv420p 12" "intra_vlc_format=1" \
  "$FF -f lavfi -i \"$(src 176x144 25)\" -frames:v 12 $M2 -q:v 3 -g 12 -bf 2 -intra_vlc 1 -f mpeg2video \$OUT"
fixture mpeg2_non_linear_quant_176x144.m2v \
  "The non-linear quantiser scale at a low rate, so that large quantiser_scale_codes occur." \
  "mpeg2video 176x144 yuv420p 12" "q_scale_type=1" \
  "$FF -f lavfi -i \"$(src 176x144 25)\" -frames:v 12 $M2 -b:v 300k -qmin 12 -qmax 28 -g 12 -bf 2 -non_linear_quant 1 -f mpeg2video \$OUT"
for dc in 9 10 11; do
  fixture mpeg2_dc${dc}_176x144.m2v "Intra DC precision of $dc bits." \
    "mpeg2video 176x144 yuv420p 10" "intra_dc_precision=$((dc - 8))" \
    "$FF -f lavfi -i \"$(src 176x144 25)\" -frames:v 10 $M2 -q:v 3 -g 5 -bf 2 -dc $dc -f mpeg2video \$OUT"
done
fixture mpeg2_matrices_176x144.m2v \
  "Loaded intra and non-intra quantiser matrices whose rows differ from their columns." \
  "mpeg2video 176x144 yuv420p 12" "load_intra_quantiser_matrix=1 load_non_intra_quantiser_matrix=1" \
  "$FF -f lavfi -i \"$(src 176x144 25)\" -frames:v 12 $M2 -q:v 4 -g 6 -bf 2 -intra_matrix $INTRA_M -inter_matrix $INTER_M -f mpeg2video \$OUT"
fixture mpeg2_all_tools_interlaced_176x144.m2v \
  "Every per-picture tool at once on interlaced frame pictures: alternate scan, intra VLC, non-linear quantiser, DC precision 10, loaded matrices, field DCT and field prediction." \
  "mpeg2video 176x144 yuv420p 12" "alternate_scan=1 intra_vlc_format=1 q_scale_type=1 intra_dc_precision=2 load_intra_quantiser_matrix=1 load_non_intra_quantiser_matrix=1 frame_pred_frame_dct=0 fieldmc>0" \
  "$FF -f lavfi -i \"$(src 176x144 50)\" -vf interlace=scan=tff:lowpass=0 -frames:v 12 $M2 -b:v 600k -qmax 28 -g 12 -bf 2 -flags +ildct+ilme -top 1 -alternate_scan 1 -intra_vlc 1 -non_linear_quant 1 -dc 10 -intra_matrix $INTRA_M -inter_matrix $INTER_M -f mpeg2video \$OUT"

# --- Interlaced ------------------------------------------------------------------------------------
fixture mpeg2_interlaced_352x288.m2v \
  "Interlaced frame pictures, top field first: field DCT and field (16x8-half) prediction chosen per macroblock." \
  "mpeg2video 352x288 yuv420p 12" "frame_pred_frame_dct=0 progressive_frame=0 top_field_first=1 fieldmc>0" \
  "$FF -f lavfi -i \"$(src 352x288 50)\" -vf interlace=scan=tff:lowpass=0 -frames:v 12 $M2 -b:v 2M -g 12 -bf 2 -flags +ildct+ilme -top 1 -f mpeg2video \$OUT"
fixture mpeg2_interlaced_720x576.m2v \
  "Interlaced frame pictures at full PAL size (45 macroblocks per row), top field first, field DCT and field prediction." \
  "mpeg2video 720x576 yuv420p 6" "frame_pred_frame_dct=0 top_field_first=1 fieldmc>0" \
  "$FF -f lavfi -i \"$(src 720x576 50)\" -vf interlace=scan=tff:lowpass=0 -frames:v 6 $M2 -b:v 3M -maxrate 9.8M -bufsize 1835k -g 12 -bf 2 -flags +ildct+ilme -top 1 -f mpeg2video \$OUT"
fixture mpeg2_interlaced_bff_352x288.m2v \
  "Interlaced frame pictures, bottom field first (top_field_first 0), field DCT and field prediction." \
  "mpeg2video 352x288 yuv420p 8" "top_field_first=0 progressive_frame=0 fieldmc>0" \
  "$FF -f lavfi -i \"$(src 352x288 50)\" -vf interlace=scan=bff:lowpass=0 -frames:v 8 $M2 -b:v 2M -g 12 -bf 2 -flags +ildct+ilme -top 0 -f mpeg2video \$OUT"

# --- 4:2:2 ---------------------------------------------------------------------------------------
fixture mpeg2_422_176x144.m2v "4:2:2 profile, progressive frames (chroma at full height)." \
  "mpeg2video 176x144 yuv422p 12" "chroma_format=2" \
  "$FF -f lavfi -i \"$(src 176x144 25)\" -frames:v 12 $M2 -pix_fmt yuv422p -b:v 2M -maxrate 12M -bufsize 9437k -g 12 -bf 2 -f mpeg2video \$OUT"
fixture mpeg2_422_interlaced_176x144.m2v \
  "4:2:2 profile, interlaced frame pictures with field DCT (chroma blocks in fields too) and field prediction." \
  "mpeg2video 176x144 yuv422p 12" "chroma_format=2 frame_pred_frame_dct=0 fieldmc>0" \
  "$FF -f lavfi -i \"$(src 176x144 50)\" -vf interlace=scan=tff:lowpass=0 -frames:v 12 $M2 -pix_fmt yuv422p -b:v 2M -maxrate 12M -bufsize 9437k -g 12 -bf 2 -flags +ildct+ilme -top 1 -f mpeg2video \$OUT"

# --- mpeg2enc --------------------------------------------------------------------------------------
fixture mpeg2enc_dvd_720x576.m2v \
  "mpeg2enc DVD profile (-f 8): interlaced frame pictures at 720x576, B pictures, and its defaults of alternate scan, intra VLC, non-linear quantiser and DC precision 9." \
  "mpeg2video 720x576 yuv420p 9" "alternate_scan=1 intra_vlc_format=1 q_scale_type=1 intra_dc_precision=1 frame_pred_frame_dct=0 picture_coding_type=3 end=1" \
  "$(y4m "$(src 720x576 50)" 9 interlace=scan=tff:lowpass=0) | $M2E -f 8 -I 1 -z t -R 2 -b 4000 -o \$OUT"
fixture mpeg2enc_dualprime_352x288.m2v \
  "Dual-prime prediction in interlaced P frame pictures (mpeg2enc, no B pictures)." \
  "mpeg2video 352x288 yuv420p 12" "dualprime>0 picture_coding_type=2" \
  "$(y4m "$(src 352x288 50)" 12 interlace=scan=tff:lowpass=0) | $M2E -f 3 -I 1 -z t -R 0 --dualprime-mpeg2 -b 4000 -o \$OUT"
fixture mpeg2enc_bff_352x288.m2v \
  "Interlaced frame pictures coded bottom field first by mpeg2enc (-z b)." \
  "mpeg2video 352x288 yuv420p 8" "top_field_first=0 progressive_frame=0 frame_pred_frame_dct=0" \
  "$(y4m "$(src 352x288 50)" 8 interlace=scan=bff:lowpass=0) | $M2E -f 3 -I 1 -z b -R 2 -b 3000 -o \$OUT"
fixture mpeg2enc_pulldown_352x480.m2v \
  "3:2 pulldown: 23.976 frame/s progressive film coded for 29.97 display, repeat_first_field and top_field_first alternating (mpeg2enc -p)." \
  "mpeg2video 352x480 yuv420p 16" "repeat_first_field=1 repeat_first_field=0 top_field_first=1 top_field_first=0 progressive_frame=1" \
  "$(y4m "$(src 352x480 24000/1001)" 16) | $M2E -f 3 -p -R 2 -b 1500 -o \$OUT"
fixture mpeg2enc_hires_dc10_352x288.m2v \
  "mpeg2enc's high-resolution intra matrix (-K hi-res) with DC precision 10 (-D 10)." \
  "mpeg2video 352x288 yuv420p 12" "intra_dc_precision=2 load_intra_quantiser_matrix=1" \
  "$(y4m "$(src 352x288 25)" 12) | $M2E -f 3 -K hi-res -D 10 -R 2 -b 3000 -o \$OUT"

# --- User data and time codes ----------------------------------------------------------------------
# Caption input: ffmpeg's encoder writes A53 captions (user data "GA94") only when its input frames
# carry caption side data, which ffmpeg's decoder attaches when a stream has them. So a plain stream
# is made first, CEA-608 caption bytes (a roll-up command, then the text "ZELNAR CAPTION TEST " two
# characters a picture, odd parity) are written into it as user data after each picture's
# extensions by tools/inject_user_data.pl, and that stream is encoded again with -a53cc 1: the
# captions of the fixture are the encoder's own user data units.
fixture mpeg2_captions_176x144.m2v \
  "A53 closed captions (user data \"GA94\" after every picture's extensions), written by ffmpeg's encoder." \
  "mpeg2video 176x144 yuv420p 24" "user=24 user_data=1" \
  "$FF -f lavfi -i \"$(src 176x144 25)\" -frames:v 24 $M2 -q:v 4 -g 12 -bf 2 -f mpeg2video \$OUT.src && perl tools/inject_user_data.pl --captions \$OUT.src \$OUT.cc && $FF -i \$OUT.cc $M2 -q:v 4 -g 12 -bf 2 -a53cc 1 -f mpeg2video \$OUT"
fixture mpeg2_user_data_levels_176x144.m2v \
  "User data at all three levels: after each sequence header (\"ZELNAR SEQUENCE n\"), after each GOP header (\"ZELNAR GOP n\") and, from the encoder, captions after each picture. The sequence and GOP items are written into the caption fixture by tools/inject_user_data.pl." \
  "mpeg2video 176x144 yuv420p 24" "user>26" \
  "perl tools/inject_user_data.pl --levels tests/data/mpeg2_captions_176x144.m2v \$OUT"
fixture mpeg2_timecode_176x144.m2v "GOP time codes from 10:00:00:00 at 25 frame/s." \
  "mpeg2video 176x144 yuv420p 24" "gop>1 time_code=5246976" \
  "$FF -f lavfi -i \"$(src 176x144 25)\" -frames:v 24 $M2 -q:v 4 -g 12 -bf 2 -timecode 10:00:00:00 -f mpeg2video \$OUT"
fixture mpeg2_timecode_drop_176x120.m2v \
  "Drop-frame GOP time codes at 29.97 frame/s from 00:00:59;24, so the count crosses a minute whose first two picture numbers are dropped." \
  "mpeg2video 176x120 yuv420p 30" "gop>2 time_code=16785112" \
  "$FF -f lavfi -i \"$(src 176x120 30000/1001)\" -frames:v 30 $M2 -q:v 4 -g 12 -bf 2 -timecode 00:00:59\\;24 -f mpeg2video \$OUT"

# --- Sizes and slices ------------------------------------------------------------------------------
fixture mpeg2_tiny_8x8.m2v "An 8x8 picture: smaller than one macroblock." \
  "mpeg2video 8x8 yuv420p 10" "pic>9" \
  "$FF -f lavfi -i \"$(src 8x8 25)\" -frames:v 10 $M2 -q:v 4 -g 6 -bf 2 -f mpeg2video \$OUT"
fixture mpeg2_tiny_16x16.m2v "A 16x16 picture: exactly one macroblock." \
  "mpeg2video 16x16 yuv420p 10" "pic>9" \
  "$FF -f lavfi -i \"$(src 16x16 25)\" -frames:v 10 $M2 -q:v 4 -g 6 -bf 2 -f mpeg2video \$OUT"
fixture mpeg2_odd_34x18.m2v "A 34x18 picture: 3x2 macroblocks, most of the last column and row outside the picture." \
  "mpeg2video 34x18 yuv420p 10" "pic>9" \
  "$FF -f lavfi -i \"$(src 34x18 25)\" -frames:v 10 $M2 -q:v 4 -g 6 -bf 2 -f mpeg2video \$OUT"
fixture mpeg2_odd_174x142.m2v "A 174x142 progressive picture (11x9 macroblocks, partial last column and row), vectors reaching the edges. GOPs of 6: with 12, inverse DCT rounding drift made ffmpeg and mpeg2dec differ by 4 in one sample of the last picture." \
  "mpeg2video 174x142 yuv420p 12" "pic>11" \
  "$FF -f lavfi -i \"$(src 174x142 25)\" -frames:v 12 $M2 -q:v 4 -g 6 -bf 2 -f mpeg2video \$OUT"
fixture mpeg2_odd_interlaced_176x120.m2v \
  "An interlaced 176x120 picture: an interlaced sequence rounds the macroblock rows to a multiple of two (8 rows, 128 lines coded), unlike a progressive one." \
  "mpeg2video 176x120 yuv420p 12" "progressive_sequence=0 frame_pred_frame_dct=0 fieldmc>0" \
  "$FF -f lavfi -i \"$(src 176x120 50)\" -vf interlace=scan=tff:lowpass=0 -frames:v 12 $M2 -b:v 1M -g 12 -bf 2 -flags +ildct+ilme -top 1 -f mpeg2video \$OUT"
fixture mpeg2_slices_352x288.m2v \
  "Several slices per macroblock row: a new slice after every ~700 bytes (-ps 700), so slices start in the middle of rows." \
  "mpeg2video 352x288 yuv420p 12" "maxrow>1" \
  "$FF -f lavfi -i \"$(src 352x288 25)\" -frames:v 12 $M2 -b:v 1500k -g 12 -bf 2 -ps 700 -f mpeg2video \$OUT"

# --- The README's first command ------------------------------------------------------------------
fixture sample_320x240.m2v \
  "The bundled sample for the README's first command: three seconds of the moving test pattern (no noise) at 320x240." \
  "mpeg2video 320x240 yuv420p 75" "pic>74" \
  "$FF -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 75 $M2 -q:v 12 -g 12 -bf 2 -f mpeg2video \$OUT"

if [ $failures -ne 0 ]; then echo "make_fixtures: $failures check(s) failed" >&2; exit 1; fi

if [ "$mode" = make ]; then
  {
    cat <<EOF
# Test streams

Small real MPEG-1 and MPEG-2 video elementary streams for the decoder tests, made by
\`tools/make_fixtures.sh\` (this file is written by it too). The tests read them from here and never
run an encoder; the reference pictures are decoded from them by ffmpeg and mpeg2dec at test time
(tests/support/oracle.h). Run \`tools/make_fixtures.sh --check\` to verify the streams against this
table without encoding, and \`tools/make_fixtures.sh\` to make them again.

Made with $(ffmpeg -version | head -1 | cut -d' ' -f1-3) and mjpegtools $(dpkg-query -W -f='${Version}' mjpegtools 2>/dev/null || echo '(version unknown)') ($(uname -m)); other
versions give other bytes. Sources: testsrc2 with a fixed-seed noise filter, so the pictures have
real detail; every encoder runs on one thread with bit-exact flags.

Each entry gives what the stream exercises, what ffprobe reports (codec, size, pixel format,
pictures), its start-code units (\`seq\` sequence headers, \`gop\`, \`pic\`, \`slice\`, \`user\`
user data, \`ext\` extensions, \`end\` sequence_end_codes, \`maxrow\` the most slices that start in
one macroblock row of one picture) and the macroblock prediction counts (\`fieldmc\` field
prediction in frame pictures, \`dualprime\` dual-prime macroblocks, both from ffmpeg's
\`-debug mb_type\` map), the properties the script checks (\`field=value\` must occur in the headers
as ffmpeg's \`trace_headers\` prints them), and the exact command.

ffmpeg's raw muxer writes no sequence_end_code: the last reference picture of those streams is
output only by a decoder's end-of-stream drain. mpeg2enc's streams end with one.

Cases no encoder here makes (field pictures, 16x8 prediction, which exists only in field pictures,
concealment motion vectors, 4:4:4, D pictures) come from the conformance streams in
../shared/conformance/ or from hand-made units (tests/support/bit_writer.h).

EOF
    for row in "${readme_rows[@]}"; do printf '%s\n\n' "$row"; done
  } >"$out_dir/README.md"
  du -ch "$out_dir"/*.m?v | tail -1 >&2
fi
echo "make_fixtures: all checks passed" >&2
