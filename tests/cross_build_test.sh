#!/usr/bin/env bash
# Texts sealed by the Linux build open with the Windows build (under wine),
# and the other way round. Both builds must come from one key file, IV and
# AAD; then, since sealing is deterministic, they also seal alike.
#   bash tests/cross_build_test.sh LINUX_CORVEL WINDOWS_CORVEL_EXE
# Each host loads the library that lies beside it.
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: $0 LINUX_CORVEL WINDOWS_CORVEL_EXE" >&2
    exit 2
fi
linux=$(realpath "$1")
windows=$(realpath "$2")
export WINEDEBUG=-all

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"  # where a failing call's AgentLog.log would land

fail() {
    echo "cross-build: $*" >&2
    [ -s AgentLog.log ] && cat AgentLog.log >&2
    exit 1
}

# One text per line: short and long ones (the longest beyond 749 bytes),
# UTF-8, and every byte value but NUL, LF and CR.
{
    echo "Hello from corvel!"
    echo "x"
    printf 'h\303\251llo w\303\266rld\n'
    for b in $(seq 1 255); do
        [ "$b" -eq 10 ] || [ "$b" -eq 13 ] || printf "\\$(printf '%03o' "$b")"
    done
    echo
    printf '%0749d\n' 7
    printf '%03000d\n' 42
} > texts

"$linux" seal < texts > linux.sealed || fail "the Linux build failed to seal"
wine "$windows" seal < texts > windows.sealed || fail "the Windows build failed to seal"
[ "$(wc -l < linux.sealed)" -eq "$(wc -l < texts)" ] || fail "the Linux build sealed too few lines"
cmp -s linux.sealed windows.sealed || fail "the two builds seal differently (same key file, IV and AAD?)"

wine "$windows" open < linux.sealed > opened.windows || fail "the Windows build does not open what Linux sealed"
cmp -s opened.windows texts || fail "the Windows build opened Linux's texts wrongly"
"$linux" open < windows.sealed > opened.linux || fail "the Linux build does not open what Windows sealed"
cmp -s opened.linux texts || fail "the Linux build opened Windows' texts wrongly"

# One text as an argument each way, with the length given.
text="sealed on one system, opened on the other"
sealed=$("$linux" seal "$text")
[ "$(wine "$windows" open "$sealed" "${#text}")" = "$text" ] || fail "argument round trip Linux -> Windows"
sealed=$(wine "$windows" seal "$text")
[ "$("$linux" open "$sealed" "${#text}")" = "$text" ] || fail "argument round trip Windows -> Linux"

echo "cross-build: $(wc -l < texts) texts sealed alike by both builds and opened by each other"
