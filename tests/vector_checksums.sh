#!/usr/bin/env bash
# The vectors the suites read are the unchanged copies that
# tests/vectors/README.md lists: every listed file is there with its sha256,
# and no file there goes unlisted.
#   vector_checksums.sh README VECTORS_DIR
set -euo pipefail
readme=$1
dir=$2
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

# "- `NAME`:" opens a file's entry; its "**sha256:** `HASH`" line follows.
listed=$(awk '/^- `[^`]+`:/ { name = $2; gsub(/[`:]/, "", name) }
              /\*\*sha256:\*\*/ { hash = $0; sub(/.*\*\*sha256:\*\* `/, "", hash); sub(/`.*/, "", hash)
                                  if (name != "") print hash "  " name; name = "" }' "$readme")
[ -n "$listed" ] || fail "no checksums found in $readme"
count=0
while read -r hash name; do
    count=$((count + 1))
    if [ ! -f "$dir/$name" ]; then
        fail "$name is listed but not in $dir"
        continue
    fi
    actual=$(sha256sum "$dir/$name" | cut -d' ' -f1)
    [ "$actual" = "$hash" ] || fail "$name: sha256 $actual, listed as $hash"
done <<<"$listed"
for file in "$dir"/*; do
    name=$(basename "$file")
    [ "$name" = README.md ] && continue
    grep -q "  $name\$" <<<"$listed" || fail "$name is in $dir but not listed in $readme"
done

[ "$failed" -eq 0 ] || exit 1
echo "vectors: $count files match their listed sha256"
