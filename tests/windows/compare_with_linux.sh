#!/usr/bin/env bash
# Runs the Windows build's calling-convention host and zoetra tool under Wine
# and the Linux build's on the same files, and compares what they produce:
# exit codes, standard output and every file written byte for byte, and
# standard error up to line endings (the Windows C runtime writes "\r\n"
# there).
#
# Usage: compare_with_linux.sh LINUX-BUILD WINE WINDOWS-HOST WINDOWS-TOOL WORK-DIR
set -euo pipefail
linux=$(cd "$1" && pwd)
wine=$2
win_host=$3
win_tool=$4
work=$5

linux_host=$linux/tests/zoetra_calling_host
linux_tool=$linux/bin/zoetra
writer=$linux/tests/zoetra_write_fixture_set
for program in "$linux_host" "$linux_tool" "$writer"; do
  if [ ! -x "$program" ]; then
    echo "compare: $program is missing: build the Linux build's zoetra_tool," \
         "zoetra_calling_host and zoetra_write_fixture_set" >&2
    exit 1
  fi
done

# Wine's own diagnostics would land in the programs' standard error.
export WINEDEBUG=-all

rm -rf "$work"
mkdir -p "$work"
"$writer" "$work/files"
cp "$linux/share/zoetra/sample.png" "$work/files/sample.png"
cd "$work/files"
files=(*.png)
failures=0

differ() {
  echo "compare: $*" >&2
  failures=$((failures + 1))
}

# Standard output and error, the exit code and the written files of one
# run, kept in WORK-DIR/<side>/<case>/; the run's folder is its working
# directory, so that both sides print the same relative paths, and the
# files are at ../../../files from there. PROGRAM is linux-host,
# windows-host, linux-tool or windows-tool.
run() {
  local side=$1 case=$2 program=$3
  shift 3
  local dir=$work/$side/$case
  mkdir -p "$dir/run"
  local command
  case $program in
    linux-host) command=("$linux_host") ;;
    windows-host) command=("$wine" "$win_host") ;;
    linux-tool) command=("$linux_tool") ;;
    windows-tool) command=("$wine" "$win_tool") ;;
  esac
  local code=0
  (cd "$dir/run" && "${command[@]}" "$@" >../stdout 2>../stderr) || code=$?
  echo "$code" >"$dir/code"
}
export -f run
export work wine win_host win_tool linux_host linux_tool

compare_case() {
  local case=$1 l=$work/linux/$1 w=$work/windows/$1
  cmp -s "$l/code" "$w/code" ||
    differ "$case: exit code $(cat "$l/code") on Linux, $(cat "$w/code") on Windows"
  cmp -s "$l/stdout" "$w/stdout" ||
    differ "$case: standard output differs: $(diff "$l/stdout" "$w/stdout" | head -5)"
  cmp -s "$l/stderr" <(tr -d '\r' <"$w/stderr") ||
    differ "$case: standard error differs: $(diff "$l/stderr" <(tr -d '\r' <"$w/stderr") | head -5)"
  diff -r -q "$l/run" "$w/run" >/dev/null ||
    differ "$case: written files differ: $(diff -r -q "$l/run" "$w/run" | head -5)"
}

# The host: every file, the tables of start times and stop points.
inputs=("${files[@]/#/../../../files/}")
run linux host linux-host transcript.txt "${inputs[@]}"
run windows host windows-host transcript.txt "${inputs[@]}"
compare_case host
[ "$(cat "$work/windows/host/code")" = 0 ] || differ "host: $(tr -d '\r' <"$work/windows/host/stderr")"
calls=$(grep -c -e ' start ' -e ' seek ' "$work/linux/host/run/transcript.txt" || true)
frames=$(grep -o ' [0-9]*:[0-9a-f]\{16\}' "$work/linux/host/run/transcript.txt" | wc -l)
[ "$frames" -gt 0 ] || differ "host: the Linux transcript holds no frames"

# The tool: every command on every file, the runs side by side (most of a
# run under Wine is waiting for it to start).
commands=("info --trace" "info" "frames --trace" "frames --trace --bgra --duration 40000"
          "frames --trace --start 150000" "frames --trace --nominal-start 150000"
          "sheet --trace")
cases=()
jobs=$work/tool-runs
: >"$jobs"
for f in "${files[@]}"; do
  for command in "${commands[@]}"; do
    case_name="tool-${f%.png}-${command// /_}"
    cases+=("$case_name")
    output=""
    case $command in
      frames*) output=" out" ;;
      sheet*) output=" sheet.png" ;;
    esac
    for side in linux windows; do
      echo "$side $case_name $side-tool $command ../../../files/$f$output" >>"$jobs"
    done
  done
done
xargs -P "$(nproc)" -L 1 bash -c 'run "$@"' run <"$jobs"

for case_name in "${cases[@]}"; do
  compare_case "$case_name"
  # The files the catalogue writes whole must play; the others are refused.
  code=$(cat "$work/linux/$case_name/code")
  case $case_name in
    *-truncated-* | *-bad-crc-* | *-bad-sequence-* | tool-header-only-* | tool-still-* | \
    tool-not-png-* | tool-empty-*) ;;
    *) [ "$code" = 0 ] || differ "$case_name: exit code $code on Linux for a whole file" ;;
  esac
done

echo "compare: ${#files[@]} files; the host's $calls calls with a stop callback and $frames frames;" \
     "${#cases[@]} tool runs on each side; $failures differences"
[ "$failures" -eq 0 ]
