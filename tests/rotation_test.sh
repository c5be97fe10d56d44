#!/usr/bin/env bash
# Rotation builds (CORVEL_PREVIOUS_KEY_FILE) from a gcm to a siv build, from a
# gcm build to one with a new gcm key and from a siv build to one with a new
# siv key, on Linux and under wine. For each: the texts sealed by the
# previous build open; new texts are sealed with the new key only (equal to
# AES-GCM or AES-SIV under it, computed by Python's cryptography over
# OpenSSL, and not opened by the previous build); changed texts and wrong
# lengths do not open under either key; corvel --version names the previous
# mode; corvel reseal without --from moves a store (also in place, with
# --output), old and new lines mixed,
# and the moved texts open with a build that has the new key only; and the
# library file holds neither key, no round key and no S-box. The builds
# after the rotation have another AAD than the previous builds (which have
# the default constants), and the gcm ones another IV too, so that a build
# that takes one build's constants for the other's fails. The native
# rotation builds also run test_rotation_open, their opening below the
# envelope.
#   bash tests/rotation_test.sh [--builds-only] GCM_DIR GCM_KEY SIV_DIR SIV_KEY WINDOWS_GCM_DIR WORK_DIR
# GCM_DIR and SIV_DIR are the native test builds of each mode (the previous
# builds, with their key files), WINDOWS_GCM_DIR the Windows gcm test build;
# WORK_DIR keeps the builds this test makes and the new keys, so that a
# second run rebuilds nothing. The builds make the library only (and the
# native rotation builds test_rotation_open): the host does not depend on
# the key, mode, IV or AAD, so each library runs through the host of the
# test build of its system, GCM_DIR's corvel or WINDOWS_GCM_DIR's corvel.exe
# under wine, with --library. The builds need only GCM_DIR's table generator
# and the key files: --builds-only makes them and stops, so that they can be
# made while the test builds are still being built (WINDOWS_GCM_DIR need not
# exist yet). CORVEL_JOBS builds run at once.
set -euo pipefail
builds_only=0
if [ "${1:-}" = "--builds-only" ]; then
    builds_only=1
    shift
