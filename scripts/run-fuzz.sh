#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and fuzzes each of them for a short
# fixed time (FUZZ_SECONDS, 30 by default) on a copy of its seeds, as many at once as there are
# cores. Nothing is written into the source tree: the corpora are temporary, and what libFuzzer
# finds goes to a folder of its own that is kept and named when a target fails. Exits non-zero
# when any target finds a crash, leak, hang or excess of memory.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
seconds=${FUZZ_SECONDS:-30}
jobs=${FUZZ_JOBS:-$(nproc)}
# Under CI every run starts from the same random seed, so that its verdict on a change does not
# rest on which inputs a run happened to try; elsewhere each run tries new ones (0: a fresh seed).
# New findings come from longer local runs, e.g. FUZZ_SECONDS=300 with no seed set.
if [[ -n "${FUZZ_SEED:-}" ]]; then
    seed=$FUZZ_SEED
elif [[ "${CI:-}" == true ]]; then
    seed=1
else
    seed=0
fi
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBIPIX_LINE_TABLES=ON \
    -DORBIPIX_SANITIZE=ON -DORBIPIX_BUILD_FUZZ=ON -DORBIPIX_BUILD_TESTS=OFF \
    -DORBIPIX_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target fuzzers

mapfile -t targets < <(awk 'NF' build-fuzz/fuzz/fuzz_targets.txt)
work=$(mktemp -d "${TMPDIR:-/tmp}/orbipix-fuzz.XXXXXX")
findings=$work/findings
mkdir -p "$findings"

# Each target: its seeds copied into a corpus of its own (numbered backups keep the seeds of
# different folders that share a name), then fuzzed from a folder of its own so that nothing
# lands here.
fuzz_one() {
    local name=$1 corpus=$work/corpus-$1 run=$work/run-$1
    mkdir -p "$corpus" "$run"
    grep -v '^$' "$src/build-fuzz/fuzz/fuzz_${name}_seeds.txt" |
        xargs -r -d '\n' cp --backup=numbered -t "$corpus" --
    (cd "$run" && "$src/build-fuzz/bin/fuzz_$name" "$corpus" -max_total_time="$seconds" -seed="$seed" \
        -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/$name-" >"$work/$name.log" 2>&1)
}
export -f fuzz_one
export src work findings seconds seed
# The system's AV1 decoder leaks a few bytes on some damaged data, which is not ours to mend.
export LSAN_OPTIONS="suppressions=$src/fuzz/lsan-system-codecs.supp ${LSAN_OPTIONS:-}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

xargs -P "$jobs" -I{} bash -c 'fuzz_one "$1" || touch "$work/$1.failed"' _ {} \
    < <(printf '%s\n' "${targets[@]}")
failed=0
for name in "${targets[@]}"; do
    final=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/$name.log" | tail -1 || true)
    echo "fuzz_$name: ${final:-no final line}"
    if [[ -e "$work/$name.failed" ]]; then
        failed=1
        echo "---- fuzz_$name failed; the end of its log ($work/$name.log):"
        tail -n 60 "$work/$name.log"
        for found in "$findings/$name"-{crash,leak,timeout,oom}-*; do
            [[ -e "$found" ]] || continue
            echo "fuzz_$name found $found; replay it with: build/bin/fuzz_${name}_replay $found"
        done
    fi
done
if [[ $failed -ne 0 ]]; then
    echo "fuzzing failed; the findings and logs are kept in $work" >&2
    rm -rf "$work"/corpus-* "$work"/run-*
    exit 1
fi
rm -rf "$work"
