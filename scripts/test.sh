#!/usr/bin/env bash
# Builds corvel three ways in each sealing mode and runs every test suite:
#   native   - Linux, GCC
#   sanitize - Linux, clang, AddressSanitizer + UndefinedBehaviorSanitizer
#   windows  - corvel.dll cross-compiled with mingw-w64, tests run under wine
# first with the default sealing (gcm), then as siv builds (native-siv,
# sanitize-siv, windows-siv); then runs the C++ API's suites under
# ThreadSanitizer (tsan), checks that texts sealed by the Linux build of each
# mode open with its Windows build and back, that corvel reseal moves texts
# between the modes and keys, runs the .NET binding and the Python package
# against the Linux library, builds the examples against the installed
# package of each gcm build and against each release archive
# (tests/consumer/), and runs each libFuzzer target (preset fuzz) for a
# bounded time.
# The builds of a mode share one random test key, drawn by the table
# generator into build/test-key.hex (gcm) and build/test-key-siv.hex (siv).
#
# Each step prints one line; its output goes to build/logs/STEP.log, shown
# (its end) when the step fails. ctest's closing summary is printed as is.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_deps.sh cmake ninja-build g++ clang libclang-rt-14-dev googletest \
    nlohmann-json3-dev libcli11-dev libssl-dev valgrind mingw-w64 wine wine64 binutils-mingw-w64-x86-64 \
    lld llvm pkg-config python3 python3-venv python3-build python3-hatchling python3-mypy \
    mono-mcs mono-runtime nuget groff-base dpkg-dev unzip lintian

mkdir -p build
logs=build/logs
rm -rf "$logs"
mkdir -p "$logs"
gcm_key=build/test-key.hex
siv_key=build/test-key-siv.hex
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$PWD/build/wineprefix}"
jobs=${CORVEL_JOBS:-$(nproc)}  # CORVEL_JOBS: the build and test jobs, on a shared machine
failed=0

# step NAME COMMAND...: runs COMMAND with its output in build/logs/NAME.log
# and prints one line; a failure shows the log's end and marks the run
# failed (step_failed=1 for the caller). COMMAND runs as a condition, where
# set -e does not apply: a function given as COMMAND chains its commands.
step() {
    local name=$1
    shift
    local log="$logs/$name.log" start=$SECONDS
    step_failed=0
    if "$@" > "$log" 2>&1; then
        printf '%-34s ok (%ds)\n' "$name" $((SECONDS - start))
    else
        printf '%-34s FAILED (%ds); the end of %s:\n' "$name" $((SECONDS - start)) "$log"
        tail -n 60 "$log" | sed 's/^/    /'
        failed=1
        step_failed=1
    fi
}
# build_step NAME COMMAND...: a step that what follows needs: a failure ends the run.
build_step() {
    step "$@"
    if [ "$step_failed" -ne 0 ]; then
        echo "corvel: some tests FAILED (a build step failed; logs in $logs/)"
        exit 1
    fi
}
# ctest_step PRESET: the preset's suites; ctest's closing lines are printed
# (on a failure, within the log's end).
ctest_step() {
    step "ctest-$1" ctest --preset "$1" -j "$jobs"
    if [ "$step_failed" -eq 0 ]; then
        sed -n '/% tests passed/,$p' "$logs/ctest-$1.log"
    fi
}

key_of() {  # key_of PRESET: the key file of the preset's mode
    case $1 in
        *-siv) echo "$PWD/$siv_key" ;;
        *) echo "$PWD/$gcm_key" ;;
    esac
}
configure_and_build() {  # configure_and_build PRESET
    cmake --preset "$1" -DCORVEL_KEY_FILE="$(key_of "$1")" && cmake --build --preset "$1" -j "$jobs"
}

# A fresh wine prefix is made once, up front. wine64 alone lacks the 32-bit
# rundll32.exe that setting one up starts, and says so ("failed to open
# ...syswow64\rundll32.exe: c0000135"); the 64-bit prefix works without it.
[ -d "$WINEPREFIX" ] || step wine-prefix wineboot -i

# The generator draws the test keys; it needs no key to be built.
draw_test_keys() {
    cmake --preset native -DCORVEL_KEY_FILE="$PWD/$gcm_key" &&
        cmake --build --preset native --target corvel_tablegen_tool -j "$jobs" &&
        { [ -s "$gcm_key" ] || build/native/corvel-tablegen --mode gcm --new-key "$gcm_key"; } &&
        { [ -s "$siv_key" ] || build/native/corvel-tablegen --mode siv --new-key "$siv_key"; }
}
build_step test-keys draw_test_keys

presets=(native sanitize windows native-siv sanitize-siv windows-siv)
for preset in "${presets[@]}"; do
    build_step "build-$preset" configure_and_build "$preset"
done
for preset in "${presets[@]}"; do
    ctest_step "$preset"
done

# The C++ API's two suites alone, under ThreadSanitizer.
build_step build-tsan configure_and_build tsan
ctest_step tsan

# The AVX-512 kernels over SIMDe's portable intrinsics, taken as present:
# the avx512 kernel set's suites, the Base64 suite and the engine and Base64
# fuzzers' seeds, on any x86-64 processor.
build_emulated_avx512() {
    bash scripts/install_deps.sh libsimde-dev && configure_and_build emulated-avx512
}
build_step build-emulated-avx512 build_emulated_avx512
ctest_step emulated-avx512

# The AArch64 Linux build, cross-compiled, on the portable kernel record, its
# suites under qemu-aarch64 (test preset aarch64): all but those that start
# a program of the build as a child, which qemu-user cannot run, and the
# residue suite, which finds the hash subkey left on the stack there.
build_aarch64() {
    bash scripts/install_deps.sh g++-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user &&
        configure_and_build aarch64
}
build_step build-aarch64 build_aarch64
ctest_step aarch64

# Texts sealed on Linux open on Windows and back, in each mode.
step cross-build-gcm bash tests/cross_build_test.sh build/native/corvel build/windows/corvel.exe
step cross-build-siv bash tests/cross_build_test.sh build/native-siv/corvel build/windows-siv/corvel.exe

# Texts moved between the modes and to another key, on Linux and under wine,
# with a second gcm build of the library and host only, with a key of its own.
build_other_key() {
    cmake -S . -B build/native-other-key -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCORVEL_BUILD_TESTS=OFF && cmake --build build/native-other-key --target corvel corvel_cli -j "$jobs"
}
build_step build-native-other-key build_other_key
step reseal bash tests/reseal_test.sh build/native build/native-siv build/native-other-key \
    build/windows build/windows-siv
step rotation env CORVEL_JOBS="$jobs" bash tests/rotation_test.sh build/native "$gcm_key" \
    build/native-siv "$siv_key" build/rotation

# The bindings against the Linux library.
step dotnet bash tests/dotnet_test.sh build/native
step python bash tests/python_test.sh build/native

# The installed package from CMake, pkg-config, add_subdirectory, Python and
# an MSVC-style host; then the same from each release archive.
step consumers-linux bash tests/consumer/run.sh linux build/native "$gcm_key"
step consumers-windows bash tests/consumer/run.sh windows build/windows "$gcm_key"
step packages-linux bash tests/consumer/package_test.sh linux build/native "$gcm_key"
step packages-windows bash tests/consumer/package_test.sh windows build/windows "$gcm_key"

# libFuzzer targets for 40 s each from their seed corpora.
step fuzz bash scripts/fuzz.sh --ci 40

if [ "$failed" -ne 0 ]; then
    echo "corvel: some tests FAILED (logs in $logs/)"
    exit 1
fi
echo "corvel: all suites passed"
