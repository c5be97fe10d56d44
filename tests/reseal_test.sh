#!/usr/bin/env bash
# corvel reseal moves stored texts between builds: from a gcm build to a siv
# build and back, and to a build with another key of the same mode, with the
# two libraries loaded side by side in one host; on Linux and under wine.
# Every resealed line must equal what the target build seals for the text,
# and a line that does not open must give an empty line, its line number on
# standard error and exit status 1. A store moved in place with --output is
# replaced whole, or not at all.
#   bash tests/reseal_test.sh GCM_DIR SIV_DIR OTHER_KEY_GCM_DIR WINDOWS_GCM_DIR WINDOWS_SIV_DIR
# Each directory is a build tree holding the corvel host and its library,
# but OTHER_KEY_GCM_DIR, which holds the library only: GCM_DIR's host loads
# it (--library).
set -euo pipefail
if [ $# -ne 5 ]; then
    echo "usage: $0 GCM_DIR SIV_DIR OTHER_KEY_GCM_DIR WINDOWS_GCM_DIR WINDOWS_SIV_DIR" >&2
    exit 2
fi
gcm=$(realpath "$1")
siv=$(realpath "$2")
other=$(realpath "$3")
wgcm=$(realpath "$4")
wsiv=$(realpath "$5")
source "$(dirname "$(realpath "$0")")/support/texts_on_both_builds.sh" reseal
write_texts texts

# move NAME RUN_NEW NEW_DIR_HOST OLD_LIBRARY RUN_OLD: seal the texts with the
# old build, reseal them into the new one, and compare with the new build's
# own sealing and opening.
move() {
    local name=$1 new=$2 old_library=$3 old=$4
    $old seal < texts > "$name.old" || fail "$name: the old build failed to seal"
    $new seal < texts > "$name.expected" || fail "$name: the new build failed to seal"
    cmp -s "$name.old" "$name.expected" && fail "$name: both builds seal alike; nothing moves"
    $new reseal --from "$old_library" < "$name.old" > "$name.resealed" 2> "$name.err" \
        || { cat "$name.err" >&2; fail "$name: reseal failed"; }
    cmp -s "$name.resealed" "$name.expected" || fail "$name: the resealed texts differ from the new build's"
    $new open < "$name.resealed" > "$name.opened" || fail "$name: the new build does not open them"
    cmp -s "$name.opened" texts || fail "$name: the resealed texts opened wrongly"
    $old open < "$name.resealed" > /dev/null 2>&1 && fail "$name: the old build opens the resealed texts"

    # A line that does not open: an empty line, its number, status 1; the
    # lines around it move as before.
    { sed -n 1p "$name.old"; sed -n 1p "$name.expected"; sed -n 2p "$name.old"; } > mixed
    local status=0
    $new reseal --from "$old_library" < mixed > mixed.out 2> mixed.err || status=$?
    [ "$status" -eq 1 ] || fail "$name: a line that does not open gave status $status, not 1"
    [ "$(sed -n 1p mixed.out)" = "$(sed -n 1p "$name.expected")" ] &&
        [ -z "$(sed -n 2p mixed.out)" ] &&
        [ "$(sed -n 3p mixed.out)" = "$(sed -n 2p "$name.expected")" ] &&
        [ "$(wc -l < mixed.out)" -eq 3 ] || fail "$name: the lines around a bad one did not move"
    tr -d '\r' < mixed.err | grep -q "^corvel: line 2: the sealed text does not open" \
        || fail "$name: no line number for the line that does not open: $(cat mixed.err)"

    # In place: --output replaces the store only when every text moved, and
    # keeps its permissions. Windows replaces no file that is open, so there
    # the input is a copy of the store.
    cp "$name.old" store
    chmod 640 store
    local input=store
    case $new in wine\ *) input="$name.old" ;; esac
    $new reseal --from "$old_library" --output store < "$input" 2> store.err \
        || { cat store.err >&2; fail "$name: reseal --output store failed"; }
    cmp -s store "$name.expected" || fail "$name: the store moved in place differs from the new build's"
    [ "$input" != store ] || [ "$(stat -c %a store)" = 640 ] \
        || fail "$name: the store moved in place lost its permissions: $(stat -c %a store)"
    [ "$(ls -A | grep -c '^\.corvel-')" -eq 0 ] || fail "$name: a temporary file was left: $(ls -A)"
    # A store with a line that does not open is left as it was.
    cp mixed store
    status=0
    $new reseal --from "$old_library" --output store < mixed 2> store.err || status=$?
    [ "$status" -eq 1 ] && cmp -s store mixed || fail "$name: a store that did not move whole changed"
    echo "reseal: $name: $(wc -l < texts) texts moved, also in place"
}

move "gcm -> siv" "$siv/corvel" "$gcm/libcorvel.so.1" "$gcm/corvel"
move "siv -> gcm" "$gcm/corvel" "$siv/libcorvel.so.1" "$siv/corvel"
move "gcm -> gcm, another key" "$gcm/corvel --library $other/libcorvel.so.1" "$gcm/libcorvel.so.1" \
    "$gcm/corvel"
move "wine: gcm -> siv" "wine $wsiv/corvel.exe" "$wgcm/corvel.dll" "wine $wgcm/corvel.exe"
move "wine: siv -> gcm" "wine $wgcm/corvel.exe" "$wsiv/corvel.dll" "wine $wsiv/corvel.exe"
