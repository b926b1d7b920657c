#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer into
# build/ (and the replays of the large fuzz seeds optimised into build-replay/), checks the
# formatting, runs every test, the threaded code under ThreadSanitizer and every fuzz target for
# a short while. Exits non-zero on any failure; the time of each stage is printed at the end.
set -euo pipefail
cd "$(dirname "$0")"

jobs=$(nproc)
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi

# Wall and processor time (this shell's finished children, user and system) of each stage.
tick=$(getconf CLK_TCK)
stages=()
current=""
children_cpu() { awk -v t="$tick" '{ sub(/^.*\) /, ""); printf "%.1f", ($14 + $15) / t }' /proc/$$/stat; }
stage_begin() { current=$1; stage_wall=$EPOCHSECONDS; stage_cpu=$(children_cpu); }
stage_end() {
    stages+=("$(printf '%-16s %6ds wall %8.0fs cpu' "$current" $((EPOCHSECONDS - stage_wall)) \
        "$(awk -v a="$(children_cpu)" -v b="$stage_cpu" 'BEGIN { print a - b }')")")
    current=""
}
report() {
    local status=$?
    [[ -n "$current" ]] && stage_end && stages[-1]+="  (failed)"
    echo "== stages ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $(df -h --output=avail . | tail -1 | tr -d ' ') of disk free)"
    printf '%s\n' "${stages[@]}"
    exit "$status"
}
trap report EXIT

stage_begin install
./scripts/install-deps.sh
stage_end

stage_begin configure+build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBIPIX_LINE_TABLES=ON -DORBIPIX_SANITIZE=ON \
    -DORBIPIX_BUILD_TESTS=ON -DORBIPIX_BUILD_BENCH=ON -DORBIPIX_WERROR=ON \
    -DORBIPIX_FUZZ_REPLAY=sanitized "${launcher[@]}"
cmake --build build -j "$jobs"
# The fuzz seeds that decode to large pictures are replayed in full by an optimised build (the
# sanitized build above replays a sample of their cuts): under AddressSanitizer they would cost
# as much as all the other seeds together.
cmake -S . -B build-replay -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBIPIX_LINE_TABLES=ON -DORBIPIX_BUILD_TESTS=OFF \
    -DORBIPIX_BUILD_BENCH=OFF -DORBIPIX_WERROR=ON -DORBIPIX_FUZZ_REPLAY=heavy \
    "${launcher[@]}" >/dev/null
cmake --build build-replay -j "$jobs" --target fuzz_heavy_replays
stage_end

stage_begin format
./scripts/check-format.sh
stage_end

stage_begin ctest
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600
ctest --test-dir build-replay/fuzz --output-on-failure -j "$jobs" --timeout 600
stage_end

# The code that runs threads of its own, once more under ThreadSanitizer (one build for both).
stage_begin tsan
./scripts/run-tsan.sh
./scripts/tsan-io.sh
stage_end

# Every fuzz target fuzzing for a short while from its seeds.
stage_begin fuzz
./scripts/run-fuzz.sh
stage_end
