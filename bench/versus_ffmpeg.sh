#!/usr/bin/env bash
# Zoetra beside ffmpeg on the animations ffmpeg's own APNG encoder writes
# (bench/ffmpeg_files.sh). Each file is decoded, whole processes in turn, by
# ffmpeg on one thread (-threads 1) and with its default frame threads
# (ffmpeg -i FILE -f null -), and by `zoetra bench --runs 1` with one
# thread, with four and with the library's own choice (--threads 0), every
# one pinned to the same four processors; then the medians of wall and CPU
# time (user + system), and their ratios against the targets.
#
# Usage: versus_ffmpeg.sh ZOETRA-TOOL WORK-DIR [ROUNDS]   (ROUNDS: default 9)
set -euo pipefail
tool=$1
work=$2
rounds=${3:-9}
mkdir -p "$work"

# The processors: the first four the process may use, or all of them if
# fewer (the table then says how many).
mapfile -t usable < <(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' |
  awk -F- '{ if (NF == 2) for (i = $1; i <= $2; i++) print i; else print $1 }')
pinned=$(IFS=,; echo "${usable[*]:0:4}")
cores=$(( ${#usable[@]} < 4 ? ${#usable[@]} : 4 ))

bash "$(dirname "$0")/ffmpeg_files.sh" "$work"
files=("$work"/*.png)

# One run: wall, user and system seconds of the whole process.
run() {
  local TIMEFORMAT='%3R %3U %3S'
  { time taskset -c "$pinned" "$@" >/dev/null 2>&1; } 2>&1
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "versus ffmpeg: $(ffmpeg -version | head -1 | cut -d' ' -f1-3), pinned to $cores processors ($pinned), medians of $rounds rounds"
printf '%-28s %15s %15s %15s %15s %15s %9s %9s %9s %9s %9s\n' file "ffmpeg 1t" "ffmpeg" "zoetra 1t" \
  "zoetra 4t" "zoetra auto" "1t/ffm1t" "4t/ffm" "4t/1t" "4t/1t" "auto/1t"
printf '%-28s %15s %15s %15s %15s %15s %9s %9s %9s %9s %9s\n' "" "wall/cpu s" "wall/cpu s" "wall/cpu s" \
  "wall/cpu s" "wall/cpu s" cpu wall wall cpu cpu
for path in "${files[@]}"; do
  file=$(basename "$path")
  : >"$work/times"
  for ((r = 0; r < rounds; r++)); do
    echo "single $(run ffmpeg -hide_banner -loglevel error -threads 1 -i "$path" -f null -)" >>"$work/times"
    echo "ffmpeg $(run ffmpeg -hide_banner -loglevel error -i "$path" -f null -)" >>"$work/times"
    echo "one $(run "$tool" bench --runs 1 --threads 1 "$path")" >>"$work/times"
    echo "four $(run "$tool" bench --runs 1 --threads 4 "$path")" >>"$work/times"
    echo "auto $(run "$tool" bench --runs 1 --threads 0 "$path")" >>"$work/times"
  done
  figure() { awk -v who="$1" -v col="$2" '$1 == who { print (col == "cpu") ? $3 + $4 : $2 }' "$work/times" | median; }
  sw=$(figure single wall); sc=$(figure single cpu)
  fw=$(figure ffmpeg wall); fc=$(figure ffmpeg cpu)
  ow=$(figure one wall); oc=$(figure one cpu)
  tw=$(figure four wall); tc=$(figure four cpu)
  aw=$(figure auto wall); ac=$(figure auto cpu)
  awk -v f="$file" -v sw="$sw" -v sc="$sc" -v fw="$fw" -v fc="$fc" -v ow="$ow" -v oc="$oc" \
      -v tw="$tw" -v tc="$tc" -v aw="$aw" -v ac="$ac" 'BEGIN {
    printf "%-28s %7.3f/%-7.3f %7.3f/%-7.3f %7.3f/%-7.3f %7.3f/%-7.3f %7.3f/%-7.3f %9.2f %9.2f %9.2f %9.2f %9.2f\n",
      f, sw, sc, fw, fc, ow, oc, tw, tc, aw, ac, oc / sc, tw / fw, tw / ow, tc / oc, ac / oc }'
done
echo "targets: 4t/ffm wall <= 0.50 on each file; 4t/1t wall <= 0.36 on the files of whole frames"
echo "(640x480 OVER, 720p and 1080p whole); 4t/1t cpu <= 1.15; 1t/ffm1t cpu: Zoetra's one thread"
echo "against ffmpeg's"
