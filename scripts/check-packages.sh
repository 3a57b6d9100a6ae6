#!/usr/bin/env bash
# Checks the Debian packages as Debian's build machines and a user's fresh
# machine meet them, in fresh Debian 12 roots (debootstrap, minbase; the
# base root is made once and kept in ZOETRA_ROOT_CACHE, default
# /var/cache/zoetra/bookworm-minbase, each run working on copies):
#  1. build: the source package from scripts/package.sh --source-only,
#     unpacked in a fresh root, its build dependencies installed by
#     `apt-get build-dep ./` and nothing else, then built by a plain user
#     with no network (dpkg-buildpackage -b, with the package's tests), and
#     lintian must report no errors on them;
#  2. install: those packages in a second fresh root with
#     `apt-get install ./dist/*.deb`, which must pull every dependency: every
#     library the packaged programs and plugins need resolves, and the tool
#     runs; then, with no environment variables set, each host through its
#     own tools or a program as any other: GStreamer's gst-inspect-1.0 and
#     gst-discoverer-1.0, which must report the sample's exact duration; a
#     libvlc host (tests/plugins/vlc/vlc_host.c), which must play it with
#     Zoetra's demuxer, every frame in order and the file's length, after
#     VLC's trigger dropped the module from its plugins cache with its
#     package and listed it again with it; a QImageReader
#     program for Qt 6 and for Qt 5 (tests/packages/qt_reader.cpp), which
#     must read it as an animation, every frame's picture and delay the
#     library's; after gdk-pixbuf's and shared-mime-info's triggers
#     dropped the loader and image/apng with its package and brought them
#     back with it, a gdk-pixbuf program (tests/packages/pixbuf_reader.c),
#     which must open it as an animation through the apng loader, every
#     frame's picture and delay the library's, after GIO found its data to be
#     image/apng (those hosts are built in the build root, against the
#     hosts' development packages that the build installed); a Python
#     program (tests/packages/python_reader.py), which must import the
#     module and read it through numpy and through Pillow, every frame's
#     picture and delay the library's; and the
#     development package through the installed example host, built with
#     pkg-config (make) and with find_package (CMake), and
#     tests/packages/expected_frames.c, built with pkg-config, which writes
#     the frames those hosts are held to;
#  3. purge: after `apt-get purge`, no file of the packages is left and the
#     hosts' caches hold no entry of Zoetra's.
# The logs go to WORK-DIR/logs, a summary to WORK-DIR/logs/summary.txt.
#
# Usage: check-packages.sh [WORK-DIR]   (default build-packages-check)
# Needs root (debootstrap, chroot, unshare) and the setup stage packages.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
work=${1:-$repo/build-packages-check}

[ "$(id -u)" -eq 0 ] || { echo "check-packages: needs root (debootstrap, chroot, unshare)" >&2; exit 1; }
bash scripts/setup.sh build packages

cache=${ZOETRA_ROOT_CACHE:-/var/cache/zoetra/bookworm-minbase}
mirror=http://deb.debian.org/debian

mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
}
trap cleanup EXIT
# Roots of an earlier run may still have their mounts.
if [ -d "$work" ]; then
  { findmnt -rn -o TARGET | grep "^$work/" || true; } | sort -r | xargs -r -n 1 umount -l
fi
rm -rf "$work"
mkdir -p "$work/logs"
work=$(cd "$work" && pwd)
logs=$work/logs
summary=$logs/summary.txt
: >"$summary"
say() { echo "check-packages: $*" | tee -a "$summary"; }
started=$SECONDS
fail() { say "FAILED: $* ($((SECONDS - started)) s; logs in $logs)"; exit 1; }

# The base root: minbase with Debian's usual bookworm, bookworm-updates and
# bookworm-security entries.
if [ ! -f "$cache/.complete" ]; then
  say "making the base root in $cache (once)"
  rm -rf "$cache"
  mkdir -p "$(dirname "$cache")"
  debootstrap --variant=minbase bookworm "$cache" "$mirror" >"$logs/debootstrap.log" 2>&1 ||
    fail "debootstrap (debootstrap.log)"
  rm -f "$cache/etc/apt/sources.list"
  cat >"$cache/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $mirror
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  touch "$cache/.complete"
fi

