#!/usr/bin/env bash
# Builds corvel three ways in each sealing mode and runs every test suite:
#   native   - Linux, GCC
#   sanitize - Linux, clang, AddressSanitizer + UndefinedBehaviorSanitizer
#   windows  - corvel.dll cross-compiled with mingw-w64, tests run under wine
# first with the default sealing (gcm), then as siv builds (native-siv,
# sanitize-siv, windows-siv), an emulated-avx512 build (the AVX-512 kernels
# over portable intrinsics) and an AArch64 build whose suites run under qemu;
# then runs the C++ API's suites under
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
# Each step prints one line when it ends; its output goes to
# build/logs/STEP.log, shown (its end) when the step fails. ctest's closing
# summary is printed as is. Steps that do not need each other's results run
# side by side (see run_steps below); a step whose prerequisite failed is
# reported as skipped, and any failure makes the exit status 1.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_deps.sh cmake ninja-build g++ clang libclang-rt-14-dev googletest \
    nlohmann-json3-dev libcli11-dev libssl-dev valgrind mingw-w64 wine wine64 binutils-mingw-w64-x86-64 \
    lld llvm pkg-config python3 python3-venv python3-build python3-hatchling python3-mypy \
    mono-mcs mono-runtime nuget groff-base dpkg-dev unzip lintian libsimde-dev \
    g++-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user ccache

mkdir -p build
logs=build/logs
status_dir=build/step-status
rm -rf "$logs" "$status_dir"
mkdir -p "$logs" "$status_dir"
gcm_key=build/test-key.hex
siv_key=build/test-key-siv.hex
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$PWD/build/wineprefix}"
# One compiler cache for the trees of this checkout (build/ccache), so that
# a file two trees compile with the same command is compiled once: the siv
# trees' files that do not depend on the mode, the rotation builds' library
# files. Paths under the checkout are made relative and the build directory
# is left out of the hash, so that trees at the same depth share; the
# compiler's dependency file stands in for a preprocessor run; results are
# stored uncompressed. A tree takes the launcher when it is first
# configured.
export CCACHE_DIR="$PWD/build/ccache" CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1 \
    CCACHE_NOCOMPRESS=1
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
# CORVEL_JOBS: the jobs of each build and ctest run, on a shared machine.
jobs=${CORVEL_JOBS:-$(nproc)}
failed=0

# report NAME STATUS SECONDS: the step's line; on a failure the end of its
# log, and the run is marked failed; a ctest step that passed adds ctest's
# closing lines.
report() {
    local name=$1 status=$2 seconds=$3 log="$logs/$1.log"
    if [ "$status" -eq 0 ]; then
        printf '%-34s ok (%ds)\n' "$name" "$seconds"
        case $name in
            ctest-*) sed -n '/% tests passed/,$p' "$log" ;;
        esac
    else
        printf '%-34s FAILED (%ds); the end of %s:\n' "$name" "$seconds" "$log"
        tail -n 60 "$log" | sed 's/^/    /'
        failed=1
    fi
}

# task NAME WEIGHT "PREREQUISITES" COMMAND...: a step for run_steps, started
# once every step named in PREREQUISITES has passed (never, when one of them
# failed or was skipped). WEIGHT is the processors it keeps busy: 1 for a
# build or a CPU-bound suite, 0 for a step that mostly waits (on wine, on
# sleeps, on the disk), all for one that takes every processor. The order
# of the tasks is their priority.
declare -A task_weight task_needs task_command task_state task_pid
tasks=()
task() {
    local name=$1 weight=$2 needs=$3
    shift 3
    tasks+=("$name")
    task_weight[$name]=$weight
    task_needs[$name]=$needs
    task_command[$name]=$(printf '%q ' "$@")
    task_state[$name]=pending
}

# run_task NAME: in the background. Its status, its seconds, the second it
# started at and the processor time of its processes (user and system, from
# times) go to a file, renamed into place whole, that run_steps reads.
run_task() {
    local name=$1 start=$SECONDS status=0 file="$status_dir/$1"
    eval "${task_command[$name]}" > "$logs/$name.log" 2>&1 || status=$?
    times > "$file.times"  # a builtin: no subshell, whose times would be its own
    echo "$status $((SECONDS - start)) $start $(tail -n 1 "$file.times")" > "$file.new"
    mv "$file.new" "$file"
}

