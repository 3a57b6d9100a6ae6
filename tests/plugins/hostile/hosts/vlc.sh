# The VLC module through tests/plugins/vlc/vlc_host (libvlc, playing in real
# time into memory) in its report mode; ZOETRA_VLC_HOST names the program.
# A file the module refuses goes on to VLC's own demuxers (its image
# module shows a PNG's image data as a still).
# shellcheck source=/dev/null
source "$(dirname "${BASH_SOURCE[0]}")/library-refusal.sh"

host_parse() {
  awk '
    /^shown: / { frames = $2 }
    /^end: / { sub(/^end: /, ""); end = $0 }
    /^(error|warning) zoetra: / && message == "" { message = $0; sub(/^[a-z]+ zoetra: /, "", message) }
    /^error zoetra: / { failed = 1 }
    END {
      if (end == "timed out") end = "playing"
      else if (end == "ended") end = failed ? "error" : "end"
      printf "frames %s\nend %s\nmessage %s\n", frames, end, message
    }' "$1"
}

# VLC shows frames in real time and leaves out those too short for their
# picture, so the frames shown are not counted.
host_expected() {
  local name=$1 frames=$2 end=$3 reason=$4
  case $name in
    delays_65535 | stream_zeros)
      # 54 hours of frames, or a stream no demuxer recognises, which VLC
      # reads on: the player is still at it when the host's time-out stops it.
      printf 'frames any\nend playing\nmessage \n'
      return ;;
    large_first_frame)
      # Canvases are limited to what one VLC picture block holds.
      printf 'frames 0\nend end\nmessage animated PNG refused: the picture has more pixels than the limit allows\n'
      return ;;
    cut_in_header | zeros)
      # Not an APNG as far as anyone can tell: VLC's own modules decide.
      printf 'frames 0\nend end\nmessage \n'
      return ;;
  esac
  if refused_at_open "$frames" "$end" "$reason"; then
    printf 'frames any\nend end\nmessage animated PNG refused: %s\n' "$reason"
  else
    printf 'frames any\nend %s\nmessage %s\n' "$end" "$reason"
    if [ "$end" = error ]; then
      echo "message frame $((frames + 1)) of "
      [ "$frames" = 0 ] && echo "message no frame was played" || echo "message the frames before it were played"
    fi
  fi
}

host_bounds() {
  case $1 in
    # VLC's avformat demuxer reads the whole 1.5 GB non-PNG file.
    zeros) echo "1700 15" ;;
    *) echo "$2 $3" ;;
  esac
}

if [ "${BASH_SOURCE[0]}" = "$0" ] && [ "${1:-}" = play ]; then
  player_timeout=$((HOSTILE_LIMIT_S > 5 ? HOSTILE_LIMIT_S - 3 : 2))
  case $2 in
    stream:*) "$HOSTILE_WRITER" --stream "${2#stream:}" |
      (exec "$ZOETRA_VLC_HOST" --timeout "$player_timeout" fd://0) ;;
    *) exec "$ZOETRA_VLC_HOST" --timeout "$player_timeout" "$HOSTILE_DIR/$2" ;;
  esac
fi
