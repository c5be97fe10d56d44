#!/usr/bin/env bash
# Checks that the shipped library holds none of the test hooks.
#   check_no_test_hooks.sh NM CONTROL FILE...
# No symbol of any FILE (the library, and the archives and objects it is made
# of) may name a hook of the fault-injecting heap. CONTROL, a test that links
# that heap, must name them, so that the check is seen to find them.
set -euo pipefail

nm_tool=$1
control=$2
shift 2
hooks='allocation_faults|fail_nth|fail_above|throw_nth|observe_release|zeroed_read_only|new_throws'

symbols() {
    "$nm_tool" -C "$@" 2>/dev/null || true
}

if ! symbols "$control" | grep -Eq "$hooks"; then
    echo "FAIL: no test hook found in the control $control; the check finds nothing" >&2
    exit 1
fi
failed=0
for file in "$@"; do
    if found=$(symbols "$file" | grep -E "$hooks"); then
        echo "FAIL: $file holds test hooks:"$'\n'"$found" >&2
        failed=1
    fi
done
[ "$failed" -eq 0 ] && echo "no test hook in $# files of the library"
exit "$failed"