# run_steps: runs the tasks, at most two processors' worth of weight at a
# time (the order decides among the ready ones; steps of weight 0 start as
# soon as they are ready), and reports each as it ends.
run_steps() {
    local capacity=2 used=0 name need weight status seconds ready running changed
    trap 'for name in "${tasks[@]}"; do [ "${task_state[$name]}" != running ] || kill "${task_pid[$name]}" 2> /dev/null || true; done' EXIT
    while :; do
        changed=0
        for name in "${tasks[@]}"; do
            [ "${task_state[$name]}" = pending ] || continue
            ready=1
            for need in ${task_needs[$name]}; do
                case ${task_state[$need]} in
                    passed) ;;
                    failed | skipped)
                        ready=0
                        task_state[$name]=skipped
                        changed=1
                        printf '%-34s skipped (%s %s)\n' "$name" "$need" "${task_state[$need]}"
                        failed=1
                        break
                        ;;
                    *) ready=0 ;;
                esac
            done
            [ "$ready" -eq 1 ] || continue
            weight=${task_weight[$name]}
            [ "$weight" = all ] && weight=$capacity
            [ "$used" -eq 0 ] || [ $((used + weight)) -le "$capacity" ] || continue
            used=$((used + weight))
            task_state[$name]=running
            run_task "$name" &
            task_pid[$name]=$!
        done
        running=0
        for name in "${tasks[@]}"; do
            [ "${task_state[$name]}" = running ] || continue
            if [ -e "$status_dir/$name" ]; then
                changed=1
                read -r status seconds _ < "$status_dir/$name"
                wait "${task_pid[$name]}" || true
                report "$name" "$status" "$seconds"
                if [ "$status" -eq 0 ]; then
                    task_state[$name]=passed
                else
                    task_state[$name]=failed
                fi
                weight=${task_weight[$name]}
                [ "$weight" = all ] && weight=$capacity
                used=$((used - weight))
            else
                running=$((running + 1))
            fi
        done
        # A step that ended or was skipped may have made others ready, or
        # left room for them: look again before waiting.
        [ "$changed" -eq 0 ] || continue
        [ "$running" -ne 0 ] || break
        wait -n || true
    done
    trap - EXIT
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

# The generator draws the test keys; it needs no key to be built.
draw_test_keys() {
    cmake --preset native -DCORVEL_KEY_FILE="$PWD/$gcm_key" &&
        cmake --build --preset native --target corvel_tablegen_tool -j "$jobs" &&
        { [ -s "$gcm_key" ] || build/native/corvel-tablegen --mode gcm --new-key "$gcm_key"; } &&
        { [ -s "$siv_key" ] || build/native/corvel-tablegen --mode siv --new-key "$siv_key"; }
}
task test-keys 1 "" draw_test_keys
# A fresh wine prefix is made once, before anything runs under wine (the
# table generator of a Windows build too). wine64 alone lacks the 32-bit
# rundll32.exe that setting one up starts, and says so ("failed to open
# ...syswow64\rundll32.exe: c0000135"); the 64-bit prefix works without it.
wine_prefix=""
if [ ! -d "$WINEPREFIX" ]; then
    task wine-prefix 0 "" wineboot -i
    wine_prefix=wine-prefix
fi
# Both first, so that the builds start together.
run_steps
if [ "${task_state[test-keys]}" != passed ]; then
    echo "corvel: some tests FAILED (the test keys could not be drawn; logs in $logs/)"
    exit 1
fi

# The test builds, each followed by its preset's suites below: a preset
# named here is built and tested. The builds that others need most come
# first; a siv tree after the gcm tree of its toolchain, whose compiles it
# mostly takes from the cache (the sanitized ones, the longest, with two
# other builds between them).
#   emulated-avx512 - the AVX-512 kernels over SIMDe's portable intrinsics,
#     taken as present: the avx512 kernel set's suites, the Base64 suite and
#     the engine and Base64 fuzzers' seeds, on any x86-64 processor;
#   aarch64 - the AArch64 Linux build on the portable kernel record, its
#     suites under qemu-aarch64: all but those that start a program of the
#     build as a child, which qemu-user cannot run, and the residue suite,
#     which finds the hash subkey left on the stack there.
presets=(native windows sanitize native-siv windows-siv emulated-avx512 aarch64 sanitize-siv)
for preset in "${presets[@]}"; do
    case $preset in
        windows*) task "build-$preset" 1 "$wine_prefix" configure_and_build "$preset" ;;
        *) task "build-$preset" 1 "" configure_and_build "$preset" ;;
    esac
