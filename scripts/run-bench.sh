#!/usr/bin/env bash
# Builds the benchmarks optimised and without sanitizers into build-bench/ and runs them all
# (or those whose name is given). Extra arguments after -- go to every benchmark.
# ORBIPIX_JOBS=N limits the build to N jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORBIPIX_SANITIZE=OFF \
    -DORBIPIX_BUILD_TESTS=OFF -DORBIPIX_BUILD_BENCH=ON "${launcher[@]}" >/dev/null
cmake --build build-bench -j "${ORBIPIX_JOBS:-$(nproc)}"

names=()
extra=()
while [[ $# -gt 0 ]]; do
    if [[ "$1" == "--" ]]; then shift; extra=("$@"); break; fi
    names+=("$1"); shift
done
if [[ ${#names[@]} -eq 0 ]]; then
    mapfile -t names < <(find build-bench/bench -maxdepth 1 -type f -executable -printf '%f\n' | sort)
fi
for name in "${names[@]}"; do
    echo "== $name"
    "build-bench/bench/$name" "${extra[@]}"
done
