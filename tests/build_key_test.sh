#!/usr/bin/env bash
# Configure-time handling of the build key: a bad key file stops the configure
# step with a message that names the file and never its content; without a key
# file a fresh key is drawn once per build tree, owner-readable only, and never
# printed; the key never reaches the CMake cache.
#   build_key_test.sh SOURCE_DIR SCRATCH_DIR
set -u
src=$1
work=$2
rm -rf "$work" && mkdir -p "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

configure() {  # configure BUILD_DIR [ARGS...] -> output in $work/out.txt, status in $?
    local dir=$1 status
    shift
    cmake -S "$src" -B "$dir" -G Ninja -DCORVEL_BUILD_TESTS=OFF "$@" > "$work/raw.txt" 2>&1
    status=$?
    # CMake wraps long messages at spaces: read them as one line.
    tr -s ' \n' '  ' < "$work/raw.txt" | tr -s ' ' > "$work/out.txt"
    return $status
}

secret=0f1e2d3c4b5a69788796a5b4c3d2e1f0
# Each bad file: name, content, the words the message must hold.
check_refused() {
    local name=$1 content=$2 words=$3
    local file="$work/$name"
    [ "$content" = "<missing>" ] || printf '%s' "$content" > "$file"
    if configure "$work/b-$name" -DCORVEL_KEY_FILE="$file"; then
        fail "$name: configure accepted a bad key file"
    fi
    grep -qF "$file" "$work/out.txt" || fail "$name: the message does not name the file"
    grep -q "$words" "$work/out.txt" || fail "$name: the message does not say '$words'"
    if grep -q "${secret:0:12}" "$work/out.txt"; then
        fail "$name: the message shows the content"
    fi
}
check_refused missing.hex "<missing>" "does not exist"
check_refused short.hex "${secret:0:30}" "malformed"
check_refused long.hex "${secret}00" "malformed"
check_refused notation.hex "0x${secret:2}" "malformed"
check_refused spaced.hex "${secret:0:16} ${secret:16}" "malformed"
mkdir -p "$work/dir.hex"
check_refused dir.hex "<missing>" "directory"

# A good key file is accepted, and neither the cache nor the output holds it.
printf '  %s\n' "$secret" > "$work/good.hex"
configure "$work/b-good" -DCORVEL_KEY_FILE="$work/good.hex" || fail "good key file refused"
grep -qi "$secret" "$work/out.txt" && fail "configure output shows the key"
grep -qi "$secret" "$work/b-good/CMakeCache.txt" && fail "the CMake cache holds the key"

# No key file: one key drawn for the tree, private, announced by path only.
configure "$work/b-fresh" || fail "configure without a key file failed"
key="$work/b-fresh/corvel-build-key.hex"
[ -f "$key" ] || fail "no key file drawn into the build tree"
grep -q "drew a fresh random build key into $key" "$work/out.txt" || fail "no line names the drawn key's path"
grep -Eq '^[0-9a-f]{32}$' "$key" || fail "the drawn key is not 32 hex digits"
[ "$(stat -c %a "$key")" = "600" ] || fail "the drawn key is not owner-only (mode $(stat -c %a "$key"))"
drawn=$(cat "$key")
grep -q "$drawn" "$work/out.txt" && fail "configure output shows the drawn key"
grep -q "$drawn" "$work/b-fresh/CMakeCache.txt" && fail "the CMake cache holds the drawn key"
configure "$work/b-fresh" || fail "reconfigure failed"
[ "$(cat "$key")" = "$drawn" ] || fail "reconfigure drew a new key instead of reusing the tree's"
grep -q "drew a fresh" "$work/out.txt" && fail "reconfigure announced a new key"

# Bad IV and AAD settings are refused too.
configure "$work/b-iv" -DCORVEL_KEY_FILE="$work/good.hex" -DCORVEL_IV=00112233 \
    && fail "a short CORVEL_IV was accepted"
grep -q "CORVEL_IV must be exactly 24 hex digits" "$work/out.txt" || fail "no message for a bad CORVEL_IV"
configure "$work/b-aad" -DCORVEL_KEY_FILE="$work/good.hex" -DCORVEL_AAD=zz0011 \
    && fail "a non-hex CORVEL_AAD was accepted"
grep -q "CORVEL_AAD must be exactly 6 hex digits" "$work/out.txt" || fail "no message for a bad CORVEL_AAD"

rm -rf "$work"
if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "build key settings: all checks passed"
