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
source "$(dirname "$(realpath "$0")")/support/texts_on_both_builds.sh" cross-build
write_texts texts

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
sealed=$("$linux" seal -t "$text")
[ "$(wine "$windows" open -t "$sealed" --length "${#text}")" = "$text" ] || fail "argument round trip Linux -> Windows"
sealed=$(wine "$windows" seal -t "$text")
[ "$("$linux" open -t "$sealed" --length "${#text}")" = "$text" ] || fail "argument round trip Windows -> Linux"

echo "cross-build: $(wc -l < texts) texts sealed alike by both builds and opened by each other"
