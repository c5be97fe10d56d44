#!/usr/bin/env bash
# The installed package as its users meet it. Installs a build (stripped)
# into a fresh prefix, then builds the C99 example against it and runs it:
#   linux:   by find_package(corvel), by pkg-config, and as an
#            add_subdirectory parent; the C++ example by find_package(corvel)
#            and by pkg-config (corvel++), also with clang++ at its default
#            standard; the Python package's example; the
#            installed corvel without LD_LIBRARY_PATH, and its --version
#            against the header and the SONAME;
#   windows: the same three with mingw-w64, run under wine, and a host built
#            the MSVC way (clang for x86_64-pc-windows-msvc, lld-link,
#            corvel.lib) run under wine.
# With PREFIX, an unpacked release archive stands in for the install (and
# the add_subdirectory build, which does not use it, is left out). The
# unpacked .deb packages (LABEL deb) have Debian's layout: the library in
# lib/<multiarch>, a host without RUNPATH (an installed one finds the library
# through the loader's cache, which LD_LIBRARY_PATH stands in for here), a
# gzipped manual page and a copyright file for each package.
#   bash tests/consumer/run.sh linux|windows BUILD_DIR KEY_FILE [PREFIX LABEL]
set -euo pipefail
if [ $# -ne 3 ] && [ $# -ne 5 ]; then
    echo "usage: $0 linux|windows BUILD_DIR KEY_FILE [PREFIX LABEL]" >&2
    exit 2
fi
platform=$1
build=$(realpath "$2")
key=$(realpath "$3")
src=$(realpath "$(dirname "$0")/../..")
export WINEDEBUG=-all

if [ $# -eq 5 ]; then
    prefix=$(realpath "$4")
    tree=$5
    work="$build/consumer-$tree"
else
    tree=$platform
    work="$build/consumer"
    prefix="$work/prefix"
fi
rm -rf "$work"
mkdir -p "$work/run"
cd "$work/run"  # where a failing call's AgentLog.log would land

fail() {
    echo "consumer ($tree): FAIL: $*" >&2
    exit 1
}
step() {
    echo "consumer ($tree): $*"
}
# run_example LABEL COMMAND...: the example must print the round trip.
run_example() {
    local label=$1
    shift
    "$@" > out.txt 2>&1 || { cat out.txt >&2; fail "$label: the example failed"; }
    tr -d '\r' < out.txt | grep -qx "opened: attack at dawn" || { cat out.txt >&2; fail "$label: no round trip"; }
    step "$label: sealed and opened"
}
quiet() {  # quiet LOG COMMAND...: run, show the log only on failure
    local log=$1
    shift
    "$@" > "$log" 2>&1 || { cat "$log" >&2; fail "$*"; }
}

if [ "$prefix" = "$work/prefix" ]; then
    quiet install.log cmake --install "$build" --prefix "$prefix" --strip
    from_source=1
else
    from_source=0
fi
version=$(sed -n 's/^#define CORVEL_VERSION_STRING "\(.*\)"$/\1/p' "$prefix/include/corvel_version.h")
major=${version%%.*}
[ -n "$version" ] || fail "the installed corvel_version.h holds no CORVEL_VERSION_STRING"

case "$platform" in
linux)
    pc=""
    for candidate in "$prefix"/lib*/pkgconfig/corvel.pc "$prefix"/lib/*/pkgconfig/corvel.pc; do
        [ -f "$candidate" ] && pc=$candidate && break
    done
    [ -n "$pc" ] || fail "corvel.pc is not installed"
    lib=$(sed -n 's/^libdir=\${prefix}\///p' "$pc")
    [ -L "$prefix/$lib/libcorvel.so" ] && [ -L "$prefix/$lib/libcorvel.so.$major" ] &&
        [ -f "$prefix/$lib/libcorvel.so.$version" ] || fail "the library and its links are not installed"
    soname=$(readelf -d "$prefix/$lib/libcorvel.so.$version" | sed -n 's/.*Library soname: \[\(.*\)\].*/\1/p')
    [ "$soname" = "libcorvel.so.$major" ] || fail "SONAME '$soname' is not libcorvel.so.$major"
    readelf -S "$prefix/$lib/libcorvel.so.$version" | grep -q '\.debug_' && fail "the installed library is not stripped"

    # The installed host finds its library through its RUNPATH alone; the
    # Debian package's through the loader.
    if [ "$tree" = deb ]; then
        host=(env LD_LIBRARY_PATH="$prefix/$lib" "$prefix/bin/corvel")
        found_by="the loader's path"
    else
        host=(env -u LD_LIBRARY_PATH "$prefix/bin/corvel")
        found_by="its RUNPATH, without LD_LIBRARY_PATH"
    fi
    "${host[@]}" --version > version.txt
    [ "$(sed -n 1p version.txt)" = "corvel $version" ] || fail "corvel --version: $(cat version.txt)"
    [ "$(sed -n 2p version.txt)" = "library $(realpath "$prefix/$lib/libcorvel.so.$version")" ] ||
        fail "corvel --version names another library: $(cat version.txt)"
    [ "$(sed -n 3p version.txt)" = "library version $version" ] || fail "corvel --version: $(cat version.txt)"
    sealed=$("${host[@]}" seal -t "attack at dawn")
    [ "$("${host[@]}" open -t "$sealed")" = "attack at dawn" ] ||
        fail "the installed corvel does not open what it sealed"
    step "installed corvel $version finds its library through $found_by; SONAME libcorvel.so.$major"

    # The licence and the manual page; every option --help lists has its entry.
    if [ "$tree" = deb ]; then
        for package in "libcorvel$major" libcorvel-dev corvel-tools; do
            grep -q "^License: Apache-2.0" "$prefix/share/doc/$package/copyright" ||
                fail "$package has no copyright file naming the licence"
        done
        manual="$prefix/share/man/man1/corvel.1.gz"
    else
        [ -f "$prefix/share/doc/corvel/LICENSE" ] || fail "LICENSE is not installed"
        for f in README.md doc/building.md doc/host.md doc/layout.md doc/security.md doc/testing.md doc/using.md; do
            [ -f "$prefix/share/doc/corvel/$f" ] || fail "$f is not installed beside the README"
        done
        manual="$prefix/share/man/man1/corvel.1"
    fi
    [ -f "$manual" ] || fail "the manual page $(basename "$manual") is not installed"
    zcat -f "$manual" > corvel.1
    groff -man -ww -z corvel.1 > groff.log 2>&1 && [ ! -s groff.log ] ||
        { cat groff.log >&2; fail "corvel.1 does not format cleanly"; }
    groff -man -Tascii -P-cbou corvel.1 > manual.txt 2>/dev/null
    grep -q "corvel $version" manual.txt || fail "corvel.1 does not name version $version"
    # An option of --help is a line that starts with "-", up to two spaces;
    # an entry of the manual's OPTIONS, a tag line indented by seven.
    sed -n '/^OPTIONS/,/^[A-Z]/p' manual.txt | grep -E '^ {7}-' | sed -E 's/^ +//; s/  +.*//' > tags.txt
    "${host[@]}" --help | grep -E '^-' | sed -E 's/  +.*//' > options.txt
    [ -s options.txt ] || fail "no option found in corvel --help"
    while IFS= read -r option; do
        grep -qxF -- "$option" tags.txt || fail "corvel.1 has no entry for '$option' of corvel --help"
    done < options.txt
    step "the licence and corvel.1 installed; corvel.1 formats cleanly and covers every option of --help"

    quiet cmake.log cmake -S "$src/examples" -B "$work/find_package" -G Ninja \
        -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="-Wall -Wextra -Werror -pedantic" \
        -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror -pedantic"
    quiet build.log cmake --build "$work/find_package"
    run_example "find_package(corvel)" "$work/find_package/seal_and_open"
    run_example "find_package(corvel), C++ API" "$work/find_package/seal_and_open_cpp"
    # clang++ 14 defaults to C++14, where corvel.hpp does not compile: the
    # target must raise the standard itself.
    quiet cmake.log cmake -S "$src/examples" -B "$work/find_package-clang" -G Ninja \
        -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror -pedantic"
    quiet build.log cmake --build "$work/find_package-clang" --target seal_and_open_cpp
    run_example "find_package(corvel), C++ API, clang++ at its default standard" \
        "$work/find_package-clang/seal_and_open_cpp"

    export PKG_CONFIG_PATH="$prefix/$lib/pkgconfig"
    [ "$(pkg-config --modversion corvel)" = "$version" ] || fail "pkg-config --modversion corvel"
    # shellcheck disable=SC2046
    quiet cc.log cc -std=c99 -Wall -Wextra -Werror -pedantic "$src/examples/seal_and_open.c" \
        -o "$work/pkg-config-seal_and_open" $(pkg-config --cflags --libs corvel) \
        -Wl,-rpath,"$(pkg-config --variable=libdir corvel)"
    run_example "pkg-config corvel" "$work/pkg-config-seal_and_open"
    # shellcheck disable=SC2046
    quiet cxx.log clang++ -Wall -Wextra -Werror -pedantic "$src/examples/seal_and_open.cpp" \
        -o "$work/pkg-config-seal_and_open_cpp" $(pkg-config --cflags --libs corvel++) \
        -Wl,-rpath,"$(pkg-config --variable=libdir corvel)"
    run_example "pkg-config corvel++, clang++ at its default standard" "$work/pkg-config-seal_and_open_cpp"

    if [ "$from_source" -eq 1 ]; then
        quiet cmake.log cmake -S "$src/tests/consumer/add_subdirectory" -B "$work/add_subdirectory" -G Ninja \
            -DCORVEL_SOURCE_DIR="$src" -DCORVEL_KEY_FILE="$key"
        quiet build.log cmake --build "$work/add_subdirectory" --target seal_and_open
        run_example "add_subdirectory(corvel)" "$work/add_subdirectory/seal_and_open"
    fi

    # The Python package, installed offline into a virtual environment that
    # sees Debian's hatchling, its build backend.
    quiet venv.log /usr/bin/python3 -m venv --system-site-packages "$work/venv"
    quiet pip.log "$work/venv/bin/pip" install --no-index --no-build-isolation "$src/python"
    run_example "python package" "$work/venv/bin/python" "$src/examples/python/seal_and_open.py" \
        "$prefix/$lib/libcorvel.so.$major"

    # The C snippets of the README and of doc/: the first (the README's) is a
    # whole host, the others compile.
    awk -v dir="$work" '/^```c$/ { on = 1; n++; next } /^```$/ { on = 0 } on { print > (dir "/readme" n ".c") }' \
        "$src/README.md" "$src"/doc/*.md
    [ -f "$work/readme1.c" ] || fail "no C snippet found in README.md"
    for snippet in "$work"/readme*.c; do
        quiet cc.log cc -std=c99 -Wall -Wextra -Werror -pedantic -pthread -I"$prefix/include" \
            -c "$snippet" -o "${snippet%.c}.o"
    done
    # shellcheck disable=SC2046
    quiet cc.log cc -pthread "$work/readme1.o" -o "$work/readme1" $(pkg-config --libs corvel) \
        -Wl,-rpath,"$(pkg-config --variable=libdir corvel)"
    [ "$("$work/readme1")" = "attack at dawn" ] || fail "the README's C host does not print the round trip"
    step "README and doc/: $(ls "$work"/readme*.c | wc -l) C snippets compile as C99, the host runs"
    ;;
windows)
    toolchain="$src/cmake/mingw-w64-posix.cmake"
    for f in bin/corvel.dll bin/corvel.exe lib/corvel.dll.a lib/corvel.def lib/corvel.lib \
        lib/cmake/corvel/corvelConfig.cmake lib/cmake/corvel/corvelConfigVersion.cmake \
        lib/pkgconfig/corvel.pc lib/pkgconfig/corvel++.pc include/corvel.h include/corvel.hpp include/corvel_version.h \
        LICENSE README.md CHANGELOG.md doc/building.md doc/host.md doc/layout.md doc/security.md \
        doc/testing.md doc/using.md; do
        [ -f "$prefix/$f" ] || fail "$f is not installed"
    done
    x86_64-w64-mingw32-objdump -h "$prefix/bin/corvel.dll" | grep -q '\.debug_' && fail "corvel.dll is not stripped"
    wine "$prefix/bin/corvel.exe" --version | tr -d '\r' > version.txt
    [ "$(sed -n 1p version.txt)" = "corvel $version" ] &&
        [ "$(sed -n 3p version.txt)" = "library version $version" ] &&
        grep -qi '^library .*\\bin\\corvel\.dll$' version.txt || fail "corvel.exe --version: $(cat version.txt)"
    step "installed corvel.exe $version, corvel.dll $(stat -c %s "$prefix/bin/corvel.dll") bytes stripped"

    # The mingw toolchain takes the prefixes of CMAKE_PREFIX_PATH as target trees.
    quiet cmake.log cmake -S "$src/examples" -B "$work/find_package" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_C_FLAGS="-Wall -Wextra -Werror -pedantic" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror -pedantic"
    quiet build.log cmake --build "$work/find_package"
    cp "$prefix/bin/corvel.dll" "$work/find_package/"
    run_example "find_package(corvel), mingw-w64" wine "$work/find_package/seal_and_open.exe"
    run_example "find_package(corvel), mingw-w64, C++ API" wine "$work/find_package/seal_and_open_cpp.exe"

    mkdir -p "$work/pkg-config"
    # shellcheck disable=SC2046
    quiet cc.log x86_64-w64-mingw32-gcc-posix -std=c99 -Wall -Wextra -Werror -pedantic \
        "$src/examples/seal_and_open.c" -o "$work/pkg-config/seal_and_open.exe" \
        $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs corvel)
    cp "$prefix/bin/corvel.dll" "$work/pkg-config/"
    run_example "pkg-config corvel, mingw-w64" wine "$work/pkg-config/seal_and_open.exe"

    if [ "$from_source" -eq 1 ]; then
        quiet cmake.log cmake -S "$src/tests/consumer/add_subdirectory" -B "$work/add_subdirectory" -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCORVEL_SOURCE_DIR="$src" -DCORVEL_KEY_FILE="$key"
        quiet build.log cmake --build "$work/add_subdirectory" --target seal_and_open
        run_example "add_subdirectory(corvel), mingw-w64" wine "$work/add_subdirectory/seal_and_open.exe"
    fi

    # MSVC-style: clang for the MSVC target, lld-link, corvel.lib and an
    # import library for kernel32 made here (there is no Windows SDK).
    msvc="$work/msvc"
    mkdir -p "$msvc"
    quiet cc.log clang --target=x86_64-pc-windows-msvc -ffreestanding -O1 -Wall -Wextra -Werror \
        -I"$prefix/include" -c "$src/tests/consumer/msvc_host.c" -o "$msvc/msvc_host.obj"
    quiet dlltool.log llvm-dlltool -m i386:x86-64 -d "$src/tests/consumer/kernel32.def" -l "$msvc/kernel32.lib"
    quiet link.log lld-link /nologo /entry:host_main /subsystem:console /nodefaultlib \
        /out:"$msvc/msvc_host.exe" "$msvc/msvc_host.obj" "$prefix/lib/corvel.lib" "$msvc/kernel32.lib"
    cp "$prefix/bin/corvel.dll" "$msvc/"
    wine "$msvc/msvc_host.exe" > out.txt 2>&1 || { cat out.txt >&2; fail "the MSVC-style host failed"; }
    step "MSVC-style host (clang, lld-link, corvel.lib): $(tr -d '\r' < out.txt | tail -1)"
    ;;
*)
    fail "unknown platform '$platform'"
    ;;
esac
