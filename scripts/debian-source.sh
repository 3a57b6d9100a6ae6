# Sourced by the scripts that obtain Debian source packages
# (fetch-libpng-apng.sh, fetch-libdeflate.sh). Downloads need no root and
# leave the machine's apt setup untouched: deb-src entries derived from the
# machine's own Debian entries (deb822 .sources files that use Debian's
# archive keyring, and the classic /etc/apt/sources.list) go to a private
# apt directory. apt's signature and checksum verification stays on.

# debian_source_download PACKAGE VERSION INTO SCRATCH: PACKAGE VERSION's
# .dsc and files into the directory INTO, through a private apt directory
# under SCRATCH. Returns 1, having said why, when they cannot be had.
debian_source_download() {
  local package=$1 version=$2 into=$3 scratch=$4
  local apt_dir="$scratch/apt" work="$scratch/work"
  rm -rf "$apt_dir" "$work"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" \
           "$apt_dir/cache/archives/partial" "$work"
  : > "$apt_dir/sources.list"

  # deb822 entries that use Debian's archive keyring: same entry, source type.
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v RS= -v ORS='\n\n' '/debian-archive-keyring/ {
           sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' \
        "$f" >> "$apt_dir/sources.list.d/debian-src.sources"
  done
  # The classic one-line list (third-party lists in sources.list.d are left out).
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]\+\(.*\)$/deb-src \1/p' /etc/apt/sources.list >> "$apt_dir/sources.list"
  fi
  if ! grep -qs . "$apt_dir/sources.list" "$apt_dir/sources.list.d/debian-src.sources"; then
    echo "debian-source: no Debian entries found in /etc/apt to derive source entries from" >&2
    return 1
  fi

  local apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
                  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
                  -o "Dir::State::Lists=$apt_dir/lists"
                  -o "Dir::Cache=$apt_dir/cache")
  # As root, apt would drop to its sandbox user, who cannot write the private
  # directory; downloading as root instead changes no verification.
  if [ "$(id -u)" -eq 0 ]; then apt_opts+=(-o "APT::Sandbox::User=root"); fi

  apt-get "${apt_opts[@]}" -qq update
  if ! (cd "$work" && apt-get "${apt_opts[@]}" -qq source --download-only \
          "$package=$version" >/dev/null 2>"$work/apt.log"); then
    cat "$work/apt.log" >&2
    echo "debian-source: $package $version could not be downloaded; Debian lists:" \
         "$(apt-cache "${apt_opts[@]}" showsrc "$package" | sed -n 's/^Version: //p' | sort -u | tr '\n' ' ')" >&2
    rm -rf "$work" "$apt_dir"
    return 1
  fi
  rm -f "$work/apt.log"
  mkdir -p "$into"
  mv "$work"/* "$into/"
  rm -rf "$work" "$apt_dir"
}
