#!/usr/bin/env bash
# corvel reseal --jobs N against --jobs 1 on a store of LINES lines (default
# 1,000,000 texts of 40 to 140 bytes), each run ROUNDS times alternating
# between the job counts; prints the median time and its range, the ratio
# to one job, and checks that every run gives the same output.
#   taskset -c 2-9 bash bench/reseal_jobs.sh BUILD_DIR [ROUNDS] [LINES]
set -euo pipefail
build=$(realpath "$1")
rounds=${2:-5}
lines=${3:-1000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 -c '
import sys
n = int(sys.argv[1])
out = sys.stdout
for i in range(n):
    out.write(f"stored text {i:07d} " + "abcdefghij" * (2 + i % 11) + "\n")
' "$lines" > "$work/texts"
"$build/corvel" seal --jobs 8 < "$work/texts" > "$work/store"
library="$build/libcorvel.so.1"
declare -A times
for ((r = 0; r < rounds; ++r)); do
    for jobs in 1 2 4 8; do
        start=$(date +%s.%N)
        "$build/corvel" reseal --from "$library" --jobs "$jobs" < "$work/store" > "$work/out"
        end=$(date +%s.%N)
        cmp -s "$work/out" "$work/store" || { echo "reseal --jobs $jobs gave another output" >&2; exit 1; }
        times[$jobs]+="$(echo "$end - $start" | bc) "
    done
done
echo "reseal of $lines lines ($(wc -c < "$work/store") bytes), $rounds rounds, seconds:"
one=""
for jobs in 1 2 4 8; do
    read -r median low high < <(tr ' ' '\n' <<< "${times[$jobs]}" | grep . | sort -g |
        awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)], v[1], v[NR] }')
    [ -n "$one" ] || one=$median
    printf '  --jobs %d: %.3f s (%.3f-%.3f), %.2fx of --jobs 1\n' "$jobs" "$median" "$low" "$high" \
        "$(echo "$one / $median" | bc -l)"
done
