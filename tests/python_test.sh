#!/usr/bin/env bash
# The Python package (python/) against a Linux build: installs it with pip
# into a fresh virtual environment with no package index (the build backend
# is the package's own), then runs its tests against the build's library.
#   bash tests/python_test.sh BUILD_DIR
set -euo pipefail
if [ $# -ne 1 ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
build=$(realpath "$1")
src=$(realpath "$(dirname "$0")/..")
work="$build/python"
rm -rf "$work"
mkdir -p "$work"

fail() {
    echo "python: FAIL: $*" >&2
    exit 1
}
python3 -m venv "$work/venv" > "$work/venv.log" 2>&1 || { cat "$work/venv.log" >&2; fail "python3 -m venv"; }
"$work/venv/bin/pip" install --no-index "$src/python" > "$work/pip.log" 2>&1 ||
    { cat "$work/pip.log" >&2; fail "pip install ./python, offline"; }
# From outside the source tree, so that the installed package is the one tested.
cd "$work"
CORVEL_LIBRARY="$build/libcorvel.so.1" CORVEL_FAILING_LIBRARY="$build/tests/failing_library.so" \
    "$work/venv/bin/python" -m unittest discover \
    -s "$src/python/tests" > "$work/unittest.log" 2>&1 || { cat "$work/unittest.log" >&2; fail "the tests failed"; }
"$work/venv/bin/python" -c 'import corvel, importlib.metadata as m; assert corvel.__version__ == m.version("corvel")' ||
    fail "the package's __version__ is not its installed version"
echo "python: installed offline with pip; $(grep -E '^Ran [0-9]+ tests' "$work/unittest.log"): OK"
