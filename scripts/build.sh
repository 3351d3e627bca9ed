#!/usr/bin/env bash
# Configures and builds into build/ (or $CORVANE_BUILD_DIR).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${CORVANE_BUILD_DIR:-$top/build}
gen=()
if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null; then gen=(-G Ninja); fi
cmake -S "$top" -B "$dir" "${gen[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)"
