#!/usr/bin/env bash
# Checks, on the compiled objects of the library, that each source file uses only the instruction
# sets its processor form allows, and that every form file really uses its own:
#   plain files          no MMX, no SSE (EMMS, which entry points issue, is allowed)
#   *_mmx.cpp            MMX only: no MMX-extension, 3DNow! or SSE instruction, no XMM register
#   *_mmxext.cpp         MMX and the MMX extensions; XMM only in functions named for SSE (and in
#                        mc_put_16_full_mmxext, whose copy is SSE by design)
#   *_3dnow.cpp          MMX, the MMX extensions and 3DNow!; no XMM register
#   *_sse.cpp, *_sse2.cpp anything up to their set
# and, for the quick converters (quick/), whose builds must run on every processor that the build
# choice sends to them:
#   quick/*_3dnow.cpp    MMX and 3DNow! only (no MMX-extension instruction), and the pair means
#                        with the 3DNow! byte average PAVGUSB
#   quick_<...>_plain    defined only in *_mmx.cpp files (MMX only), quick_<...>_3dnow only in
#                        *_3dnow.cpp files, quick_<...>_mmxext only in *_mmxext.cpp files
# A form file also defines no weak symbol: the linker keeps one copy of a weak (inline) function for
# the whole library, which could be another form's, compiled for instructions this form may not use.
# Usage: tools/check_instruction_sets.sh BUILD_DIR   (a Linux build: it reads its object files)
set -euo pipefail
build=${1:?usage: check_instruction_sets.sh BUILD_DIR}
objects=$(find "$build/CMakeFiles/zelnar_objects.dir" -name '*.o' | sort)
[ -n "$objects" ] || { echo "no library objects under $build"; exit 2; }

status=0
for object in $objects; do
  source=$(basename "$object" .o)   # e.g. idct_mmx.cpp
  stem=${source%.cpp}
  case "$stem" in
    *_sse2) form=sse2 ;;
    *_sse) form=sse ;;
    *_3dnow) form=3dnow ;;
    *_mmxext) form=mmxext ;;
    *_mmx) form=mmx ;;
    *) form=plain ;;
  esac
  quick=0
  case "$object" in */quick/*) quick=1 ;; esac
  report=$(objdump -d -C --no-show-raw-insn "$object" | awk -v form="$form" -v file="$source" -v quick="$quick" '
    BEGIN {
      # MMX-extension (integer SSE on MMX registers) and 3DNow! mnemonics.
      split("pavgb pavgw pshufw pmaxub pminub pmaxsw pminsw pmovmskb pextrw pinsrw pmulhuw psadbw movntq maskmovq sfence prefetchnta prefetcht0 prefetcht1 prefetcht2", e, " ")
      for (i in e) ext[e[i]] = 1
      split("femms pavgusb pf2id pf2iw pfacc pfadd pfcmpeq pfcmpge pfcmpgt pfmax pfmin pfmul pfnacc pfpnacc pfrcp pfrcpit1 pfrcpit2 pfrsqit1 pfrsqrt pfsub pfsubr pi2fd pi2fw pmulhrw pswapd prefetch prefetchw", t, " ")
      for (i in t) amd[t[i]] = 1
      fn = "?"; bad = 0; uses_mm = 0; uses_xmm = 0; uses_ext = 0; uses_amd = 0; uses_pavgusb = 0
    }
    /^[0-9a-f]+ <.*>:$/ {
      fn = $0; sub(/^[0-9a-f]+ </, "", fn); sub(/>:$/, "", fn)
      # A quick converter lives in the file of its build.
      if (match(fn, /^zelnar::quick_[a-z0-9_]+_(plain|3dnow|mmxext)\(/)) {
        build = substr(fn, 1, RLENGTH - 1); sub(/.*_/, "", build)
        want = build == "plain" ? "mmx" : build
        if (form != want) printf "%s: %s: the %s build outside a *_%s.cpp file\n", file, fn, build, want
      }
      next
    }
    /^ +[0-9a-f]+:\t/ {
      line = $0; sub(/^ +[0-9a-f]+:\t/, "", line)
      n = split(line, part, /[ \t]+/); op = part[1]
      if (op == "emms") next
      has_mm = (line ~ /%mm[0-7]/); has_xmm = (line ~ /%xmm[0-7]/)
      is_ext = (op in ext); is_amd = (op in amd)
      if (has_mm) uses_mm = 1
      if (has_xmm) uses_xmm = 1
      if (is_ext) uses_ext = 1
      if (is_amd) uses_amd = 1
      if (op == "pavgusb") uses_pavgusb = 1
      why = ""
      if (form == "plain" && (has_mm || has_xmm || is_ext || is_amd)) why = "SIMD in a plain file"
      if (form == "mmx" && (has_xmm || is_ext || is_amd)) why = "beyond MMX"
      if (form == "mmxext" && is_amd) why = "3DNow! in an MMX-extension file"
      # mc_put_16_full_mmxext copies with SSE by design (it is installed only with CPU_SSE).
      if (form == "mmxext" && has_xmm && fn !~ /sse|mc_put_16_full_mmxext/) why = "SSE register outside a function named for SSE"
      if (form == "3dnow" && has_xmm) why = "SSE register in a 3DNow! file"
      if (form == "3dnow" && quick && is_ext) why = "MMX-extension instruction in the quick 3DNow! build"
      if (why != "" && bad < 5) { printf "%s: %s: %s: %s\n", file, fn, why, line; bad++ }
    }
    END {
      if (form == "mmx" && !uses_mm) printf "%s: an MMX form file without MMX code\n", file
      if (form == "mmxext" && !uses_ext) printf "%s: an MMX-extension form file without MMX-extension code\n", file
      if ((form == "sse" || form == "sse2") && !uses_xmm) printf "%s: an SSE form file without SSE code\n", file
      if (form == "3dnow" && !uses_mm) printf "%s: a 3DNow! form file without MMX code\n", file
      if (form == "3dnow" && quick && !uses_pavgusb) printf "%s: a quick 3DNow! build without PAVGUSB\n", file
    }')
  if [ "$form" != plain ]; then
    weak=$(nm -C --defined-only "$object" | awk -v file="$source" '$2 ~ /^[WVu]$/ { $1 = ""; $2 = ""; sub(/^ +/, ""); printf "%s: weak symbol in a form file: %s\n", file, $0 }' | head -n 5)
    if [ -n "$weak" ]; then report=${report:+$report$'\n'}$weak; fi
  fi
  if [ -n "$report" ]; then
    printf '%s\n' "$report"
    status=1
  fi
done
if [ $status -eq 0 ]; then echo "instruction sets: every object keeps to its form"; fi
exit $status
