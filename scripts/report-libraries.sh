#!/usr/bin/env bash
# Tells which Debian libpng1.6 source a build embeds, and which libdeflate
# inflates its whole frames; warns when this machine's own libpng16-16
# package is newer: the pin (cmake/libpng-pin) has not moved to a newer
# Debian revision yet. The warning names both versions, what the newer
# Debian changelog entries fix, and the command that moves the pin.
#
# Usage: report-libraries.sh BUILD-DIR
# For its test: ZOETRA_REPORT_DPKG_QUERY replaces dpkg-query and
# ZOETRA_REPORT_CHANGELOG the package's changelog.
set -euo pipefail
build=${1:?usage: report-libraries.sh BUILD-DIR}
dpkg_query=${ZOETRA_REPORT_DPKG_QUERY:-dpkg-query}
changelog=${ZOETRA_REPORT_CHANGELOG:-/usr/share/doc/libpng16-16/changelog.Debian.gz}

cache="$build/CMakeCache.txt"
inflater() {
  local version
  version=$(sed -n 's/^ZOETRA_LIBDEFLATE_VERSION:[A-Z]*=//p' "$cache" 2>/dev/null)
  if grep -qs '^ZOETRA_LIBDEFLATE:BOOL=OFF$' "$cache" || [ -z "$version" ]; then
    echo "libdeflate: none (ZOETRA_LIBDEFLATE off); zlib, through libpng, inflates every frame"
  else
    echo "libdeflate: $version, inflating whole frames (zlib, through libpng, the rest)"
  fi
}
if grep -qs '^ZOETRA_SYSTEM_LIBPNG:BOOL=ON$' "$cache"; then
  echo "libpng: the system's (ZOETRA_SYSTEM_LIBPNG), nothing embedded"
  inflater
  exit 0
fi
deps=$(sed -n 's/^ZOETRA_DEPS_DIR:[A-Z]*=//p' "$cache" 2>/dev/null)
source_tree="${deps:-$build/_deps}/libpng"
if [ ! -f "$source_tree/.apng-applied" ]; then
  echo "report-libraries: no embedded libpng source in $source_tree" >&2
  exit 1
fi
embedded=$(tr -d '[:space:]' <"$source_tree/.apng-applied")
patches="its APNG patch"
[ -f "$source_tree/.frame-end-applied" ] && patches+=" and the project's cmake/libpng-frame-end.patch"
echo "libpng: embedded from Debian's libpng1.6 source $embedded, with $patches"
inflater

# Multiarch machines list one line an architecture; the newest counts.
installed=$({ "$dpkg_query" -W -f='${Status} ${Version}\n' libpng16-16 2>/dev/null || true; } |
            sed -n 's/^install ok installed //p' | sort -V | tail -n 1)
[ -n "$installed" ] || exit 0
dpkg --compare-versions "$installed" gt "$embedded" || exit 0

# The warning goes to standard error, apart from the build's own output.
{
  echo "warning: this machine's libpng16-16 is $installed, newer than the embedded source $embedded"
  echo "  (the pin in cmake/libpng-pin is older than what Debian offers)."
  if [ -r "$changelog" ]; then
    echo "  What the newer Debian versions fix, from $changelog:"
    # Entries run newest first: print those above the embedded version, up to
    # the installed one.
    shown=
    while IFS= read -r line; do
      if [[ $line =~ ^libpng1\.6\ \(([^\)]+)\) ]]; then
        version=${BASH_REMATCH[1]}
        dpkg --compare-versions "$version" gt "$embedded" || break
        shown=
        if dpkg --compare-versions "$version" le "$installed"; then
          shown=yes
          echo "  $version:"
        fi
      elif [ -n "$shown" ] && [[ $line == "  "* ]]; then
        echo "  $line"
      fi
    done < <(gzip -dc "$changelog")
  else
    echo "  (its changelog, $changelog, is not installed)"
  fi
  echo "  docs/building.md, \"libpng with the APNG extension\", tells which libpng code the"
  echo "  library's reading never reaches. To embed the newer source, move the pin:"
  echo "  bash scripts/libpng-pin.sh move $(sed 's/+b[0-9]*$//' <<<"$installed"), then run this command again."
} >&2
