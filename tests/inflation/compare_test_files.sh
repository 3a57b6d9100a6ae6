#!/usr/bin/env bash
# Keeps every file the interface and tool tests open (capture.c, loaded
# into their runs), then compares both paths over all of them
# (zoetra_compare_paths).
#
# Usage: compare_test_files.sh BUILD-DIR CAPTURE-LIBRARY COMPARE-PROGRAM
set -euo pipefail
build=$1
capture=$2
compare=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/files"
# The tool's --version test is left out: the loaded library it names is
# the capture's here.
for suite in zoetra_api_tests zoetra_tool_tests; do
  [ -x "$build/tests/$suite" ] || continue
  ZOETRA_CAPTURE_DIR="$dir/files" LD_PRELOAD="$capture" "$build/tests/$suite" \
    --gtest_filter=-ToolVersion.* >"$dir/$suite.log" 2>&1 || { tail -20 "$dir/$suite.log"; exit 1; }
done
"$compare" "$dir/files"
