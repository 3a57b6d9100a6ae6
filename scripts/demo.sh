#!/usr/bin/env bash
# Sets up, builds the zoetra tool and draws a contact sheet of the built-in
# sample animation: every frame over a checkerboard, with its time stamp.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh build
jobs=$(nproc)

# The same configuration as scripts/test.sh, so that both share the build.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs" --target zoetra_tool
# -y: a run again draws the sheet afresh.
build/bin/zoetra sheet -y --sample build/sample-sheet.png >/dev/null
echo
echo "The built-in sample, its geometry and frames:"
build/bin/zoetra info --sample
echo
bash scripts/report-libraries.sh build
echo "Contact sheet: $(pwd)/build/sample-sheet.png"
