#!/usr/bin/env bash
# Configures and builds into build/ (or $CORVANE_BUILD_DIR).
#   build.sh                          configure if needed, build everything
#   build.sh --say NAME TARGET...     build only those targets, telling the
#                                     terminal first
# The configuration runs only when the build folder has none yet: the build
# itself configures again when a CMake file or a folder's list of sources
# changed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${CORVANE_BUILD_DIR:-$top/build}
say=""
if [ "${1:-}" = --say ]; then
    say=$2
    shift 2
fi
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
first=0
if [ ! -f "$dir/CMakeCache.txt" ] || { [ ! -f "$dir/build.ninja" ] && [ ! -f "$dir/Makefile" ]; }; then
    first=1
    gen=()
    if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null; then gen=(-G Ninja); fi
    [ -n "$say" ] && echo "Configuring the build in $dir"
    cmake -S "$top" -B "$dir" "${gen[@]}" >/dev/null
fi
if [ -n "$say" ]; then
    if [ "$first" = 1 ]; then
        echo "Building $say (first time: several minutes)"
    else
        echo "Building $say"
    fi
fi
cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
