# gdk_pixbuf_animation_new_from_file, as GtkImage loads a file: the
# loader's load_animation reads the file whole, up to its IEND.
# shellcheck source=/dev/null
source "$(dirname "${BASH_SOURCE[0]}")/gdk-pixbuf.sh"

host_expected() {
  pixbuf_expected "$1" "$2" "$3" "$4"
}

host_bounds() {
  case $1 in
    # Measured: glibc's fseek on a pipe fails (ESPIPE), so the loader would
    # get the bytes from 4096 on; applications read streams through a
    # GdkPixbufLoader (gdk-pixbuf-loader.sh).
    stream_*) echo "skip gdk_pixbuf_animation_new_from_file rewinds after sniffing 4 KiB, which a pipe cannot" ;;
    *) pixbuf_bounds "$@" ;;
  esac
}

# gdk-pixbuf chooses the loader by the name too: the 1.5 GB of zeros named
# *.apng reach this loader, which must refuse them from their first bytes.
host_extra_cases() {
  printf 'zeros_named_apng\tzeros.png\t0\terror\t-\tnot a PNG file\tnamed.apng\n'
}

if [ "${BASH_SOURCE[0]}" = "$0" ] && [ "${1:-}" = play ]; then
  if [ "${3:-}" = named.apng ]; then
    named=$(mktemp -d)
    trap 'rm -rf "$named"' EXIT
    ln -s "$HOSTILE_DIR/$2" "$named/${2%.png}.apng"
    pixbuf_play file "$named/${2%.png}.apng"
  else
    pixbuf_play file "$HOSTILE_DIR/$2"
  fi
fi
