#!/usr/bin/env bash
# Installs what the build and the tests need (on Debian: tools/install_packages.sh test), builds
# both targets and runs every test runner: the native i686 suite (GCC, and clang 14 without changing
# an output byte), the same suite under AddressSanitizer + UndefinedBehaviorSanitizer, the fuzz
# targets (their seed corpora replayed and a minute of fuzzing each, clang with ASan+UBSan), the
# threaded decoder tests under valgrind's
# helgrind, the quick converters under valgrind's memcheck, the 3DNow! forms under qemu-i386 -cpu
# phenom, and the Windows build under wine (its tests, the host program, and the decode tool
# compared with the native one byte for byte).
#
#   tools/test_all.sh            install, build, test
#   tools/test_all.sh --no-install
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 4)

log() { printf '\n=== %s\n' "$*"; }

if [ "${1:-}" != "--no-install" ]; then
  log "packages"
  tools/install_packages.sh test
fi

configure() {  # build dir, toolchain, extra arguments
  local dir=$1 toolchain=$2
  shift 2
  # The tests are built even where the decode command configured the directory without them.
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain" -DZELNAR_TESTS=ON "$@" >/dev/null
}

log "configure"
configure build/linux toolchain-linux-i686.cmake
configure build/asan toolchain-linux-i686.cmake -DZELNAR_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
configure build/win toolchain-mingw-i686.cmake
configure build/clang toolchain-linux-i686-clang.cmake
log "build"
for b in linux asan win clang; do ninja -C build/$b -j "$jobs"; done

export WINEDEBUG=-all
# A wine prefix of this checkout's own: the tests write the library's settings into its win.ini,
# which must not reach (or come from) other wine programs of the same user.
export WINEPREFIX=${ZELNAR_WINEPREFIX:-$root/build/wine-prefix}
# The runners fall into groups that share nothing but the build directories (each test makes its
# own temporary files, and the oracle cache is written through a rename): the groups run at the same
# time, the runners of one group one after the other, and each group's output is printed whole, in
# the order below, when all are done.
run() {  # name, command...
  local name=$1 start=$SECONDS
  shift
  log "$name"
  if "$@"; then
    echo "--- $name: passed ($((SECONDS - start)) s)"
  else
    echo "--- $name: FAILED ($((SECONDS - start)) s)"
  fi
}

