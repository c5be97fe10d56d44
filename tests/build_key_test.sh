#!/usr/bin/env bash
# Handling of the build key: a bad key file stops the build with the table
# generator's message, which names the file and never its content; without a
# key file the build draws a fresh key once per build tree, owner-readable
# only, and never prints it; the key never reaches the CMake cache. The same
# for a siv build's 32-byte key, a rotation build's previous key, and the
# settings that configure refuses.
#   build_key_test.sh SOURCE_DIR SCRATCH_DIR
set -u
src=$1
work=$2
rm -rf "$work" && mkdir -p "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# flatten: CMake and the build tool wrap long messages: read them as one line.
flatten() { tr -s ' \n' '  ' < "$work/raw.txt" | tr -s ' ' > "$work/out.txt"; }

configure() {  # configure BUILD_DIR [ARGS...] -> output in $work/out.txt, status in $?
    local dir=$1 status
    shift
    cmake -S "$src" -B "$dir" -G Ninja -DCORVEL_BUILD_TESTS=OFF "$@" > "$work/raw.txt" 2>&1
    status=$?
    flatten
    return $status
}

# tables BUILD_DIR ARGS...: configure, then build the table store (which runs
# the generator on the key file); the output of both in $work/out.txt.
tables() {
    local dir=$1 status
    shift
    cmake -S "$src" -B "$dir" -G Ninja -DCORVEL_BUILD_TESTS=OFF "$@" > "$work/raw.txt" 2>&1 \
        && cmake --build "$dir" --target corvel_tables >> "$work/raw.txt" 2>&1
    status=$?
    flatten
    return $status
}

secret=0f1e2d3c4b5a69788796a5b4c3d2e1f0
secret_siv=${secret}8899aabbccddeeff0011223344556677
# Each bad file: name, content, the words the message must hold, the mode.
check_refused() {
    local name=$1 content=$2 words=$3 mode=${4:-gcm}
    local file="$work/$name"
    [ "$content" = "<missing>" ] || printf '%s' "$content" > "$file"
    if tables "$work/b-$mode" -DCORVEL_MODE="$mode" -DCORVEL_KEY_FILE="$file"; then
        fail "$name: the build accepted a bad key file"
    fi
    grep -qF "corvel-tablegen: build key file '$file'" "$work/out.txt" \
        || fail "$name: no message of the generator that names the file"
    grep -q "$words" "$work/out.txt" || fail "$name: the message does not say '$words'"
    if grep -q "${secret:0:12}" "$work/out.txt"; then
        fail "$name: the message shows the content"
    fi
}
check_refused missing.hex "<missing>" "does not exist"
check_refused short.hex "${secret:0:30}" "malformed: it must hold exactly 32 hex digits"
check_refused long.hex "${secret}00" "malformed"
check_refused notation.hex "0x${secret:2}" "malformed"
check_refused spaced.hex "${secret:0:16} ${secret:16}" "malformed"
check_refused siv-in-gcm.hex "$secret_siv" "malformed"
mkdir -p "$work/dir.hex"
check_refused dir.hex "<missing>" "directory"
head -c 5000 /dev/zero | tr '\0' 0 > "$work/large.hex"
check_refused large.hex "<missing>" "too large"
check_refused gcm-in-siv.hex "$secret" "malformed: it must hold exactly 64 hex digits" siv

# A missing key file that appears later is picked up by the next build.
rm -f "$work/late.hex"
tables "$work/b-gcm" -DCORVEL_KEY_FILE="$work/late.hex" && fail "a missing key file was accepted"
printf '%s\n' "$secret" > "$work/late.hex"
tables "$work/b-gcm" -DCORVEL_KEY_FILE="$work/late.hex" || fail "the key file that appeared was not used"

# Good key files are accepted, and neither the cache nor the output holds them.
printf '  %s\n' "$secret" > "$work/good.hex"
tables "$work/b-gcm" -DCORVEL_KEY_FILE="$work/good.hex" || fail "good key file refused"
grep -qi "$secret" "$work/out.txt" && fail "the build output shows the key"
grep -qi "$secret" "$work/b-gcm/CMakeCache.txt" && fail "the CMake cache holds the key"
printf '%s\n' "$secret_siv" > "$work/good-siv.hex"
tables "$work/b-siv" -DCORVEL_MODE=siv -DCORVEL_KEY_FILE="$work/good-siv.hex" \
    || fail "good siv key file refused"