fi
if [ $# -ne 6 ]; then
    echo "usage: $0 [--builds-only] GCM_DIR GCM_KEY SIV_DIR SIV_KEY WINDOWS_GCM_DIR WORK_DIR" >&2
    exit 2
fi
src=$(realpath "$(dirname "$(realpath "$0")")/..")
gcm=$(realpath "$1")
gcm_key=$(realpath "$2")
siv=$(realpath "$3")
siv_key=$(realpath "$4")
wgcm=$(realpath -m "$5")
mkdir -p "$6"
out=$(realpath "$6")
bash "$src/scripts/install_deps.sh" python3-cryptography
jobs=${CORVEL_JOBS:-4}

# The constants of the previous builds (the defaults) and of the builds
# after the rotation.
previous_iv=636f7276656c2d6976303031
previous_aad=7a7231
new_iv=a1b2c3d4e5f60718293a4b5c
new_aad=4e3032
new_gcm_key=$out/new-gcm-key.hex
new_siv_key=$out/new-siv-key.hex
[ -s "$new_gcm_key" ] || "$gcm/corvel-tablegen" --mode gcm --new-key "$new_gcm_key" > /dev/null
[ -s "$new_siv_key" ] || "$gcm/corvel-tablegen" --mode siv --new-key "$new_siv_key" > /dev/null

# build NAME [CMAKE_ARGS...]: the library of one configuration; NAME
# starting with windows- cross-builds it with mingw-w64, and a native
# rotation build (native-*-to-*) adds its suite test_rotation_open. The
# library is named by its file: in a Linux tree the Ninja target corvel is
# the host's executable, which has that name.
build() {
    local name=$1 dir=$out/$1
    shift
    local settings=(-DCORVEL_BUILD_TESTS=OFF) targets=(libcorvel.so.1)
    [[ $name == windows-* ]] && settings+=(-DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-posix.cmake") \
        targets=(corvel.dll)
    [[ $name == native-*-to-* ]] && settings=(-DCORVEL_BUILD_TESTS=ON) targets+=(test_rotation_open)
    # Neither debug information nor link-time optimisation changes which key,
    # mode, IV and AAD a build takes, which is what these builds check.
    cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${settings[@]}" "$@" \
        -DCORVEL_LTO=OFF -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" > "$dir.log" 2>&1 \
        && cmake --build "$dir" --target "${targets[@]}" -j 1 >> "$dir.log" 2>&1 \
        || { cat "$dir.log" >&2; echo "rotation: building $name failed" >&2; exit 1; }
}
# The builds are small and partly serial (the table generator runs before the
# cipher compiles): up to $jobs of them run side by side, one job each, and a
# failure of any one fails the test once all have ended.
building=() build_failed=0
start_build() {
    if [ ${#building[@]} -ge "$jobs" ]; then
        local done_pid pid rest=()
        wait -n -p done_pid "${building[@]}" || build_failed=1
        for pid in "${building[@]}"; do
            [ "$pid" = "$done_pid" ] || rest+=("$pid")
        done
        building=("${rest[@]}")
    fi
    build "$@" &
    building+=($!)
}
for system in native windows; do
    start_build "$system-gcm-to-siv" -DCORVEL_MODE=siv -DCORVEL_KEY_FILE="$new_siv_key" \
        -DCORVEL_AAD=$new_aad -DCORVEL_PREVIOUS_KEY_FILE="$gcm_key" -DCORVEL_PREVIOUS_MODE=gcm
    start_build "$system-gcm-to-gcm" -DCORVEL_MODE=gcm -DCORVEL_KEY_FILE="$new_gcm_key" \
        -DCORVEL_IV=$new_iv -DCORVEL_AAD=$new_aad -DCORVEL_PREVIOUS_KEY_FILE="$gcm_key"
    start_build "$system-siv-to-siv" -DCORVEL_MODE=siv -DCORVEL_KEY_FILE="$new_siv_key" \
        -DCORVEL_AAD=$new_aad -DCORVEL_PREVIOUS_KEY_FILE="$siv_key" -DCORVEL_PREVIOUS_MODE=siv
done
# The builds that come after the rotation: the new keys and constants only.
start_build native-new-siv -DCORVEL_MODE=siv -DCORVEL_KEY_FILE="$new_siv_key" -DCORVEL_AAD=$new_aad
start_build native-new-gcm -DCORVEL_MODE=gcm -DCORVEL_KEY_FILE="$new_gcm_key" -DCORVEL_IV=$new_iv \
    -DCORVEL_AAD=$new_aad
for pid in "${building[@]}"; do
    wait "$pid" || build_failed=1
done
if [ "$build_failed" -ne 0 ]; then
    echo "rotation: a build failed" >&2
    exit 1
fi
[ "$builds_only" -eq 0 ] || exit 0

source "$src/tests/support/texts_on_both_builds.sh" rotation
write_texts texts
lines=$(wc -l < texts)

# oracle MODE KEY_FILE IV AAD < TEXTS: the sealed text of each line under
# the key, IV (gcm) and AAD, from an independent AES-GCM / AES-SIV.
oracle() {
    python3 -c '
import base64, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM, AESSIV
mode, key = sys.argv[1], bytes.fromhex(open(sys.argv[2]).read().strip())
iv, aad = bytes.fromhex(sys.argv[3]), bytes.fromhex(sys.argv[4])
for text in sys.stdin.buffer.read().split(b"\n")[:-1]:
    if mode == "gcm":
        sealed = AESGCM(key).encrypt(iv, text, aad)
        envelope = sealed[-16:] + sealed[:-16]
    else:
        envelope = AESSIV(key).encrypt(text, [aad])  # V, then the ciphertext
    print(base64.b64encode(envelope).decode())
' "$@"
}

# change_each FILE: every line with one character changed, in its tag or its
# ciphertext by turns.
change_each() {
    awk '{ i = (NR % 2 == 0) ? 3 : length($0) - 3; c = substr($0, i, 1);
           r = (c == "A") ? "B" : "A"; print substr($0, 1, i - 1) r substr($0, i + 1) }' "$1"
}

# expect_not_opened NAME HOST FILE: no line of FILE opens, each answered with
# an empty line, status 1.
expect_not_opened() {
    local name=$1 host=$2 file=$3 status=0
    $host open < "$file" > not-opened.out 2> /dev/null || status=$?
    [ "$status" -eq 1 ] || fail "$name: status $status, not 1"
    [ "$(wc -l < not-opened.out)" -eq "$(wc -l < "$file")" ] && ! grep -q . not-opened.out \
        || fail "$name: a line opened"
}

# wrong_lengths NAME HOST FILE: the first, the 749-byte and the longest text of
# FILE opened with their length less and more one do not open.
wrong_lengths() {
    local name=$1 host=$2 file=$3 n sealed text
    for n in 1 5 6; do
        sealed=$(sed -n "${n}p" "$file")
        text=$(sed -n "${n}p" texts)
        [ -n "$sealed" ] && [ -n "$text" ] || fail "$name: no line $n"
        for length in $((${#text} - 1)) $((${#text} + 1)); do
            $host open -t "$sealed" --length "$length" > /dev/null 2>&1 \
                && fail "$name: line $n opened with length $length"
            true
        done
    done
}

# rotate NAME SYSTEM_HOST OLD_HOST NEW_HOST NEW_MODE NEW_KEY PREVIOUS_MODE LIBRARY OLD_KEY: the
# checks of one rotation build LIBRARY, which the command SYSTEM_HOST loads
# (--library), whose previous build is run by OLD_HOST and whose successor,
# with the new key only, by NEW_HOST.
rotate() {
    local name=$1 old=$3 new=$4 new_mode=$5 new_key=$6 previous_mode=$7 library=$8 old_key=$9
    local host="$2 --library $library"
    $old seal < texts > old.sealed || fail "$name: the previous build failed to seal"
    oracle "$previous_mode" "$old_key" "$previous_iv" "$previous_aad" < texts | cmp -s - old.sealed \
        || fail "$name: the previous build's texts differ from $previous_mode under its key, IV and AAD"
    $host seal < texts > new.sealed || fail "$name: the rotation build failed to seal"
    oracle "$new_mode" "$new_key" "$new_iv" "$new_aad" < texts > oracle.sealed
    cmp -s new.sealed oracle.sealed \
        || fail "$name: new texts differ from $new_mode under the new key, IV and AAD"
    $new seal < texts | cmp -s - new.sealed || fail "$name: new texts differ from the new build's"
    expect_not_opened "$name: the previous build opening new texts" "$old" new.sealed

    $host open < old.sealed > opened 2> open.err \
        || fail "$name: texts of the previous key do not open (status $?): $(head -3 open.err)"
    cmp -s opened texts || fail "$name: texts of the previous key opened wrongly"
    $host open < new.sealed > opened || fail "$name: new texts do not open"
    cmp -s opened texts || fail "$name: new texts opened wrongly"

    change_each old.sealed > old.changed
    change_each new.sealed > new.changed
    expect_not_opened "$name: changed texts of the previous key" "$host" old.changed
    expect_not_opened "$name: changed new texts" "$host" new.changed
    wrong_lengths "$name: the previous key" "$host" old.sealed
    wrong_lengths "$name: the new key" "$host" new.sealed

    $host --version > version.out || fail "$name: --version failed"
    tr -d '\r' < version.out | grep -qx "library also opens texts of a previous key, sealing mode $previous_mode" \
        || fail "$name: --version does not name the previous mode: $(cat version.out)"

    # A store of old and new lines and one that opens under neither key moves
    # in place: the bad line gives an empty line, its number and status 1.
    { sed -n 1,3p old.sealed; sed -n 4p new.sealed; sed -n 5p old.changed; sed -n '6,$p' old.sealed; } > store
    local status=0
    $host reseal < store > moved 2> moved.err || status=$?
    [ "$status" -eq 1 ] || fail "$name: reseal gave status $status, not 1: $(cat moved.err)"
    tr -d '\r' < moved.err | grep -qx "corvel: line 5: the sealed text does not open.*" \
        || fail "$name: reseal did not name the bad line: $(cat moved.err)"
    sed 5d moved | cmp -s - <(sed 5d new.sealed) || fail "$name: the moved texts differ from new texts"
    [ -z "$(sed -n 5p moved)" ] || fail "$name: the bad line was not answered with an empty line"
    $host reseal < old.sealed > moved || fail "$name: reseal of the previous build's store failed"
    cp old.sealed store
    $host reseal --output store < old.sealed || fail "$name: reseal --output failed"
    cmp -s store moved || fail "$name: the store moved in place differs from the moved texts"
    $new open < moved > opened || fail "$name: the new build does not open the moved texts"
    cmp -s opened texts || fail "$name: the moved texts opened wrongly in the new build"

    CORVEL_SCAN_LIBRARY=$library CORVEL_SCAN_KEY_FILES="$new_key;$old_key" \
        "$gcm/tests/test_binary_secrets" --gtest_brief=1 > scan.out 2>&1 \
        || { cat scan.out >&2; fail "$name: the key scan failed"; }
    echo "rotation: $name: $lines texts"
}

for build_dir in "$out"/native-*-to-*/; do
    build_dir=${build_dir%/}
    (cd "$build_dir/tests/work/test_rotation_open" && "$build_dir/tests/test_rotation_open" --gtest_brief=1) \
        > unit.out 2>&1 || { cat unit.out >&2; fail "test_rotation_open failed in $build_dir"; }
    echo "rotation: test_rotation_open passed in ${build_dir##*/}"
done

# The builds made here are libraries, each run through the test build's host
# of its system.
new_siv="$gcm/corvel --library $out/native-new-siv/libcorvel.so.1"
new_gcm="$gcm/corvel --library $out/native-new-gcm/libcorvel.so.1"
for system in native windows; do
    # The previous builds are the Linux ones: a Windows build of the same key
    # seals alike.
    old_gcm=$gcm/corvel old_siv=$siv/corvel
    if [ "$system" = native ]; then
        host="$gcm/corvel" library=libcorvel.so.1
    else
        host="wine $wgcm/corvel.exe" library=corvel.dll
    fi
    rotate "$system: gcm -> siv" "$host" "$old_gcm" "$new_siv" siv "$new_siv_key" gcm \
        "$out/$system-gcm-to-siv/$library" "$gcm_key"
    rotate "$system: gcm -> gcm, a new key" "$host" "$old_gcm" "$new_gcm" gcm "$new_gcm_key" gcm \
        "$out/$system-gcm-to-gcm/$library" "$gcm_key"
    rotate "$system: siv -> siv, a new key" "$host" "$old_siv" "$new_siv" siv "$new_siv_key" siv \
        "$out/$system-siv-to-siv/$library" "$siv_key"
done
