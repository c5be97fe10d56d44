#!/usr/bin/env bash
# expect_status.sh STATUS COMMAND...: runs COMMAND and passes when it exits
# with STATUS exactly, for a control that must fail in one known way.
set -uo pipefail
expected=$1
shift
"$@"
status=$?
if [ "$status" -ne "$expected" ]; then
    echo "FAIL: $1 exited with status $status, not $expected" >&2
    exit 1
fi
