#!/bin/sh
# Configures and builds one build tree: scripts/build.sh DIR [cmake options...]
set -e
cd "$(dirname "$0")/.."
dir="$1"; shift
cmake -S . -B "$dir" "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