make_root() {  # make_root NAME: a copy of the base root with /proc, /sys, /dev
  local root=$work/$1 m
  cp -a "$cache" "$root"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  mount -t proc proc "$root/proc" && mounted+=("$root/proc")
  mount -t sysfs sys "$root/sys" && mounted+=("$root/sys")
  mount --bind /dev "$root/dev" && mounted+=("$root/dev")
  mount --bind /dev/pts "$root/dev/pts" && mounted+=("$root/dev/pts")
}

# in_root ROOT LOG COMMAND: COMMAND as root in ROOT with an empty
# environment but for PATH and HOME, as a fresh login has it.
in_root() {
  env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root DEBIAN_FRONTEND=noninteractive \
    chroot "$work/$1" bash -euo pipefail -c "$3" >>"$logs/$2" 2>&1
}
apt_install() {  # apt_install ROOT LOG PACKAGE...
  local root=$1 log=$2
  shift 2
  in_root "$root" "$log" "apt-get install -y -q --no-install-recommends $*"
}

say "source package"
ZOETRA_DIST_DIR=$work/source-dist bash scripts/package.sh --source-only >"$logs/source.log" 2>&1 ||
  fail "scripts/package.sh --source-only (source.log)"

# 1. The build.
step=$SECONDS
make_root build-root
mkdir -p "$work/build-root/build"
cp "$work"/source-dist/source/* "$work/build-root/build/"
in_root build-root build-deps.log "apt-get update -q && apt-get install -y -q --no-install-recommends dpkg-dev &&
  cd /build && dpkg-source -x zoetra_*.dsc zoetra && cd zoetra && apt-get build-dep -y -q ./ &&
  useradd -m builder && chown -R builder: /build" || fail "build dependencies (build-deps.log)"
say "build root: dpkg-dev, then apt-get build-dep ./ ($((SECONDS - step)) s)"
step=$SECONDS
# No network: a namespace of its own, with no interface but loopback.
env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  unshare --net chroot "$work/build-root" su - builder -c \
  "cd /build/zoetra && DEB_BUILD_OPTIONS=parallel=$(nproc) dpkg-buildpackage -b -us -uc" \
  >"$logs/build.log" 2>&1 || fail "dpkg-buildpackage without network (build.log)"
tests=$(grep -E '^[0-9]+% tests passed' "$logs/build.log" | tail -n 1)
say "build root: dpkg-buildpackage -b without network: ${tests:-no test summary} ($((SECONDS - step)) s)"
# lintian exits 1 on errors and 2 when it could not check.
lintian_status=0
lintian --display-level '>=warning' "$work"/build-root/build/*.changes >"$logs/lintian.log" 2>&1 ||
  lintian_status=$?
[ "$lintian_status" -eq 0 ] || fail "lintian exit $lintian_status (lintian.log)"
say "lintian: no errors; $(grep -c '^W: ' "$logs/lintian.log" || true) warnings ($(grep '^W: ' "$logs/lintian.log" | cut -d' ' -f3 | sort -u | tr '\n' ' '))"
mkdir -p "$work/dist"
find "$work/build-root/build" -maxdepth 1 -name '*.deb' ! -name '*-dbgsym_*' -exec cp {} "$work/dist/" \;
for deb in "$work"/dist/*.deb; do
  say "  $(basename "$deb"): $(du -k "$deb" | cut -f1) KiB; Depends: $(dpkg-deb -f "$deb" Depends)"
done

# The hosts that play the sample in the install root, built here against
# the hosts' development packages that the build dependencies brought.
in_root build-root hosts-build.log "mkdir -p /check && cd /build/zoetra/tests &&
  cc -O2 -o /check/vlc_host plugins/vlc/vlc_host.c \$(pkg-config --cflags --libs libvlc) -lpthread &&
  for v in 5 6; do
    g++ -std=c++17 -fPIC -O2 -o /check/qt\${v}_reader packages/qt_reader.cpp \$(pkg-config --cflags --libs Qt\${v}Gui)
  done &&
  cc -O2 -o /check/pixbuf_reader packages/pixbuf_reader.c \$(pkg-config --cflags --libs gdk-pixbuf-2.0 gio-2.0) &&
  cp packages/expected_frames.c packages/python_reader.py /check/" || fail "building the check's hosts (hosts-build.log)"
say "build root: the check's libvlc host, QImageReader programs (Qt 5, Qt 6) and gdk-pixbuf program built"

# 2. The install.
step=$SECONDS
make_root install-root
cp -r "$work/dist" "$work/install-root/root/dist"
cp -r "$work/build-root/check" "$work/install-root/root/check"
in_root install-root install.log "apt-get update -q && cd /root && apt-get install -y -q --no-install-recommends ./dist/*.deb" ||
  fail "apt-get install ./dist/*.deb (install.log)"
packages=$(cd "$work/dist" && for deb in *.deb; do dpkg-deb -f "$deb" Package; done | tr '\n' ' ')
say "install root: apt-get install ./dist/*.deb: $packages($((SECONDS - step)) s)"

# Every ELF file of the packages finds its libraries with nothing else
# installed.
in_root install-root libraries.log "for p in $packages; do dpkg -L \$p; done | sort -u | while read -r f; do
    [ -f \"\$f\" ] && [ ! -L \"\$f\" ] && head -c 4 \"\$f\" | grep -q ELF || continue
    echo \"\$f\"; ! ldd \"\$f\" | grep 'not found'
  done" || fail "a packaged file misses a library (libraries.log)"
say "install root: every packaged program, library and plugin finds its libraries"

in_root install-root tool.log "zoetra --version && zoetra info --sample" || fail "the tool (tool.log)"
duration=$(sed -n 's/^ *duration *\([0-9]*\) us.*/\1/p' "$logs/tool.log")
say "install root: zoetra runs: $(grep -m1 '^libzoetra' "$logs/tool.log")"

