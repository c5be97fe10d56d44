#!/usr/bin/env bash
# The release archives of a build, as a user who downloads one meets them:
# makes them with CPack, checks what each holds, unpacks it and runs the
# consumer checks of tests/consumer/run.sh against the unpacked tree.
#   linux:   the .tar.gz, and the .deb packages libcorvel1, libcorvel-dev and
#            corvel-tools: lintian must report no error and no warning on
#            them; their fields and control files are checked, and the three
#            are unpacked together with dpkg-deb -x (no install)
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
major=${version%%.*}

# expect_files LIST_FILE FILE...: each FILE is in the archive's list.
expect_files() {
    local list=$1
    shift
    for f in "$@"; do
        grep -qE "(^|/)$(printf '%s' "$f" | sed 's/[.+]/\\&/g')$" "$list" ||
            fail "$(basename "$list" .list) holds no $f"
    done
}

case "$platform" in
linux)
    tgz=$(ls "$build"/packages/corvel-*-linux-*.tar.gz)
    tar -tzf "$tgz" > "$work/tgz.list"
    expect_files "$work/tgz.list" "lib/libcorvel.so" "lib/libcorvel.so.1" "lib/libcorvel.so.$version" \
        include/corvel.h include/corvel.hpp include/corvel_version.h lib/cmake/corvel/corvelConfig.cmake \
        lib/pkgconfig/corvel.pc lib/pkgconfig/corvel++.pc bin/corvel share/doc/corvel/LICENSE \
        share/doc/corvel/README.md share/doc/corvel/doc/using.md share/man/man1/corvel.1
    mkdir "$work/tgz"
    tar -xzf "$tgz" -C "$work/tgz"
    bash "$here/run.sh" linux "$build" "$key" "$work/tgz/$(basename "$tgz" .tar.gz)" tar.gz

    # The Debian packages. lintian's exit status is the verdict (its report
    # is shown when it fails).
    command -v lintian > /dev/null || fail "lintian is not installed (bash scripts/install_deps.sh lintian)"
    libdeb=$(ls "$build"/packages/libcorvel"$major"_*.deb)
    devdeb=$(ls "$build"/packages/libcorvel-dev_*.deb)
    tooldeb=$(ls "$build"/packages/corvel-tools_*.deb)
    [ "$(ls "$build"/packages/*.deb | wc -l)" -eq 3 ] || fail "CPack made other .deb files: $(ls "$build"/packages/*.deb)"
    lintian --fail-on error,warning "$libdeb" "$devdeb" "$tooldeb" > "$work/lintian.log" 2>&1 ||
        { cat "$work/lintian.log" >&2; fail "lintian reports errors or warnings"; }

    multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
    for deb in "$libdeb" "$devdeb" "$tooldeb"; do
        package=$(dpkg-deb -f "$deb" Package)
        [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$package is not version $version"
        dpkg-deb -c "$deb" | awk '{print $6}' > "$work/$package.list"
        expect_files "$work/$package.list" "usr/share/doc/$package/copyright" \
            "usr/share/doc/$package/changelog.gz"
        grep -E "(^|/)lib/[^/]*$" "$work/$package.list" | grep -q libcorvel &&
            fail "$package puts the library outside the multiarch directory"
    done
    expect_files "$work/libcorvel$major.list" "usr/lib/$multiarch/libcorvel.so.$major" \
        "usr/lib/$multiarch/libcorvel.so.$version"
    expect_files "$work/libcorvel-dev.list" usr/share/doc/libcorvel-dev/README.md \
        usr/share/doc/libcorvel-dev/doc/using.md
    expect_files "$work/libcorvel-dev.list" "usr/lib/$multiarch/libcorvel.so" usr/include/corvel.h \
        usr/include/corvel.hpp usr/include/corvel_version.h \
        "usr/lib/$multiarch/cmake/corvel/corvelConfig.cmake" "usr/lib/$multiarch/pkgconfig/corvel.pc" \
        "usr/lib/$multiarch/pkgconfig/corvel++.pc"
    expect_files "$work/corvel-tools.list" usr/bin/corvel usr/share/man/man1/corvel.1.gz
    grep -q "libcorvel.so.$major" "$work/libcorvel-dev.list" "$work/corvel-tools.list" &&
        fail "the library is in another package than libcorvel$major"

    dpkg-deb -f "$libdeb" Depends | grep -q 'libstdc++6' || fail "libcorvel$major does not depend on libstdc++6"
    dpkg-deb -f "$devdeb" Depends | grep -qF "libcorvel$major (= $version)" ||
        fail "libcorvel-dev does not depend on libcorvel$major (= $version)"
    dpkg-deb -f "$tooldeb" Depends | grep -qE "(^|, )libcorvel$major( |,|$)" ||
        fail "corvel-tools does not depend on libcorvel$major"
    mkdir "$work/control"
    dpkg-deb -e "$libdeb" "$work/control"
    grep -qxF "libcorvel $major libcorvel$major (>= $version)" "$work/control/shlibs" ||
        fail "libcorvel$major has no shlibs entry for libcorvel.so.$major"
    grep -qx "activate-noawait ldconfig" "$work/control/triggers" || fail "libcorvel$major has no ldconfig trigger"
    [ ! -e "$work/control/postinst" ] && [ ! -e "$work/control/postrm" ] ||
        fail "libcorvel$major has maintainer scripts (the trigger runs ldconfig)"

    # The three install together on this system (simulated: nothing is installed).
    apt-get install -s "$libdeb" "$devdeb" "$tooldeb" > "$work/apt.log" 2>&1 ||
        { cat "$work/apt.log" >&2; fail "apt-get cannot install the three packages together"; }

    for deb in "$libdeb" "$devdeb" "$tooldeb"; do
        dpkg-deb -x "$deb" "$work/deb"
    done
    readelf -d "$work/deb/usr/bin/corvel" | grep -qE 'R(UN)?PATH' && fail "corvel-tools' corvel has a RUNPATH"
    bash "$here/run.sh" linux "$build" "$key" "$work/deb/usr" deb
    echo "package (linux): $(basename "$tgz"); $(basename "$libdeb"), $(basename "$devdeb") and" \
        "$(basename "$tooldeb"), lintian clean: OK"
    ;;
windows)
    zip=$(ls "$build"/packages/corvel-*-windows-x64.zip)
    unzip -Z1 "$zip" > "$work/zip.list"
    expect_files "$work/zip.list" bin/corvel.dll bin/corvel.exe lib/corvel.lib lib/corvel.dll.a \
        lib/corvel.def include/corvel.h include/corvel.hpp include/corvel_version.h LICENSE README.md \
        CHANGELOG.md doc/using.md dotnet/Corvel.cs
    mkdir "$work/zip"
    unzip -q "$zip" -d "$work/zip"
    mcs -langversion:7 -warnaserror -nologo -target:library -out:"$work/Corvel.dll" \
        "$work/zip/$(basename "$zip" .zip)/dotnet/Corvel.cs" || fail "the zip's dotnet/Corvel.cs does not compile"
    bash "$here/run.sh" windows "$build" "$key" "$work/zip/$(basename "$zip" .zip)" zip
    echo "package (windows): $(basename "$zip") ($(stat -c %s "$zip") bytes): OK"
    ;;
*)
    fail "unknown platform '$platform'"
    ;;
esac
