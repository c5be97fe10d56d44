#!/usr/bin/env bash
# The options that "corvel --help" lists (made from the parser's definitions)
# and the entries under OPTIONS in the manual page are the same, both ways:
# no option without its entry, no entry of an option the host lacks.
# Usage: manual_test.sh CORVEL CORVEL_1
set -euo pipefail
host=$1 manual=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# An option of --help is a line that starts with "-", up to two spaces; an
# entry of the manual's OPTIONS, a tag line indented by seven.
"$host" --help | tr -d '\r' | grep -E '^-' | sed -E 's/  +.*//' | sort > "$work/help.txt"
groff -man -Tascii -P-cbou "$manual" 2>/dev/null | sed -n '/^OPTIONS/,/^[A-Z]/p' |
    grep -E '^ {7}-' | sed -E 's/^ +//; s/  +.*//' | sort > "$work/manual.txt"
[ -s "$work/help.txt" ] || { echo "no option found in corvel --help" >&2; exit 1; }
if ! diff -u --label "corvel --help" --label "corvel.1 OPTIONS" "$work/help.txt" "$work/manual.txt" >&2; then
    echo "corvel --help and the manual page's OPTIONS differ (above)" >&2
    exit 1
fi
