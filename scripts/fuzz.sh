#!/usr/bin/env bash
# fuzz.sh [--ci] SECONDS [TARGET...]: builds the libFuzzer targets (preset
# fuzz, build/fuzz) and runs each for SECONDS, several at once (at most one
# per core), then prints each run's final numbers. Fails when any run finds
# something: the input that did it lands in build/fuzz-runs/TARGET/.
#
# Long runs (the default) keep their corpus in build/fuzz-runs/TARGET/corpus
# from one run to the next, seeded from fuzz/corpus/TARGET, and take inputs of
# up to 100 KB from the start (-len_control=0). --ci starts from the seeds
# alone, in build/fuzz-ci/TARGET (emptied first), with libFuzzer's usual
# growth of input sizes.
# Targets: open round_trip buffer base64 engine (default: all five).
set -euo pipefail
cd "$(dirname "$0")/.."

ci=0
if [ "${1:-}" = "--ci" ]; then
    ci=1
    shift
fi
seconds=${1:?usage: scripts/fuzz.sh [--ci] SECONDS [TARGET...]}
shift
targets=("$@")
[ ${#targets[@]} -ne 0 ] || targets=(open round_trip buffer base64 engine)

bash scripts/install_deps.sh cmake ninja-build clang libclang-rt-14-dev libssl-dev

# The fuzzers read the build key from its file, as the other builds do.
# Runs started side by side (scripts/test.sh starts one per target) take
# turns to configure and build the tree.
mkdir -p build
exec 9> build/fuzz.lock
flock 9
key=build/test-key.hex
cmake --preset fuzz -DCORVEL_KEY_FILE="$PWD/$key" > build/fuzz-configure.log \
    || { cat build/fuzz-configure.log; exit 1; }
# The table generator draws the key when there is none yet.
if [ ! -s "$key" ]; then
    cmake --build --preset fuzz --target corvel_tablegen_tool
    build/fuzz/corvel-tablegen --new-key "$key"
fi
cmake --build --preset fuzz
flock -u 9

if [ "$ci" -eq 1 ]; then
    runs=build/fuzz-ci
    for target in "${targets[@]}"; do
        rm -rf "${runs:?}/$target"
    done
    options=()
else
    runs=build/fuzz-runs
    options=(-len_control=0 -max_len=102400)
fi
jobs=$(nproc)
[ "$jobs" -le ${#targets[@]} ] || jobs=${#targets[@]}

run_target() {
    local target=$1 dir="$runs/$1"
    mkdir -p "$dir/corpus"
    # A finding leaves its input in $dir/ and makes libFuzzer exit nonzero.
    local status=0
    build/fuzz/fuzz/fuzz_"$target" "$dir/corpus" "fuzz/corpus/$target" \
        -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
        -artifact_prefix="$dir/" "${options[@]}" > "$dir/log" 2>&1 || status=$?
    echo "$status" > "$dir/status"
}

# A target without seeds would start from nothing, and its seeds' checks
# would pass unseen.
for target in "${targets[@]}"; do
    if [ -z "$(ls -A "fuzz/corpus/$target" 2>/dev/null)" ]; then
        echo "fuzz: no seeds in fuzz/corpus/$target: its seeds cannot be run" >&2
        exit 1
    fi
done

echo "=== fuzz: ${targets[*]}, $seconds s each, $jobs at a time"
running=0
for target in "${targets[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    rm -f "$runs/$target/status"
    run_target "$target" &
    running=$((running + 1))
done
wait

failed=()
for target in "${targets[@]}"; do
    [ "$(cat "$runs/$target/status" 2>/dev/null)" = 0 ] || failed+=("$target")
done

printf '%-11s %12s %8s %6s %7s %14s  %s\n' target executions exec/s cov ft corpus result
for target in "${targets[@]}"; do
    log="$runs/$target/log"
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true)
    [ -n "$done_line" ] || done_line=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")
    corp=$(sed -n 's/.* corp: \([^ ]*\).*/\1/p' <<<"$done_line")
    result=ok
    [[ " ${failed[*]} " != *" $target "* ]] || result="FOUND SOMETHING: see $log"
    printf '%-11s %12s %8s %6s %7s %14s  %s\n' "$target" "${execs:-?}" "${rate:-?}" \
        "${cov:-?}" "${ft:-?}" "${corp:-?}" "$result"
done

if [ ${#failed[@]} -ne 0 ]; then
    for target in "${failed[@]}"; do
        echo "--- $target: the end of $runs/$target/log"
        tail -n 40 "$runs/$target/log"
    done
    echo "fuzz: findings in ${failed[*]}"
    exit 1
fi