grep -qi "${secret_siv:32}" "$work/out.txt" && fail "the build output shows the siv key"
grep -qi "${secret_siv:32}" "$work/b-siv/CMakeCache.txt" && fail "the CMake cache holds the siv key"

# No key file: one key drawn for the tree, private, announced by path only.
check_drawn() {
    local mode=$1 name=$2 digits=$3
    local dir="$work/b-fresh-$mode" key="$work/b-fresh-$mode/$name"
    tables "$dir" -DCORVEL_MODE="$mode" || fail "$mode: a build without a key file failed"
    [ -f "$key" ] || { fail "$mode: no key file drawn into the build tree"; return; }
    grep -q "drew a fresh random $mode build key into $key" "$work/out.txt" \
        || fail "$mode: no line names the drawn key's path"
    grep -q "BACK UP THIS KEY FILE" "$work/out.txt" || fail "$mode: nothing tells to back the drawn key up"
    grep -Eq "^[0-9a-f]{$digits}\$" "$key" || fail "$mode: the drawn key is not $digits hex digits"
    [ "$(stat -c %a "$key")" = "600" ] || fail "$mode: the drawn key is not owner-only (mode $(stat -c %a "$key"))"
    local drawn
    drawn=$(cat "$key")
    grep -q "$drawn" "$work/out.txt" && fail "$mode: the build output shows the drawn key"
    grep -q "$drawn" "$dir/CMakeCache.txt" && fail "$mode: the CMake cache holds the drawn key"
    tables "$dir" -DCORVEL_MODE="$mode" || fail "$mode: rebuild failed"
    [ "$(cat "$key")" = "$drawn" ] || fail "$mode: the rebuild drew a new key instead of reusing the tree's"
    grep -q "drew a fresh" "$work/out.txt" && fail "$mode: the rebuild announced a new key"
}
check_drawn gcm corvel-build-key.hex 32
check_drawn siv corvel-build-key-siv.hex 64

# Settings that configure refuses.
configure "$work/b-iv" -DCORVEL_KEY_FILE="$work/good.hex" -DCORVEL_IV=00112233 \
    && fail "a short CORVEL_IV was accepted"
grep -q "CORVEL_IV must be exactly 24 hex digits" "$work/out.txt" || fail "no message for a bad CORVEL_IV"
configure "$work/b-aad" -DCORVEL_KEY_FILE="$work/good.hex" -DCORVEL_AAD=zz0011 \
    && fail "a non-hex CORVEL_AAD was accepted"
grep -q "CORVEL_AAD must be exactly 6 hex digits" "$work/out.txt" || fail "no message for a bad CORVEL_AAD"
configure "$work/b-mode" -DCORVEL_MODE=ocb && fail "an unknown CORVEL_MODE was accepted"
grep -q "CORVEL_MODE must be gcm or siv, got 'ocb'" "$work/out.txt" || fail "no message for a bad CORVEL_MODE"
configure "$work/b-siv-iv" -DCORVEL_MODE=siv -DCORVEL_IV=636f7276656c2d6976303031 \
    && fail "CORVEL_IV was accepted in a siv build"
grep -q "CORVEL_IV has no role in a siv build" "$work/out.txt" || fail "no message for CORVEL_IV in a siv build"

# A rotation build's previous key file is judged and kept out of sight the
# same way, and its settings are checked like the build's own.
prev=(-DCORVEL_KEY_FILE="$work/good.hex" -DCORVEL_PREVIOUS_MODE=siv)
tables "$work/b-prev" "${prev[@]}" -DCORVEL_PREVIOUS_KEY_FILE="$work/good-siv.hex" \
    || fail "a good previous key file was refused"
grep -qi "${secret_siv:32}" "$work/out.txt" && fail "the build output shows the previous key"
grep -qi "${secret_siv:32}" "$work/b-prev/CMakeCache.txt" && fail "the CMake cache holds the previous key"
other=f0e1d2c3b4a5968778695a4b3c2d1e0f
printf '%s\n' "$other" > "$work/other.hex"
tables "$work/b-prev" "${prev[@]}" -DCORVEL_PREVIOUS_KEY_FILE="$work/other.hex" \
    && fail "a gcm key was accepted as a siv previous key"
grep -qF "corvel-tablegen: build key file '$work/other.hex'" "$work/out.txt" \
    && grep -q "malformed: it must hold exactly 64 hex digits" "$work/out.txt" \
    || fail "no message of the generator that names the previous key file"
