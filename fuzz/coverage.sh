#!/usr/bin/env bash
# fuzz/coverage.sh SOURCE_TREE BUILD_DIR OUT_DIR [SECONDS]: builds the four
# libFuzzer targets of SOURCE_TREE (preset fuzz) with clang's source-based
# coverage into BUILD_DIR, runs each for SECONDS (default 30) from its seeds
# alone, all four at once, and writes llvm-cov's reports of src/cipher and
# src/encoding to OUT_DIR: one per target and all.report for the four
# together. The build key is the one in build/test-key.hex of this tree.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
src=$(cd "${1:?usage: fuzz/coverage.sh SOURCE_TREE BUILD_DIR OUT_DIR [SECONDS]}" && pwd)
build=${2:?usage: fuzz/coverage.sh SOURCE_TREE BUILD_DIR OUT_DIR [SECONDS]}
out=${3:?usage: fuzz/coverage.sh SOURCE_TREE BUILD_DIR OUT_DIR [SECONDS]}
seconds=${4:-30}
key="$here/build/test-key.hex"
[ -s "$key" ] || { echo "coverage: no build key in $key (scripts/fuzz.sh draws one)"; exit 1; }
targets=(open round_trip base64 engine)
coverage="-fprofile-instr-generate -fcoverage-mapping"

mkdir -p "$build"
build=$(cd "$build" && pwd)
(cd "$src" && cmake --preset fuzz -B "$build" -DCORVEL_KEY_FILE="$key" \
    -DCMAKE_C_FLAGS="$coverage" -DCMAKE_CXX_FLAGS="$coverage" \
    -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate > "$build/coverage-configure.log") \
    || { cat "$build/coverage-configure.log"; exit 1; }
cmake --build "$build" -j 4 --target "${targets[@]/#/fuzz_}"

rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
for target in "${targets[@]}"; do
    mkdir -p "$out/$target-corpus"
    LLVM_PROFILE_FILE="$out/$target.profraw" "$build/fuzz/fuzz_$target" "$out/$target-corpus" \
        "$src/fuzz/corpus/$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
        > "$out/$target.log" 2>&1 &
done
wait

objects=()
cd "$src"
for target in "${targets[@]}"; do
    llvm-profdata merge -sparse "$out/$target.profraw" -o "$out/$target.profdata"
    llvm-cov report "$build/fuzz/fuzz_$target" -instr-profile="$out/$target.profdata" \
        src/cipher src/encoding > "$out/$target.report"
    objects+=(-object "$build/fuzz/fuzz_$target")
done
llvm-profdata merge -sparse "$out"/*.profraw -o "$out/all.profdata"
llvm-cov report "${objects[@]:1}" -instr-profile="$out/all.profdata" src/cipher src/encoding \
    > "$out/all.report"
for target in "${targets[@]}" all; do
    printf '%-11s lines %s\n' "$target" "$(awk '$1 == "TOTAL" {print $(NF-3)}' "$out/$target.report")"
done
