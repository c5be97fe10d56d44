#!/usr/bin/env bash
# The .NET binding (bindings/dotnet) on Mono against a Linux build: packs the
# NuGet package (bindings/dotnet/pack.sh), checks what it holds, compiles the
# tests against the Corvel.dll in it and runs them with its native library;
# compiles the example from Corvel.cs, checks that the binding seals as the
# corvel host does (UTF-8 text included) and runs the example. With a Windows
# build as well, the package holds its corvel.dll too.
#   bash tests/dotnet_test.sh BUILD_DIR [WINDOWS_BUILD_DIR]
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 BUILD_DIR [WINDOWS_BUILD_DIR]" >&2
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
bash "$binding/pack.sh" "$work/nuget" "$build" ${2:+"$(realpath "$2")"} > "$work/pack.log" 2>&1 ||
    { cat "$work/pack.log" >&2; fail "bindings/dotnet/pack.sh"; }
packages=("$work"/nuget/Corvel.*.nupkg)
[ ${#packages[@]} -eq 1 ] && [ -f "${packages[0]}" ] || fail "pack.sh made no single Corvel.*.nupkg"
package=${packages[0]}
unzip -Z1 "$package" | sort > "$work/package.list"
wanted="LICENSE lib/net45/Corvel.dll runtimes/linux-x64/native/libcorvel.so${2:+ runtimes/win-x64/native/corvel.dll}"
for file in $wanted; do
    grep -qxF "$file" "$work/package.list" || fail "the package lacks $file"
done
unzip -q "$package" -d "$work/package"
native="$work/package/runtimes/linux-x64/native"

mcs -langversion:7 -warnaserror -nologo -out:"$work/SealerTests.exe" \
    -r:"$work/package/lib/net45/Corvel.dll" "$binding/tests/SealerTests.cs" ||
    fail "the tests do not compile against the package's Corvel.dll"
# Beside the tests, where Mono finds the assemblies they reference.
cp "$work/package/lib/net45/Corvel.dll" "$work/"
mcs -langversion:7 -warnaserror -nologo -out:"$work/example.exe" "$binding/Corvel.cs" \
    "$binding/example/Example.cs" || fail "the example does not compile"

cd "$work/run"
text="grüße, attack at dawn"
sealed=$("$build/corvel" seal -t "$text")
# The binding imports "corvel": Mono maps it to libcorvel.so on the loader's
# path, here the package's.
LD_LIBRARY_PATH="$native" mono "$work/SealerTests.exe" "$text" "$sealed" \
    "$src/tests/support/binding_texts.txt" || fail "the tests against the package failed"
export LD_LIBRARY_PATH="$build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
# The same binding over the stand-in library whose every call fails, found
# by the same name.
mkdir -p "$work/failing"
ln -sf "$build/tests/failing_library.so" "$work/failing/libcorvel.so"
LD_LIBRARY_PATH="$work/failing" mono "$work/SealerTests.exe" --failing ||
    fail "the tests against the failing library failed"
# With no library to be found, each call names the file and how to provide it.
mkdir -p "$work/empty"
LD_LIBRARY_PATH="$work/empty" mono "$work/SealerTests.exe" --missing ||
    fail "the tests without a library failed"
if LD_LIBRARY_PATH="$work/empty" mono "$work/example.exe" > out.txt 2> err.txt ||
    [ "$(wc -l < err.txt)" -ne 1 ] || ! grep -q "libcorvel.so was not found" err.txt; then
    cat out.txt err.txt >&2
    fail "the example without a library did not say in one line what is missing"
fi
mono "$work/example.exe" "$text" > out.txt || { cat out.txt >&2; fail "the example failed"; }
grep -qx "opened: $text" out.txt || { cat out.txt >&2; fail "the example printed no round trip"; }
echo "dotnet: $(basename "$package") packed and tested from its contents; the example sealed and opened"
