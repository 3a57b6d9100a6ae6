#!/usr/bin/env bash
# The npm package's tests (bindings/node), with node's own test runner,
# against the library of a build: installed into a private prefix that
# pkg-config is pointed at, the package built from a copy of its files
# (scripts/node-package.sh); the tests compare with a C host built against
# the same library (test/reference_host.c), on the fixture set and the
# benchmark's corpus.
#
# Usage: test-node.sh [BUILD-DIR]   (default build; configured with tests and the benchmark)
# Needs the setup stages build and node (bash scripts/setup.sh build node).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-package.sh
build=$(cd "${1:-build}" && pwd)
work=$build/node

node_package "$build" "$work"
node_host_program "$work/package/test/reference_host.c" "$work/reference_host"
rm -rf "$work/fixtures" "$work/corpus"
mkdir -p "$work/corpus"
"$build/tests/zoetra_write_fixture_set" "$work/fixtures"
"$build/bench/zoetra_write_corpus" "$work/corpus" >/dev/null

export ZOETRA_TEST_HOST=$work/reference_host ZOETRA_TEST_FIXTURES=$work/fixtures ZOETRA_TEST_CORPUS=$work/corpus
export ZOETRA_TEST_SAMPLE=$work/prefix/share/zoetra/sample.png
export ZOETRA_TEST_HEADER=$work/prefix/include/zoetra.h ZOETRA_TEST_GUIDE=$PWD/docs/node.md
cd "$work/package"
npm test
