#!/usr/bin/env bash
# The hostile-file table: every case of make_hostile_files' manifest (and
# the host's own extra cases) through one plugin's host, each under a
# ceiling on its address space (ulimit -v) and a time limit. A case passes
# when the host ends by itself (never by a signal, never killed at the time
# limit), with the frames and the end the library gives, a message that
# carries the library's reason, and inside the case's memory and time
# bounds.
#
# Usage: hostile_test.sh HOST FILES_DIR LIMIT_RUN WRITER
# HOST names an adapter, hosts/HOST.sh beside this script (docs/plugins.md
# tells how to write one). The adapter, run as `bash hosts/HOST.sh play
# INPUT OPTIONS`, plays INPUT (a file, or stream:KIND from WRITER --stream
# KIND) in the host; sourced, it defines host_parse OUT ERR, which prints
# "frames N", "end end|error", "message TEXT" (and may print "duration D",
# "problem TEXT" and "note TEXT"), and may define host_expected (several "message"
# lines: texts the message must each hold), host_bounds and
# host_extra_cases. HOSTILE_SECONDS, when set, replaces every time
# limit, for measuring a host that takes longer than the bounds allow.
set -uo pipefail
host=$1 dir=$2 limit_run=$3 writer=$4
here=$(cd "$(dirname "$0")" && pwd)
adapter="$here/hosts/$host.sh"
[ -f "$adapter" ] || { echo "hostile_test: no adapter $adapter" >&2; exit 2; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export HOSTILE_DIR=$dir HOSTILE_WRITER=$writer

# The bounds of each case, for every host: peak resident memory in MB and
# seconds. The adapter may raise them for what its framework itself costs
# (host_bounds), and must say why.
declare -A bound_mb=(
  [large_first_frame]=1100 [stream_chunks]=1300
)
declare -A bound_s=(
  [large_first_frame]=30 [delays_65535_many]=30 [stream_chunks]=30 [zeros]=10
)
default_mb=250
default_s=10
# The ceiling on the address space: threads reserve stacks and malloc
# arenas far beyond what they use, so it sits above the largest bound; an
# allocation by a declared count (gigabytes) still fails under it.
address_space_mb=4096

# shellcheck source=/dev/null
source "$adapter"

passed=0
failed=0
report() { printf '%-34s %s\n' "$1" "$2"; }

# What the library makes of a case, which is what a host shows unless its
# adapter says otherwise (host_expected): the frames, how it ends, a text
# its message must hold, and the duration it reports ("" for no check).
expected_as_library() {
  local frames=$2 end=$3 reason=$4
  printf 'frames %s\nend %s\nmessage %s\nduration \n' "$frames" "$end" "$reason"
}

field() { sed -n "s/^$1 //p" <<<"$2" | head -1; }

# run_case NAME INPUT FRAMES END DURATION_US REASON OPTIONS
run_case() {
  local name=$1 input=$2 frames=$3 end=$4 duration=$5 reason=$6 options=$7
  # Extra cases write "-" for a field left empty (tabs would run together).
  [ "$reason" = - ] && reason=
  local mb=${bound_mb[$name]:-$default_mb} s=${bound_s[$name]:-$default_s}
  if declare -F host_bounds >/dev/null; then
    read -r mb s < <(host_bounds "$name" "$mb" "$s")
  fi
  if [ "$mb" = skip ]; then
    report "$name" "not run: $s"
    return
  fi
  local limit=${HOSTILE_SECONDS:-$s}
  # A host that stops itself (a player's own time-out) stops inside it.
  export HOSTILE_LIMIT_S=$limit
  "$limit_run" "$address_space_mb" "$limit" bash "$adapter" play "$input" "$options" \
    >"$out/$name.out" 2>"$out/$name.err"
  local how code took peak
  read -r _ how code _ took _ peak < <(grep '^limit_run: ' "$out/$name.err" | tail -1)
  local seen want
  seen=$(host_parse "$out/$name.out" "$out/$name.err")
  if declare -F host_expected >/dev/null; then
    want=$(host_expected "$name" "$frames" "$end" "$reason" "$duration")
  else
    want=$(expected_as_library "$name" "$frames" "$end" "$reason" "$duration")
  fi

  local problems=()
  case $how in
    signal) problems+=("ended by signal $code") ;;
    timeout) problems+=("killed at the time limit, $limit s") ;;
  esac
  local key
  for key in frames end duration; do
    local w
    w=$(field "$key" "$want")
    [ -z "$w" ] || [ "$w" = any ] || [ "$(field "$key" "$seen")" = "$w" ] ||
      problems+=("$key '$(field "$key" "$seen")', not '$w'")
  done
  local want_message
  while read -r want_message; do
    if [ -n "$want_message" ] && ! grep -qF -- "$want_message" <<<"$(field message "$seen")"; then
      problems+=("message '$(field message "$seen")' lacks '$want_message'")
    fi
  done < <(sed -n 's/^message //p' <<<"$want")
  while read -r problem; do
    [ -n "$problem" ] && problems+=("$problem")
  done < <(sed -n 's/^problem //p' <<<"$seen")
  awk -v t="$took" -v b="$s" 'BEGIN { exit !(t <= b) }' || problems+=("took $took s, bound $s s")
  [ "${peak:-0}" -le "$mb" ] || problems+=("peak $peak MB, bound $mb MB")

  local figures
  figures="$took s, $peak MB (bounds $s s, $mb MB); $(field frames "$seen") frames, $(field end "$seen")"
  [ -z "$(field note "$seen")" ] || figures+="; $(field note "$seen")"
  if [ "${#problems[@]}" -eq 0 ]; then
    passed=$((passed + 1))
    report "$name" "ok: $figures"
  else
    failed=$((failed + 1))
    report "$name" "FAIL: $figures: $(printf '%s; ' "${problems[@]}")"
    tail -5 "$out/$name.err" | sed 's/^/    | /'
  fi
}

echo "hostile files through $host (address space $address_space_mb MB):"
while IFS=$'\t' read -r name input frames end duration reason; do
  run_case "$name" "$input" "$frames" "$end" "$duration" "$reason" ""
done <"$dir/manifest"
if declare -F host_extra_cases >/dev/null; then
  while IFS=$'\t' read -r name input frames end duration reason options; do
    run_case "$name" "$input" "$frames" "$end" "$duration" "$reason" "$options"
  done < <(host_extra_cases)
fi
echo "$host: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