step=$SECONDS
# The hosts' own tools (VLC: libvlc, the modules that play into memory, the
# plugins cache tool; Pillow, which python3-zoetra suggests), and a compiler
# and CMake for the example host.
apt_install install-root hosts.log gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-base-apps \
  libvlc5 vlc-plugin-base libvlc-bin python3-pil gcc libc6-dev make cmake pkgconf ||
  fail "installing the hosts' tools (hosts.log)"
say "install root: hosts' tools installed ($((SECONDS - step)) s)"

sample=/usr/share/zoetra/sample.png
in_root install-root gstreamer.log "gst-inspect-1.0 zoetradec && gst-discoverer-1.0 $sample" ||
  fail "GStreamer (gstreamer.log)"
reported=$(sed -n 's/^ *Duration: \([0-9]*\):\([0-9]*\):\([0-9]*\)\.\([0-9]*\)$/\1 \2 \3 \4/p' "$logs/gstreamer.log")
read -r h m s ns <<<"$reported"
[ -n "$reported" ] && [ -n "$duration" ] &&
  [ $(( (10#$h * 3600 + 10#$m * 60 + 10#$s) * 1000000000 + 10#$ns )) -eq $((duration * 1000)) ] ||
  fail "gst-discoverer-1.0 reports '$reported' for the sample, zoetra info ${duration:-nothing} us"
say "GStreamer: gst-discoverer-1.0 reports the sample's exact duration ($duration us)"

# VLC's plugins cache, kept by VLC's trigger on its plugin directory: the
# module leaves it with its package and comes back with it.
vlc_cache=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/vlc/plugins/plugins.dat
in_root install-root vlc.log "dpkg -r vlc-plugin-zoetra && ! grep -qa libzoetra_plugin $vlc_cache &&
  dpkg -i /root/dist/vlc-plugin-zoetra_*.deb && grep -qa libzoetra_plugin $vlc_cache" ||
  fail "VLC's trigger does not keep its plugins cache (vlc.log)"
# The frames every host is held to, from the installed library.
in_root install-root vlc.log "cc -O2 -o /root/check/expected_frames /root/check/expected_frames.c \$(pkg-config --cflags --libs zoetra) &&
  /root/check/expected_frames $sample /root/check/sample" || fail "expected_frames against libzoetra-dev (vlc.log)"
# VLC plays in real time and drops a picture that comes up late on a loaded
# machine: up to three plays, each logged.
for play in 1 2 3; do
  in_root install-root vlc.log "/root/check/vlc_host --module zoetra --expect /root/check/sample $sample" && break
  [ "$play" -lt 3 ] || fail "VLC does not play the sample with the installed module, three times (vlc.log)"
done
say "VLC: its trigger adds the module to its plugins cache and drops it with the package; a libvlc host plays the sample with the zoetra demuxer: $(sed -n 's/^shown: //p' "$logs/vlc.log" | tail -n 1 | cut -d: -f1), its frames in order, each the library's picture, length $(sed -n 's/^length: //p' "$logs/vlc.log" | tail -n 1) (play $play)"
for v in 6 5; do
  in_root install-root qt$v.log "/root/check/qt${v}_reader $sample /root/check/sample" ||
    fail "Qt $v does not read the sample as an animation (qt$v.log)"
  say "Qt $v: a QImageReader reads the sample as an animation of $(sed -n 's/.*animation yes, \([0-9]*\) frames, loop count \(.*\)$/\1 frames (loop count \2)/p' "$logs/qt$v.log"), every picture and delay the library's"
done
# gdk-pixbuf finds the loader through the cache its trigger writes and
# chooses it by the type that shared-mime-info's trigger adds: both leave
# with the package and come back with it.
pixbuf_cache=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/gdk-pixbuf-2.0/2.10.0/loaders.cache
in_root install-root pixbuf.log "dpkg -r libzoetra-gdk-pixbuf &&
  ! grep -q libpixbufloader-zoetra.so $pixbuf_cache && [ ! -e /usr/share/mime/image/apng.xml ] &&
  dpkg -i /root/dist/libzoetra-gdk-pixbuf_*.deb &&
  grep -q libpixbufloader-zoetra.so $pixbuf_cache && [ -f /usr/share/mime/image/apng.xml ]" ||
  fail "gdk-pixbuf's or shared-mime-info's trigger does not keep its cache (pixbuf.log)"
in_root install-root pixbuf.log "/root/check/pixbuf_reader $sample /root/check/sample" ||
  fail "gdk-pixbuf does not open the sample as an animation with the installed loader (pixbuf.log)"
say "gdk-pixbuf: the triggers add the loader to gdk-pixbuf's cache and image/apng to the MIME database, and drop them with the package; the sample's data is $(sed -n 's/^type //p' "$logs/pixbuf.log"), gdk_pixbuf_animation_new_from_file opens it as an animation through the apng loader, $(grep -c '^frame ' "$logs/pixbuf.log") frames, every picture and delay the library's"

# The Python module, as a program imports it, from its dependencies alone
# (python3-pil aside).
in_root install-root python.log "cd /tmp && python3 /root/check/python_reader.py $sample /root/check/sample" ||
  fail "python3-zoetra does not read the sample (python.log)"
say "python3-zoetra: $(tail -n 1 "$logs/python.log")"

# The example host that libzoetra-dev ships, built both ways.
in_root install-root dev.log "rm -rf /tmp/example && cp -r /usr/share/doc/libzoetra-dev/examples /tmp/example &&
  make -C /tmp/example play && /tmp/example/play $sample >/tmp/make.out &&
  cmake -S /tmp/example -B /tmp/example/build && cmake --build /tmp/example/build &&
  /tmp/example/build/play $sample >/tmp/cmake.out &&
  grep -qx 'pass 2 frame 10 pts 1490000' /tmp/make.out && cmp /tmp/make.out /tmp/cmake.out" ||
  fail "the example host against libzoetra-dev (dev.log)"
say "libzoetra-dev: the example host builds with pkg-config (make) and find_package (CMake) and plays the sample"

# 3. The purge.
step=$SECONDS
in_root install-root purge.log "rm -rf /tmp/example /tmp/*.out /root/check && apt-get purge -y -q $packages" ||
  fail "apt-get purge (purge.log)"
in_root install-root purge.log "! find / -xdev \\( -name '*zoetra*' -o -name 'libgstzoetra*' \\) -print | grep -v '^/root/dist/'" ||
  fail "files of the packages are left after the purge (purge.log)"
in_root install-root purge.log "! gst-inspect-1.0 zoetradec && ! grep -qa zoetra /root/.cache/gstreamer-1.0/registry.*.bin" ||
  fail "GStreamer still knows zoetradec after the purge (purge.log)"
in_root install-root purge.log "! grep -qa libzoetra_plugin $vlc_cache" ||
  fail "VLC's plugins cache still lists the module after the purge (purge.log)"
in_root install-root purge.log "! grep -q libpixbufloader-zoetra $pixbuf_cache && [ ! -e /usr/share/mime/image/apng.xml ] &&
  ! grep -q image/apng /usr/share/mime/types" ||
  fail "gdk-pixbuf's cache or the MIME database still holds Zoetra's entries after the purge (purge.log)"
say "purge: no file left; GStreamer's registry, VLC's plugins cache, gdk-pixbuf's loader cache and the MIME database hold no entry of Zoetra's, the Qt plugins are gone ($((SECONDS - step)) s)"
say "every check passed ($((SECONDS - started)) s)"