done

# The rotation builds (libraries only; the rotation checks run them through
# the host of build/native and of build/windows) need only the keys and the
# native table generator.
task rotation-builds 1 "$wine_prefix" env CORVEL_JOBS="$jobs" bash tests/rotation_test.sh \
    --builds-only build/native "$gcm_key" build/native-siv "$siv_key" build/windows build/rotation

# A second gcm build of the library only, with a key of its own (without
# debug information or link-time optimisation, as the rotation builds: what
# reseal checks is the key), beside the rotation builds, whose compiles it
# shares; reseal runs it through build/native's host (--library). The
# library is named by its file: the Ninja target corvel is the host's
# executable, which has that name.
build_other_key() {
    cmake -S . -B build/rotation/native-other-key -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCORVEL_BUILD_TESTS=OFF -DCORVEL_LTO=OFF -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" &&
        cmake --build build/rotation/native-other-key --target libcorvel.so.1 -j "$jobs"
}
task build-native-other-key 1 "" build_other_key

# The C++ API's two suites alone, under ThreadSanitizer.
task build-tsan 1 "" configure_and_build tsan

# The libFuzzer targets, built as scripts/fuzz.sh builds them.
build_fuzzers() {
    cmake --preset fuzz -DCORVEL_KEY_FILE="$PWD/$gcm_key" && cmake --build --preset fuzz -j "$jobs"
}
task build-fuzz 1 "" build_fuzzers

# libFuzzer targets for 32 s each from their seed corpora, ahead of the
# suites, so that the shorter steps after them even out the end. On two
# processors or fewer each target is a step of its own; with more, one
# step runs them side by side, a processor each.
fuzz_targets=(open round_trip buffer base64 engine)
if [ "$jobs" -le 2 ]; then
    for target in "${fuzz_targets[@]}"; do
        task "fuzz-$target" 1 build-fuzz bash scripts/fuzz.sh --ci 32 "$target"
    done
else
    task fuzz 1 build-fuzz bash scripts/fuzz.sh --ci 32 "${fuzz_targets[@]}"
fi

# Each preset's suites; those under wine mostly wait.
for preset in "${presets[@]}"; do
    case $preset in
        windows*) task "ctest-$preset" 0 "build-$preset" ctest --preset "$preset" -j "$jobs" ;;
        *) task "ctest-$preset" 1 "build-$preset" ctest --preset "$preset" -j "$jobs" ;;
    esac
done
task ctest-tsan 1 build-tsan ctest --preset tsan -j "$jobs"

# Texts sealed on Linux open on Windows and back, in each mode.
task cross-build-gcm 0 "build-native build-windows" \
    bash tests/cross_build_test.sh build/native/corvel build/windows/corvel.exe
task cross-build-siv 0 "build-native-siv build-windows-siv" \
    bash tests/cross_build_test.sh build/native-siv/corvel build/windows-siv/corvel.exe

# Texts moved between the modes and to another key, on Linux and under wine.
task reseal 0 "build-native build-native-siv build-native-other-key build-windows build-windows-siv" \
    bash tests/reseal_test.sh build/native build/native-siv build/rotation/native-other-key \
    build/windows build/windows-siv
task rotation 0 "rotation-builds build-native build-native-siv build-windows" \
    env CORVEL_JOBS="$jobs" bash tests/rotation_test.sh build/native "$gcm_key" \
    build/native-siv "$siv_key" build/windows build/rotation

# The bindings against the Linux library.
task dotnet 0 "build-native build-windows" bash tests/dotnet_test.sh build/native build/windows
task python 0 build-native bash tests/python_test.sh build/native

# The installed package from CMake, pkg-config, add_subdirectory, Python and
# an MSVC-style host; then the same from each release archive. Each works in
# a directory of its own in the build tree.
task consumers-linux 1 build-native bash tests/consumer/run.sh linux build/native "$gcm_key"
task packages-linux 1 build-native bash tests/consumer/package_test.sh linux build/native "$gcm_key"
task consumers-windows 1 build-windows \
    bash tests/consumer/run.sh windows build/windows "$gcm_key"
task packages-windows 0 build-windows \
    bash tests/consumer/package_test.sh windows build/windows "$gcm_key"

run_steps

if [ "$failed" -ne 0 ]; then
    echo "corvel: some tests FAILED (logs in $logs/)"
    exit 1
fi
echo "corvel: all suites passed"
