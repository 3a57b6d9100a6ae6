# What the gdk-pixbuf adapters share, sourced by gdk-pixbuf-file.sh and
# gdk-pixbuf-loader.sh: the loader's test program plays one file through
# gdk-pixbuf's API (`PROGRAM --play file|loader FILE [SECONDS]`, one line a
# frame of one play, "frame N WxH DELAY ms", then the GError as "error
# DOMAIN CODE: MESSAGE", then "end" or "error"); ZOETRA_PIXBUF_PROGRAM names
# it. The loader's log (G_MESSAGES_DEBUG=Zoetra, on standard output) tells
# where a file that plays its good frames is damaged, and why a file it
# leaves to gdk-pixbuf's own PNG loader is no animation.
# With ZOETRA_PIXBUF_VALGRIND naming valgrind, the program runs under it: a
# leak (definite or indirect) or a bad access is reported on standard
# error, which fails the case.

pixbuf_play() {
  local valgrind=()
  # shellcheck disable=SC2054 # valgrind options hold commas
  [ -z "${ZOETRA_PIXBUF_VALGRIND:-}" ] ||
    valgrind=("$ZOETRA_PIXBUF_VALGRIND" -q --leak-check=full --errors-for-leak-kinds=definite,indirect
      --show-leak-kinds=definite,indirect)
  G_MESSAGES_DEBUG=Zoetra "${valgrind[@]}" "$ZOETRA_PIXBUF_PROGRAM" --play "$@"
}

# Under valgrind the bounds are valgrind's, measured: it runs the program
# up to twelve times slower (1 GiB of a stream without IEND in 23 s, not
# 1.9), and its realloc copies where glibc's moves the pages, so that 1 GiB
# peaks at 1.9 GB.
pixbuf_bounds() {
  if [ -n "${ZOETRA_PIXBUF_VALGRIND:-}" ]; then
    echo "$(($2 * 2)) $(($3 * 4))"
  else
    echo "$2 $3"
  fi
}

host_parse() {
  awk '
    /^frame / { frames++ }
    /^no change after frame / { printf "problem the iterator did not advance: %s\n", $0 }
    /^stopped reading after / { stopped = $0 }
    /^error [^ ]+ -?[0-9]+: / && message == "" { message = $0; sub(/^error [^ ]+ -?[0-9]+: /, "", message) }
    /Zoetra-INFO: .*Frame [0-9]+ of [0-9]+ of the animated PNG is damaged/ && damage == "" { damage = $0; sub(/.*Zoetra-INFO: [0-9:.]+: /, "", damage) }
    /Zoetra-DEBUG: .*shown as a still PNG: / && still == "" { still = $0; sub(/.*shown as a still PNG: /, "", still) }
    /^(end|error)$/ { end = $0 }
    END {
      printf "frames %d\nend %s\nmessage %s\n", frames, stopped != "" ? "reading" : end,
        message != "" ? message : damage != "" ? damage : still
      if (stopped != "") printf "note %s\n", stopped
    }' "$1"
  # Nothing but limit_run's line belongs on standard error: neither the
  # loader's texts nor GLib's warnings.
  local stray
  stray=$(grep -v '^limit_run: ' "$2" | head -1)
  [ -z "$stray" ] || echo "problem on standard error: $stray"
}

# pixbuf_expected NAME FRAMES END REASON
pixbuf_expected() {
  local name=$1 frames=$2 end=$3 reason=$4
  case $name in
    cut_in_header | zeros | stream_zeros)
      # No acTL to be seen, or no PNG: gdk-pixbuf's own PNG loader (by the
      # name *.png or the signature) or its sniffing decides, in its words.
      printf 'frames 0\nend error\nmessage \n'
      return ;;
    layout_break)
      # Still for the library: gdk-pixbuf's own PNG loader shows its image
      # data, as browsers do; the loader's debug log says why.
      printf 'frames 1\nend end\nmessage %s\n' "$reason"
      return ;;
  esac
  if [ "$end" = error ] && [ "$reason" = "the file is damaged at this frame" ]; then
    if [ "$frames" = 0 ]; then
      printf 'frames 0\nend error\nmessage %s\n' "$reason"
      echo "message The animated PNG cannot be shown: its first frame is damaged"
    else
      # The frames before the damage play, with no error; the log names
      # the damaged frame.
      printf 'frames %s\nend end\nmessage %s\n' "$frames" "$reason"
      echo "message Frame $((frames + 1)) of "
    fi
  elif [ "$end" = error ]; then
    printf 'frames 0\nend error\nmessage Cannot load the animated PNG: %s\n' "$reason"
  else
    printf 'frames %s\nend end\nmessage \n' "$frames"
  fi
}
