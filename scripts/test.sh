#!/usr/bin/env bash
# Builds corvel three ways and runs every test suite:
#   native   - Linux, GCC
#   sanitize - Linux, clang, AddressSanitizer + UndefinedBehaviorSanitizer
#   windows  - corvel.dll cross-compiled with mingw-w64, tests run under wine
# then checks that texts sealed by one build open with the other, builds
# the examples against the installed package of each (tests/consumer/run.sh),
# and runs each libFuzzer target (preset fuzz) for a bounded time.
# All builds share one random test key, drawn into build/test-key.hex.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_deps.sh cmake ninja-build g++ clang libclang-rt-14-dev googletest \
    nlohmann-json3-dev libssl-dev valgrind mingw-w64 wine wine64 binutils-mingw-w64-x86-64 \
    lld llvm pkg-config python3

mkdir -p build
key=build/test-key.hex
if [ ! -s "$key" ]; then
    (umask 077 && od -An -tx1 -N16 /dev/urandom | tr -d ' \n' > "$key")
fi
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$PWD/build/wineprefix}"

jobs=$(nproc)
presets=(native sanitize windows)
for preset in "${presets[@]}"; do
    echo "=== $preset: configure and build"
    cmake --preset "$preset" -DCORVEL_KEY_FILE="$PWD/$key" > "build/$preset-configure.log" \
        || { cat "build/$preset-configure.log"; exit 1; }
    cmake --build --preset "$preset" -j "$jobs"
done

failed=0
for preset in "${presets[@]}"; do
    echo "=== $preset: tests"
    ctest --preset "$preset" -j "$jobs" || failed=1
done

echo "=== cross-build: texts sealed on Linux open on Windows and back"
bash tests/cross_build_test.sh build/native/corvel build/windows/corvel.exe || failed=1

echo "=== consumers: the installed package from CMake, pkg-config, add_subdirectory, Python, MSVC-style"
bash tests/consumer/run.sh linux build/native "$key" || failed=1
bash tests/consumer/run.sh windows build/windows "$key" || failed=1

echo "=== fuzz: libFuzzer targets for 40 s each from their seed corpora"
bash scripts/fuzz.sh --ci 40 || failed=1

if [ "$failed" -ne 0 ]; then
    echo "corvel: some tests FAILED"
    exit 1
fi
echo "corvel: all suites passed"
