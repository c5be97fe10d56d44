#!/usr/bin/env bash
# The release archives of a build, as a user who downloads one meets them:
# makes them with CPack, checks what each holds, unpacks it and runs the
# consumer checks of tests/consumer/run.sh against the unpacked tree.
#   linux:   the .tar.gz and the .deb (unpacked with dpkg-deb -x, no install)
#   windows: the .zip, its hosts run under wine
#   bash tests/consumer/package_test.sh linux|windows BUILD_DIR KEY_FILE
set -euo pipefail
if [ $# -ne 3 ]; then
    echo "usage: $0 linux|windows BUILD_DIR KEY_FILE" >&2
    exit 2
fi
platform=$1
build=$(realpath "$2")
key=$(realpath "$3")
here=$(realpath "$(dirname "$0")")
work="$build/package-test"
rm -rf "$work" "$build/packages"
mkdir -p "$work"

fail() {
    echo "package ($platform): FAIL: $*" >&2
    exit 1
}
(cd "$build" && cpack > "$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
version=$(sed -n 's/^#define CORVEL_VERSION_STRING "\(.*\)"$/\1/p' "$build/generated/include/corvel_version.h")

# expect_files LIST_FILE FILE...: each FILE is in the archive's list.
expect_files() {
    local list=$1
    shift
    for f in "$@"; do
        grep -qE "(^|/)$f$" "$list" || fail "$(basename "$list" .list) holds no $f"
    done
}

case "$platform" in
linux)
    tgz=$(ls "$build"/packages/corvel-*-linux-*.tar.gz)
    deb=$(ls "$build"/packages/corvel_*.deb)
    tar -tzf "$tgz" > "$work/tgz.list"
    expect_files "$work/tgz.list" "lib/libcorvel.so" "lib/libcorvel.so.1" "lib/libcorvel.so.$version" \
        include/corvel.h include/corvel.hpp include/corvel_version.h lib/cmake/corvel/corvelConfig.cmake \
        lib/pkgconfig/corvel.pc bin/corvel share/doc/corvel/LICENSE share/man/man1/corvel.1
    mkdir "$work/tgz"
    tar -xzf "$tgz" -C "$work/tgz"
    bash "$here/run.sh" linux "$build" "$key" "$work/tgz/$(basename "$tgz" .tar.gz)" tar.gz

    dpkg-deb -c "$deb" | awk '{print $6}' > "$work/deb.list"
    expect_files "$work/deb.list" "usr/lib/libcorvel.so" "usr/lib/libcorvel.so.1" \
        "usr/lib/libcorvel.so.$version" usr/include/corvel.hpp usr/bin/corvel \
        usr/share/man/man1/corvel.1 usr/share/doc/corvel/LICENSE
    [ "$(dpkg-deb -f "$deb" Package)" = corvel ] && [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
        fail "the .deb is not corvel $version"
    dpkg-deb -f "$deb" Depends | grep -q 'libstdc++6' || fail "the .deb does not depend on libstdc++6"
    dpkg-deb -x "$deb" "$work/deb"
    bash "$here/run.sh" linux "$build" "$key" "$work/deb/usr" deb
    echo "package (linux): $(basename "$tgz") and $(basename "$deb") ($(stat -c %s "$deb") bytes): OK"
    ;;
windows)
    zip=$(ls "$build"/packages/corvel-*-windows-x64.zip)
    unzip -Z1 "$zip" > "$work/zip.list"
    expect_files "$work/zip.list" bin/corvel.dll bin/corvel.exe lib/corvel.lib lib/corvel.dll.a \
        lib/corvel.def include/corvel.h include/corvel.hpp include/corvel_version.h LICENSE README.md \
        CHANGELOG.md
    mkdir "$work/zip"
    unzip -q "$zip" -d "$work/zip"
    bash "$here/run.sh" windows "$build" "$key" "$work/zip/$(basename "$zip" .zip)" zip
    echo "package (windows): $(basename "$zip") ($(stat -c %s "$zip") bytes): OK"
    ;;
*)
    fail "unknown platform '$platform'"
    ;;
esac
