#!/usr/bin/env bash
# Installs what is missing, builds the program optimised into build-release/ (incrementally
# after the first time) and starts it on the given path, or on the bundled samples/ folder.
#   ./run.sh [PATH]      (ORBIPIX_JOBS=N limits the build to N jobs)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

"$here/scripts/install-deps.sh"

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=1
fi
if [[ ! -f "$here/build-release/build.ninja" ]]; then
    cmake -S "$here" -B "$here/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DORBIPIX_SANITIZE=OFF -DORBIPIX_BUILD_TESTS=OFF -DORBIPIX_BUILD_BENCH=OFF \
        "${launcher[@]}" >/dev/null
fi
cmake --build "$here/build-release" --target orbipix -j "${ORBIPIX_JOBS:-$(nproc)}"

# A relative path stays relative to where run.sh was called from.
if [[ $# -eq 0 ]]; then
    set -- "$here/samples"
fi
exec "$here/build-release/bin/orbipix" "$@"
