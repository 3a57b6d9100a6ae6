# A host program in report mode: `PROGRAM --report FILE` reads the file as
# an application of its framework does and prints one line a frame,
# starting "frame ", then "end" when it read to the end or "error"; the
# plugin's warning with the library's reason goes to standard error as
# "PREFIX: FILE: TEXT". ZOETRA_REPORT_PROGRAM names the program and
# ZOETRA_REPORT_LOG_PREFIX the prefix. Streams come through /dev/stdin, a
# sequential device. A file the library refuses at open is left to the
# framework's own readers (a PNG's image data as a still, or their error).
# The Qt plugins' adapters use it; a host whose test program has this
# report mode joins with it as it is (docs/plugins.md).
# shellcheck source=/dev/null
source "$(dirname "${BASH_SOURCE[0]}")/library-refusal.sh"

host_parse() {
  awk '/^frame / { frames++ } /^(end|error)$/ { end = $0 } END { printf "frames %d\nend %s\n", frames, end }' "$1"
  local prefix=${ZOETRA_REPORT_LOG_PREFIX//./\\.}
  sed -n "s/^$prefix: [^:]*: /message /p" "$2" | head -1
}

report_expected() {
  local name=$1 frames=$2 end=$3 reason=$4
  if [ "$name" = stream_zeros ]; then
    printf 'frames 0\nend error\nmessage \n'
  elif refused_at_open "$frames" "$end" "$reason"; then
    printf 'frames any\nend any\nmessage \n'
  else
    printf 'frames %s\nend %s\nmessage %s\n' "$frames" "$end" "$reason"
    [ "$end" = error ] && echo "message frame $((frames + 1)) of "
  fi
}
host_expected() { report_expected "$@"; }

report_play() {
  case $2 in
    stream:*) "$HOSTILE_WRITER" --stream "${2#stream:}" |
      (exec "$ZOETRA_REPORT_PROGRAM" --report /dev/stdin) ;;
    *) exec "$ZOETRA_REPORT_PROGRAM" --report "$HOSTILE_DIR/$2" ;;
  esac
}

if [ "${BASH_SOURCE[0]}" = "$0" ] && [ "${1:-}" = play ]; then report_play "$@"; fi