grep -q "${other:0:12}" "$work/out.txt" && fail "the message shows the previous key"
configure "$work/b-prev-mode" "${prev[@]}" -DCORVEL_PREVIOUS_KEY_FILE="$work/good-siv.hex" \
    -DCORVEL_PREVIOUS_MODE=ocb && fail "an unknown CORVEL_PREVIOUS_MODE was accepted"
grep -q "CORVEL_PREVIOUS_MODE must be gcm or siv, got 'ocb'" "$work/out.txt" \
    || fail "no message for a bad CORVEL_PREVIOUS_MODE"
configure "$work/b-prev-iv" "${prev[@]}" -DCORVEL_PREVIOUS_KEY_FILE="$work/good-siv.hex" \
    -DCORVEL_PREVIOUS_IV=636f7276656c2d6976303031 && fail "CORVEL_PREVIOUS_IV was accepted for a siv previous build"
grep -q "CORVEL_PREVIOUS_IV has no role" "$work/out.txt" || fail "no message for CORVEL_PREVIOUS_IV of a siv previous build"
configure "$work/b-prev-iv2" -DCORVEL_KEY_FILE="$work/good.hex" -DCORVEL_PREVIOUS_KEY_FILE="$work/late.hex" \
    -DCORVEL_PREVIOUS_IV=0011 && fail "a short CORVEL_PREVIOUS_IV was accepted"
grep -q "CORVEL_PREVIOUS_IV must be exactly 24 hex digits" "$work/out.txt" || fail "no message for a bad CORVEL_PREVIOUS_IV"
configure "$work/b-prev-aad" -DCORVEL_KEY_FILE="$work/good.hex" -DCORVEL_PREVIOUS_KEY_FILE="$work/late.hex" \
    -DCORVEL_PREVIOUS_AAD=7a72 && fail "a short CORVEL_PREVIOUS_AAD was accepted"
grep -q "CORVEL_PREVIOUS_AAD must be exactly 6 hex digits" "$work/out.txt" || fail "no message for a bad CORVEL_PREVIOUS_AAD"

# A previous key that is the build's own key is refused at configure time,
# by path or by content, with the key and its digest kept out of the message
# and the cache: the same file, a copy of it, the tree's drawn key.
cp "$work/good.hex" "$work/good-copy.hex"
cp "$work/good-siv.hex" "$work/good-siv-copy.hex"
check_same_key() {  # check_same_key LABEL PREVIOUS_FILE KEY_FILE_OF_THE_BUILD CMAKE_ARGS...
    local label=$1 previous=$2 own=$3 dir="$work/b-same-$1" key digest
    shift 3
    key=$(tr -d ' \n' < "$own")
    digest=$(sha256sum "$own" | cut -c1-64)
    configure "$dir" "$@" -DCORVEL_PREVIOUS_KEY_FILE="$previous" \
        && fail "$label: a previous key equal to the build key was accepted"
    grep -qF "corvel: the previous key file '$previous' (CORVEL_PREVIOUS_KEY_FILE) holds the same key as the build key file '$own'" \
        "$work/out.txt" || fail "$label: no message that names both files"
    grep -qi -e "${key:0:12}" -e "$digest" "$work/out.txt" && fail "$label: the message shows the key or its digest"
    grep -qi -e "${key:0:12}" -e "$digest" "$dir/CMakeCache.txt" && fail "$label: the CMake cache holds the key or its digest"
}
check_same_key same-file "$work/good.hex" "$work/good.hex" -DCORVEL_KEY_FILE="$work/good.hex"
check_same_key copy "$work/good-copy.hex" "$work/good.hex" -DCORVEL_KEY_FILE="$work/good.hex"
check_same_key siv "$work/good-siv-copy.hex" "$work/good-siv.hex" -DCORVEL_MODE=siv \
    -DCORVEL_KEY_FILE="$work/good-siv.hex" -DCORVEL_PREVIOUS_MODE=siv
# A tree whose drawn key is the previous key: here a copy of another tree's.
mkdir -p "$work/b-same-drawn"
cp "$work/b-fresh-gcm/corvel-build-key.hex" "$work/b-same-drawn/"
check_same_key drawn "$work/b-fresh-gcm/corvel-build-key.hex" "$work/b-same-drawn/corvel-build-key.hex"

rm -rf "$work"
if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "build key settings: all checks passed"
