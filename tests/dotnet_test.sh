#!/usr/bin/env bash
# The .NET binding (bindings/dotnet) on Mono against a Linux build: compiles
# the binding with its tests and its example, checks that it seals as the
# corvel host does (UTF-8 text included) and runs the tests and the example.
#   bash tests/dotnet_test.sh BUILD_DIR
set -euo pipefail
if [ $# -ne 1 ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
build=$(realpath "$1")
src=$(realpath "$(dirname "$0")/..")
work="$build/dotnet"
rm -rf "$work"
mkdir -p "$work/run"

fail() {
    echo "dotnet: FAIL: $*" >&2
    exit 1
}
binding="$src/bindings/dotnet"
mcs -langversion:7 -warnaserror -nologo -out:"$work/SealerTests.exe" "$binding/Corvel.cs" \
    "$binding/tests/SealerTests.cs" || fail "the tests do not compile"
mcs -langversion:7 -warnaserror -nologo -out:"$work/example.exe" "$binding/Corvel.cs" \
    "$binding/example/Example.cs" || fail "the example does not compile"

cd "$work/run"
text="grüße, attack at dawn"
sealed=$("$build/corvel" seal "$text")
# The binding imports "corvel": Mono maps it to libcorvel.so on the loader's path.
export LD_LIBRARY_PATH="$build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
mono "$work/SealerTests.exe" "$text" "$sealed" "$src/tests/support/binding_texts.txt" ||
    fail "the tests failed"
# The same binding over the stand-in library whose every call fails, found
# by the same name.
mkdir -p "$work/failing"
ln -sf "$build/tests/failing_library.so" "$work/failing/libcorvel.so"
LD_LIBRARY_PATH="$work/failing" mono "$work/SealerTests.exe" --failing ||
    fail "the tests against the failing library failed"
mono "$work/example.exe" "$text" > out.txt || { cat out.txt >&2; fail "the example failed"; }
grep -qx "opened: $text" out.txt || { cat out.txt >&2; fail "the example printed no round trip"; }
echo "dotnet: the example sealed and opened"
