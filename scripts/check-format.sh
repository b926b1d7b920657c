#!/usr/bin/env bash
# Fails when a C++ file of ours differs from what .clang-format makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -co --exclude-standard -- src tests tools bench fuzz |
    while read -r f; do [[ -f "$f" ]] && echo "$f"; done |
    grep -E '\.(h|hpp|cpp|cc)$' || true)
[[ ${#files[@]} -eq 0 ]] && exit 0
clang-format --dry-run --Werror "${files[@]}"
