#!/usr/bin/env bash
# Builds the IO tests with ThreadSanitizer into build-tsan/ and runs them: the IO component's
# thread hand-over must be free of data races. Exits non-zero on any race or failure.
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBIPIX_LINE_TABLES=ON -DORBIPIX_SANITIZE_THREAD=ON \
    -DORBIPIX_BUILD_TESTS=ON -DORBIPIX_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
# The component's tests, its core's and every format family's.
targets=(test_imaging_io test_imaging_io_core)
for family in src/imaging/codecs/*/; do
    family=$(basename "$family")
    [[ -d tests/imaging/codecs/$family ]] && targets+=("test_imaging_codecs_$family")
done
cmake --build build-tsan -j "${JOBS:-$(nproc)}" --target "${targets[@]}"
# Qt's own event dispatcher rather than the uninstrumented glib one.
export QT_QPA_PLATFORM=offscreen QT_NO_GLIB=1
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp ${TSAN_OPTIONS:-}"
# The writer tests compare with ImageMagick, which test::RunTool starts by fork: QProcess's
# process start shares the test's memory with the child and confuses the checker's records of our
# mutexes for the rest of the run (see scripts/run-tsan.sh). The corpus decodes are left out
# unless a filter of one's own is given: they run on the caller's thread alone and take minutes
# each under the checker (the worker-count tests of the banded readers stay).
# The tests that decode on several worker counts run in a process of their own: once the worker
# pool's threads exist, a later test that starts a tool through QProcess forks a threaded process,
# which the checker does not support, and an earlier one leaves it with the lost records above.
if [[ $# -eq 0 ]]; then
    for target in "${targets[@]}"; do
        build-tsan/tests/"$target" \
            --gtest_filter='-*Corpus*:*AnyWorkerCount*'
        build-tsan/tests/"$target" --gtest_filter='*AnyWorkerCount*:-*Corpus*'
    done
    exit 0
fi
for target in "${targets[@]}"; do
    build-tsan/tests/"$target" "$@"
done
