#!/usr/bin/env bash
# Builds libcorvel.so and the corvel host in build/demo with a fresh random
# build key (drawn once for that tree), then seals a sample text and opens it.
#   bash scripts/demo.sh ["text to seal"]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh cmake ninja-build g++

text=${1:-"Hello from corvel!"}
mkdir -p build
log=build/demo-configure.log
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVEL_BUILD_TESTS=OFF > "$log" 2>&1 \
    || { cat "$log"; exit 1; }
grep 'corvel:' "$log" || true
cmake --build build/demo --target corvel corvel_cli > /dev/null

sealed=$(build/demo/corvel seal -t "$text")
opened=$(build/demo/corvel open -t "$sealed")
printf 'text:   %s\nsealed: %s\nopened: %s\n' "$text" "$sealed" "$opened"
[ "$opened" = "$text" ] || { echo "corvel: the round trip did not give the text back" >&2; exit 1; }
