#!/usr/bin/env bash
# Packs the Corvel NuGet package with Debian's nuget under Mono (no .NET SDK
# needed): Corvel.dll compiled by mcs, LICENSE, and the native library of each
# build given, under runtimes/<rid>/native.
#   bash bindings/dotnet/pack.sh OUT_DIR LINUX_BUILD [WINDOWS_BUILD]
# LINUX_BUILD holds libcorvel.so.1, WINDOWS_BUILD corvel.dll. Give builds of
# the same key file: a text opens only with a library built from its key.
set -euo pipefail
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: $0 OUT_DIR LINUX_BUILD [WINDOWS_BUILD]" >&2
    exit 2
fi
here=$(realpath "$(dirname "$0")")
out=$(realpath -m "$1")
stage="$out/stage"
rm -rf "$stage"
mkdir -p "$stage/runtimes/linux-x64/native" "$out"
mcs -langversion:7 -warnaserror -nologo -target:library -out:"$stage/Corvel.dll" "$here/Corvel.cs"
cp "$here/../../LICENSE" "$stage/LICENSE"
# Stripped copies of the files (a package holds no links), as the release
# archives carry them.
strip --strip-unneeded -o "$stage/runtimes/linux-x64/native/libcorvel.so" "$2/libcorvel.so.1"
if [ $# -eq 3 ]; then
    mkdir -p "$stage/runtimes/win-x64/native"
    x86_64-w64-mingw32-strip --strip-unneeded -o "$stage/runtimes/win-x64/native/corvel.dll" \
        "$3/corvel.dll"
fi
# nuget keeps its caches and settings under HOME: those of this packing only.
HOME="$out/home" nuget pack "$here/Corvel.nuspec" -BasePath "$stage" -OutputDirectory "$out" \
    -NonInteractive
