#!/usr/bin/env bash
# Builds corvel three ways in each sealing mode and runs every test suite:
#   native   - Linux, GCC
#   sanitize - Linux, clang, AddressSanitizer + UndefinedBehaviorSanitizer
#   windows  - corvel.dll cross-compiled with mingw-w64, tests run under wine
# first with the default sealing (gcm), then as siv builds (native-siv,
# sanitize-siv, windows-siv); then checks that texts sealed by the Linux build
# of each mode open with its Windows build and back, that corvel reseal moves
# texts between the modes and keys, and builds the examples
# against the installed package of each gcm build (tests/consumer/run.sh),
# and runs each libFuzzer target (preset fuzz) for a bounded time.
# The builds of a mode share one random test key, drawn by the table
# generator into build/test-key.hex (gcm) and build/test-key-siv.hex (siv).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_deps.sh cmake ninja-build g++ clang libclang-rt-14-dev googletest \
    nlohmann-json3-dev libssl-dev valgrind mingw-w64 wine wine64 binutils-mingw-w64-x86-64 \
    lld llvm pkg-config python3 python3-venv mono-mcs mono-runtime groff-base dpkg-dev unzip

mkdir -p build
gcm_key=build/test-key.hex
siv_key=build/test-key-siv.hex
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$PWD/build/wineprefix}"

key_of() {  # key_of PRESET: the key file of the preset's mode
    case $1 in
        *-siv) echo "$PWD/$siv_key" ;;
        *) echo "$PWD/$gcm_key" ;;
    esac
}

jobs=$(nproc)
presets=(native sanitize windows native-siv sanitize-siv windows-siv)
configure() {
    cmake --preset "$1" -DCORVEL_KEY_FILE="$(key_of "$1")" > "build/$1-configure.log" \
        || { cat "build/$1-configure.log"; exit 1; }
}

# The generator draws the test keys; it needs no key to be built.
configure native
cmake --build --preset native --target corvel_tablegen_tool -j "$jobs"
[ -s "$gcm_key" ] || build/native/corvel-tablegen --mode gcm --new-key "$gcm_key"
[ -s "$siv_key" ] || build/native/corvel-tablegen --mode siv --new-key "$siv_key"

for preset in "${presets[@]}"; do
    echo "=== $preset: configure and build"
    configure "$preset"
    cmake --build --preset "$preset" -j "$jobs"
done

failed=0
for preset in "${presets[@]}"; do
    echo "=== $preset: tests"
    ctest --preset "$preset" -j "$jobs" || failed=1
done

echo "=== tsan: the C++ API's suites under ThreadSanitizer"
configure tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs" || failed=1

for mode in gcm siv; do
    suffix=""
    [ "$mode" = gcm ] || suffix="-$mode"
    echo "=== cross-build ($mode): texts sealed on Linux open on Windows and back"
    bash tests/cross_build_test.sh "build/native$suffix/corvel" "build/windows$suffix/corvel.exe" \
        || failed=1
done

echo "=== reseal: texts moved between the modes and to another key, on Linux and under wine"
# A second gcm build of the library and host only, with a key of its own.
cmake -S . -B build/native-other-key -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVEL_BUILD_TESTS=OFF > build/native-other-key-configure.log \
    || { cat build/native-other-key-configure.log; exit 1; }
cmake --build build/native-other-key --target corvel corvel_cli -j "$jobs" > /dev/null
bash tests/reseal_test.sh build/native build/native-siv build/native-other-key build/windows \
    build/windows-siv || failed=1

echo "=== dotnet: the .NET binding on Mono against the Linux library"
bash tests/dotnet_test.sh build/native || failed=1

echo "=== python: the Python package installed offline, its tests against the Linux library"
bash tests/python_test.sh build/native || failed=1

echo "=== consumers: the installed package from CMake, pkg-config, add_subdirectory, Python, MSVC-style"
bash tests/consumer/run.sh linux build/native "$gcm_key" || failed=1
bash tests/consumer/run.sh windows build/windows "$gcm_key" || failed=1

echo "=== packages: the release archives unpacked, and the consumers built from each"
bash tests/consumer/package_test.sh linux build/native "$gcm_key" || failed=1
bash tests/consumer/package_test.sh windows build/windows "$gcm_key" || failed=1

echo "=== fuzz: libFuzzer targets for 40 s each from their seed corpora"
bash scripts/fuzz.sh --ci 40 || failed=1

if [ "$failed" -ne 0 ]; then
    echo "corvel: some tests FAILED"
    exit 1
fi
echo "corvel: all suites passed"
