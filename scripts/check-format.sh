#!/usr/bin/env bash
# Fails when a C++ file of ours differs from what .clang-format makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    list=(git ls-files -co --exclude-standard -- src tests tools bench fuzz)
else
    # An unpacked copy without git history: every source under the checked folders.
    list=(find src tests tools bench fuzz -type f)
fi
mapfile -t files < <("${list[@]}" |
    while read -r f; do [[ -f "$f" ]] && echo "$f"; done |
    grep -E '\.(h|hpp|cpp|cc)$' || true)
[[ ${#files[@]} -eq 0 ]] && exit 0
clang-format --dry-run --Werror "${files[@]}"
