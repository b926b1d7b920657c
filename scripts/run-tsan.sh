#!/usr/bin/env bash
# Builds the tests of the code that runs threads with ThreadSanitizer into build-tsan/ and runs
# them; exits non-zero on any race report or failure. Qt is not built with ThreadSanitizer, so
# the synchronisation inside its event queue is invisible to it: scripts/tsan.supp names those
# library frames, and nothing of ours.
set -euo pipefail
cd "$(dirname "$0")/.."
targets=(test_imaging_view test_imaging_cms test_imaging_pool test_viewer_cache test_imaging_codecs_video
    test_imaging_thumbs test_viewer_archivepanel test_devices_scan test_editing)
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
# Every test of these programs runs, those that start other programs among them. The tests
# start theirs (tificc, ImageMagick, exiftool, djpeg, dcraw_emu, pdftoppm, the tool) through
# test::RunChild, a fork whose child only execs, which the checker follows; the program starts
# the mail program and the desktop's calls by posix_spawn (platform/desktop/childprogram.h).
# Never through QProcess in code these tests reach: it starts a program by
# clone(CLONE_VM | CLONE_VFORK), and until the exec the child runs in the test's memory on the
# calling thread's checker state, which it spoils for the rest of the run (the checker then
# takes the process for a forked child and dies at the next new thread, forgets locks held and
# reports races under them, or fails a check of its own).
for t in "${targets[@]}"; do
    "build-tsan/tests/$t"
done
