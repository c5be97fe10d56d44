#!/usr/bin/env bash
# Checks what the built library shows to the system loader.
#   check_exports.sh elf LIBRARY SONAME   libcorvel.so: defined dynamic symbols and SONAME
#   check_exports.sh pe LIBRARY OBJDUMP   corvel.dll: export table and imported DLLs
set -euo pipefail

kind=$1
library=$2
expected=$'FreeDLL\nzr_decrypt\nzr_encrypt\nzr_open_to\nzr_opened_size\nzr_seal_to\nzr_sealed_size\nzr_status_text'
failed=0

fail() {
    echo "FAIL: $*" >&2
    failed=1
}

case "$kind" in
elf)
    # Defined dynamic symbols: exactly the eight functions, unversioned.
    symbols=$(nm -D --defined-only "$library")
    names=$(awk '{ print $3 }' <<<"$symbols" | LC_ALL=C sort)
    if [ "$names" != "$expected" ]; then
        fail "dynamic symbols of $library are not exactly the eight exports:"$'\n'"$symbols"
    fi
    for name in $expected; do
        grep -Eq " T ${name}\$" <<<"$symbols" || fail "$name is not a defined function"
    done
    expected_soname=${3:?the expected SONAME}
    soname=$(readelf -d "$library" | sed -n 's/.*Library soname: \[\(.*\)\].*/\1/p')
    [ "$soname" = "$expected_soname" ] || fail "SONAME of $library is '$soname', not $expected_soname"
    # The file behind the links is named after the full version.
    case "$(basename "$(realpath "$library")")" in
    "$expected_soname".*) ;;
    *) fail "$(realpath "$library") is not named $expected_soname.<minor>..." ;;
    esac
    ;;
pe)
    objdump=${3:?objdump for the PE file}
    dump=$("$objdump" -p "$library")
    # The names after "[Ordinal/Name Pointer] Table" up to the next blank line.
    names=$(awk '/\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
                 on && NF == 0 { on = 0 }
                 on { print $NF }' <<<"$dump" | LC_ALL=C sort)
    if [ "$names" != "$expected" ]; then
        fail "export table of $library is not exactly the eight exports:"$'\n'"$names"
    fi
    grep -q "^Name .*corvel.dll\$" <<<"$dump" || fail "export table does not name corvel.dll"
    # Only DLLs that come with Windows itself: the GCC runtime, the C++
    # library and winpthread are linked in.
    imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")
    [ -n "$imports" ] || fail "no import table found in $library"
    while read -r dll; do
        case "${dll,,}" in
        kernel32.dll | msvcrt.dll | ntdll.dll | advapi32.dll | user32.dll | ucrtbase.dll | api-ms-win-*.dll) ;;
        *) fail "$library imports $dll, which is not a Windows system DLL" ;;
        esac
    done <<<"$imports"
    ;;
*)
    echo "usage: $0 elf LIBRARY SONAME | pe LIBRARY OBJDUMP" >&2
    exit 2
    ;;
esac

if [ "$failed" -ne 0 ]; then
    exit 1
fi
echo "exports of $library: $(tr '\n' ' ' <<<"$expected")- ok"
