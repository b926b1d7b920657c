#!/usr/bin/env bash
# Builds the tests of the code that runs threads with ThreadSanitizer into build-tsan/ and runs
# them; exits non-zero on any race report or failure. Qt is not built with ThreadSanitizer, so
# the synchronisation inside its event queue is invisible to it: scripts/tsan.supp names those
# library frames, and nothing of ours.
set -euo pipefail
cd "$(dirname "$0")/.."
targets=(test_imaging_view test_imaging_cms test_imaging_pool test_viewer_cache test_imaging_codecs_video
    test_imaging_thumbs test_viewer_archivepanel test_devices_scan)
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBIPIX_LINE_TABLES=ON -DORBIPIX_SANITIZE_THREAD=ON \
    -DORBIPIX_BUILD_TESTS=ON -DORBIPIX_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
# The IO tests too, in the same build, for scripts/tsan-io.sh (which runs them after this).
cmake --build build-tsan -j "${TSAN_JOBS:-$(nproc)}" --target "${targets[@]}" test_imaging_io
export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp"
# The colour tests that compare with tificc start it through QProcess, which starts a program by
# clone(CLONE_VM | CLONE_VFORK): until it execs, the child runs in the test's memory and its calls
# pass through the checker's hooks with the calling thread's records, which they alter (the
# checker then reports accesses made under one lock as races for the rest of the run). They are
# left out here; the tests' own tool runs go through test::RunChild (fork), which the checker
# follows. So is the lossless turn's test, whose child processes (exiftool, djpeg) the checker
# refuses to start once the test has threads, and the camera RAW tests, which start dcraw_emu
# and the image tools, and the archive panel's animated-member test, whose GIF ImageMagick draws.
# The print window's tests are not run: one of them forks from the threaded test and the child
# starts threads, which the checker refuses (they run clean when it is told to go on).
declare -A filters=([test_imaging_cms]='-*AsTificc*'
    [test_viewer_cache]='-*LosslessTurnRewritesTheFile*:RawPictures.*:LoadIntoView.*'
    [test_viewer_archivepanel]='-*ThePanelsKeysActOnAnAnimatedMember*')
for t in "${targets[@]}"; do
    args=()
    if [[ -n "${filters[$t]:-}" ]]; then
        args=(--gtest_filter="${filters[$t]}")
    fi
    "build-tsan/tests/$t" "${args[@]}"
done