group_native() {
  run "formatting (clang-format 14)" tools/check_format.sh
  run "native i686" build/linux/zelnar_tests
  run "instruction sets of the forms" tools/check_instruction_sets.sh build/linux
  run "native host program" build/linux/host_check build/linux/libzelnar.so
  # The threaded decoder tests (the job pool, the slice workers) under helgrind: no data race and no
  # lock-order fault.
  run "helgrind (slice workers)" valgrind --tool=helgrind --error-exitcode=9 -q --suppressions=tools/helgrind.supp build/linux/zelnar_tests \
    --gtest_filter='JobPoolTest.*:SliceWorkerTest.*:*SliceWorkerStreams.OneAndManyWorkersAgree/mpeg2_slices_352x288_m2v:*SliceWorker*Streams.*/mpeg2_slice_per_macroblock_176x144_m2v:*SliceWorkerMpeg2Streams.StateChangesInMidPictureAgree/mpeg2_slices_352x288_m2v:*SliceWorkerMpeg2Streams.DamagedSlicesAgree/tcela_6_slices_m2v'
}
# The sanitizer suite is the longest runner: two groups run at the same time, each runs two quarters
# of it (gtest shards) one after the other. A quarter, not a half, per process: the sanitizer's
# allocator has a 32-bit address space, which half of the suite in one process came to exhaust.
asan_quarter() {  # index, name
  run "ASan+UBSan ($2 quarter)" env ASAN_OPTIONS=detect_leaks=1 GTEST_TOTAL_SHARDS=4 GTEST_SHARD_INDEX=$1 \
    build/asan/zelnar_tests
}
group_asan0() {
  asan_quarter 0 first
  asan_quarter 2 third
}
group_asan1() {
  asan_quarter 1 second
  asan_quarter 3 fourth
}
group_memcheck() {
  # The quick converters of every family under memcheck: no table index, branch or address made from a
  # byte that the call never wrote (their line buffers live on the stack). The two model-only checks
  # over every colour input are left out: they run no converter (about 2 minutes).
  run "memcheck (quick converters)" valgrind --tool=memcheck --error-exitcode=9 -q build/linux/zelnar_tests \
    --gtest_filter='Bgr3*:Quick*:R565*:Rgb16*:AverageRows.*:Members/Bgr3*:Members/Quick*:Members/Rgb16*:Builds/R565*:Forms/DecimateRow.*:Forms/AverageRowsDecimated.*:-QuickRgb32Colour.*ForEveryInput'
}
group_qemu() {
  # The emulated Phenom has 3DNow! and its extensions: the forms that need them must run, not skip,
  # and the whole MPEG-2 decode at the 3DNow! level is compared with the reference decoders
  # (Mpeg2Oracle3DNow on every stream, Mpeg2ChromaFormats at every level; about 15 s).
  run "qemu-i386 -cpu phenom (3DNow!)" env ZELNAR_EXPECT_CPU_BITS=180 \
    qemu-i386 -cpu phenom build/linux/zelnar_tests --gtest_filter='*3dnow*:*3DNow*:Processor*:*Block*:*Mpeg2ChromaFormats*'
  # An Athlon-class processor with the MMX extensions but no SSE: the MMX-extension forms must run there
  # without touching an SSE register.
  run "qemu-i386 -cpu athlon (MMX extensions, no SSE)" env ZELNAR_EXPECT_CPU_BITS=200 \
    qemu-i386 -cpu athlon,-sse,-sse2,-3dnowext,+mmxext build/linux/zelnar_tests \
    --gtest_filter='*mmxext*:*R565*:Processor*:Outputs/RowKernels*:Pairs/DriverCells*:LineHelpers*:PostFilterPrimitives*:Forms/Idct8x8*'
  # The same processor through the frame converter's engine and CMD_GET_FRAME, at every level it has.
  # A run of its own: these tests start converter worker threads, after which the emulator no longer
  # survives the SFENCE that the quick converters' tests step over on this processor.
  run "qemu-i386 -cpu athlon (frame converter, exact rectangles)" env ZELNAR_EXPECT_CPU_BITS=200 \
    qemu-i386 -cpu athlon,-sse,-sse2,-3dnowext,+mmxext build/linux/zelnar_tests \
    --gtest_filter='HandOutRectangle.*:ConvertEngine.EveryLevel*'
  # An Athlon with the 3DNow! extensions and no SSE reports no MMX-extension bit: the forms that the
  # choice installs on either extension (the quick converters' extended-MMX build) must run there;
  # the emulator rejects SFENCE without SSE, so only the members that issue none do.
  run "qemu-i386 -cpu athlon (3DNow! extensions, no SSE)" env ZELNAR_EXPECT_CPU_BITS=100 \
    qemu-i386 -cpu athlon,-sse,-sse2 build/linux/zelnar_tests --gtest_filter='*mmxext*:QuickDispatch.*'
}
# The clang build: the whole native suite, the forms' instruction sets and the 3DNow! forms.
group_clang() {
  run "native i686, clang build" build/clang/zelnar_tests
  run "instruction sets of the forms, clang build" tools/check_instruction_sets.sh build/clang
  run "qemu-i386 -cpu phenom (3DNow!), clang build" env ZELNAR_EXPECT_CPU_BITS=180 \
    qemu-i386 -cpu phenom build/clang/zelnar_tests --gtest_filter='*3dnow*:*3DNow*:Processor*:*Block*:*Mpeg2ChromaFormats*'
}
# The fuzz targets (clang, ASan+UBSan, build/fuzz): every seed once, then a minute of fuzzing each.
# tools/fuzz.sh runs them on two processors (the first two this script may run on), so that the
# inputs that open a stream with workers start slice workers and convert wide pictures in bands.
group_fuzz() {
  run "fuzz seeds replayed" env ZELNAR_JOBS="$jobs" tools/fuzz.sh all 0
  run "fuzz video push path (60 s)" tools/fuzz.sh video_push_fuzzer 60
  run "fuzz sub-picture path (60 s)" tools/fuzz.sh subpic_fuzzer 60
}
group_wine() {
  run "wine (Windows build)" wine build/win/zelnar_tests.exe
  run "wine host program" wine build/win/host_check.exe build/win/zelnar.dll
  # The Windows decode tool through zelnar.dll: the same bytes as the Linux tool.
  run "wine decode tool against the native one" tools/compare_windows_decode.sh build/linux build/win
}

groups=(native asan0 asan1 memcheck qemu wine clang fuzz)
mkdir -p build/logs
wine wineboot -i >/dev/null 2>&1 || true  # make the wine prefix once, before the runners share it
for g in "${groups[@]}"; do group_$g >"build/logs/$g.log" 2>&1 & done
wait
status=0
for g in "${groups[@]}"; do
  cat "build/logs/$g.log"
  if grep -q '^--- .*: FAILED' "build/logs/$g.log"; then status=1; fi
done
log "runners"
for g in "${groups[@]}"; do grep "^--- " "build/logs/$g.log" || true; done

if [ $status -ne 0 ]; then log "some runners failed"; fi
exit $status
