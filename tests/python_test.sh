#!/usr/bin/env bash
# The Python package (python/) against a Linux build: builds its sdist and
# wheel offline with Debian's hatchling (python3-build, python3-hatchling),
# checks what they hold and the package's type hints (python3-mypy), installs
# the wheel with pip into a fresh virtual environment with no package index,
# then runs its tests against the build's library.
#   bash tests/python_test.sh BUILD_DIR
# CORVEL_PYTHON: the Python with those packages (default: Debian's, /usr/bin/python3).
set -euo pipefail
if [ $# -ne 1 ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
build=$(realpath "$1")
src=$(realpath "$(dirname "$0")/..")
work="$build/python"
python=${CORVEL_PYTHON:-/usr/bin/python3}
rm -rf "$work"
mkdir -p "$work"

fail() {
    echo "python: FAIL: $*" >&2
    exit 1
}
cmp -s "$src/LICENSE" "$src/python/LICENSE" || fail "python/LICENSE is not a copy of LICENSE"
# Debian has no python3-editables, which hatchling requires for editable
# installs only: the dependency check would refuse the build for it.
"$python" -m build --no-isolation --skip-dependency-check --outdir "$work/dist" "$src/python" \
    > "$work/build.log" 2>&1 || { cat "$work/build.log" >&2; fail "python3 -m build --no-isolation"; }
wheels=("$work"/dist/corvel-*-py3-none-any.whl)
sdists=("$work"/dist/corvel-*.tar.gz)
[ ${#wheels[@]} -eq 1 ] && [ -f "${wheels[0]}" ] && [ ${#sdists[@]} -eq 1 ] && [ -f "${sdists[0]}" ] ||
    fail "the build made no single wheel and sdist: $(ls "$work/dist")"
"$python" - "${wheels[0]}" "${sdists[0]}" <<'PY' || fail "the wheel or the sdist lacks a file"
import sys, tarfile, zipfile
wheel = set(zipfile.ZipFile(sys.argv[1]).namelist())
sdist = {name.split("/", 1)[1] for name in tarfile.open(sys.argv[2]).getnames() if "/" in name}
wanted = {"wheel": ({"corvel/__init__.py", "corvel/py.typed", "LICENSE"}, wheel),
          "sdist": ({"corvel/__init__.py", "corvel/py.typed", "LICENSE", "pyproject.toml"}, sdist)}
missing = []
for kind, (files, names) in wanted.items():
    for f in files:
        # The wheel holds the license in its .dist-info/licenses/.
        if not any(n == f or n.endswith(".dist-info/licenses/" + f) for n in names):
            missing.append(f"{kind}: {f}")
print("\n".join(missing), file=sys.stderr)
sys.exit(1 if missing else 0)
PY
"$python" -m mypy --strict "$src/python/corvel" > "$work/mypy.log" 2>&1 ||
    { cat "$work/mypy.log" >&2; fail "mypy --strict on the package"; }

"$python" -m venv "$work/venv" > "$work/venv.log" 2>&1 || { cat "$work/venv.log" >&2; fail "python3 -m venv"; }
"$work/venv/bin/pip" install --no-index "${wheels[0]}" > "$work/pip.log" 2>&1 ||
    { cat "$work/pip.log" >&2; fail "pip install of the wheel, offline"; }
# From outside the source tree, so that the installed package is the one tested.
cd "$work"
CORVEL_LIBRARY="$build/libcorvel.so.1" CORVEL_FAILING_LIBRARY="$build/tests/failing_library.so" \
    "$work/venv/bin/python" -m unittest discover \
    -s "$src/python/tests" > "$work/unittest.log" 2>&1 || { cat "$work/unittest.log" >&2; fail "the tests failed"; }
"$work/venv/bin/python" -c 'import corvel, importlib.metadata as m; assert corvel.__version__ == m.version("corvel")' ||
    fail "the package's __version__ is not its installed version"
echo "python: built offline with hatchling, installed with pip; $(grep -E '^Ran [0-9]+ tests' "$work/unittest.log"): OK"
