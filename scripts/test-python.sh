#!/usr/bin/env bash
# The Python module's tests, with the module installed as its users install
# it: the library of BUILD-DIR installed into a private prefix, found by
# pkg-config; the module pip-installed from bindings/python into a fresh
# venv of Debian's Python made with --system-site-packages (numpy, Pillow,
# pytest and dask.distributed are Debian's); the test files and the
# library's own frames of them written by the suite's fixture writer; then
# pytest. Work in BUILD-DIR/python.
#
# Usage: test-python.sh [BUILD-DIR]   (default build, as scripts/test.sh builds it)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/setup.sh build python

build=$(cd "${1:-build}" && pwd)
writer=$build/tests/python/zoetra_make_python_fixtures
[ -x "$writer" ] || { echo "test-python: $writer is not built (cmake --build $build)" >&2; exit 1; }
fail() { echo "test-python: $*" >&2; exit 1; }

work=$build/python
rm -rf "$work"
mkdir -p "$work/fixtures"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
pkgconfig=$(dirname "$(find "$work/prefix" -name zoetra.pc -print -quit)")
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
python=$work/venv/bin/python

# pip builds in the source directory: a copy of it, so that the tree keeps
# no build and a changed library is never met by an old one.
cp -r bindings/python "$work/source"
rm -rf "$work/source/build" "$work/source/src/"*.egg-info

# Without a Zoetra for pkg-config to find, the install says so.
if PKG_CONFIG_LIBDIR=/nonexistent "$python" -m pip install "$work/source" >"$work/no-library.log" 2>&1; then
  fail "pip installed the module with no Zoetra to build against"
fi
grep -q "pkg-config finds no 'zoetra >= 1.2'" "$work/no-library.log" ||
  fail "pip's failure without a library does not say why ($work/no-library.log)"

rm -rf "$work/source/build" "$work/source/src/"*.egg-info
PKG_CONFIG_PATH=$pkgconfig "$python" -m pip install --quiet "$work/source" ||
  fail "pip install of the module failed"
# The module loads the prefix's library by its rpath, nothing set.
(cd "$work" && "$python" -c "import sys, zoetra
maps = open('/proc/self/maps').read()
sys.exit(0 if '$work/prefix/' in maps else 'zoetra loads another libzoetra than $work/prefix has')")

"$writer" "$work/fixtures"
cd "$work"
ZOETRA_PYTHON_FIXTURES=$work/fixtures "$python" -m pytest -p no:cacheprovider -ra "$root/bindings/python/tests"
