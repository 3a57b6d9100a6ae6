#!/usr/bin/env bash
# Runs the quick start as a newcomer would, on fresh Debian 12 roots made
# with debootstrap (minbase, Debian's usual bookworm, bookworm-updates and
# bookworm-security entries, then git and nothing else):
#  - as root: demo.sh, then test.sh twice (the second run is a re-run);
#  - as a plain user, on a second fresh root: each command stops with one
#    line to run as root; that line is run as root, then the command again;
#  - the README's install notes, into /usr/local as root and ~/.local as the
#    plain user.
# Every step is timed; the logs are kept under WORK-DIR/logs.
#
# Usage: check-fresh-debian.sh [--jobs N] BRANCH WORK-DIR
#   BRANCH    the branch of this repository to clone inside the roots
#   WORK-DIR  where the roots and logs go (several GB); made fresh each run
#   --jobs N  run the commands on N processors (taskset), default all
# Needs root and debootstrap on a Debian machine.
set -euo pipefail

cpus=
if [ "${1:-}" = --jobs ]; then cpus=$2; shift 2; fi
branch=${1:?usage: check-fresh-debian.sh [--jobs N] BRANCH WORK-DIR}
work=${2:?usage: check-fresh-debian.sh [--jobs N] BRANCH WORK-DIR}
repo=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "check-fresh-debian: needs root (debootstrap, chroot)" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "check-fresh-debian: apt-get install debootstrap" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/logs"
work=$(cd "$work" && pwd)
logs=$work/logs
summary=$logs/summary.txt
: >"$summary"
say() { echo "$*" | tee -a "$summary"; }

mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
}
trap cleanup EXIT

say "fresh Debian 12 check of branch $branch ($(git -C "$repo" rev-parse --short "$branch")), $(date -u +%FT%TZ)"

# One pristine root, copied for each run.
pristine=$work/pristine
start=$SECONDS
debootstrap --variant=minbase bookworm "$pristine" http://deb.debian.org/debian >"$logs/debootstrap.log" 2>&1
rm -f "$pristine/etc/apt/sources.list"
cat >"$pristine/etc/apt/sources.list.d/debian.sources" <<'EOF'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
cp /etc/resolv.conf "$pristine/etc/resolv.conf"
chroot "$pristine" bash -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends git' \
  >>"$logs/debootstrap.log" 2>&1
chroot "$pristine" useradd -m -s /bin/bash newcomer
git -C "$repo" bundle create "$pristine/tmp/zoetra.bundle" "$branch" 2>>"$logs/debootstrap.log"
say "pristine root with git: $((SECONDS - start)) s"

make_root() {  # make_root NAME: a copy of the pristine root with /proc, /sys, /dev
  local root=$work/$1 m
  cp -a "$pristine" "$root"
  for m in proc sys dev dev/pts; do
    case $m in
      proc) mount -t proc proc "$root/proc" ;;
      sys) mount -t sysfs sys "$root/sys" ;;
      dev) mount --bind /dev "$root/dev" ;;
      dev/pts) mount --bind /dev/pts "$root/dev/pts" ;;
    esac
    mounted+=("$root/$m")
  done
}

# in_root ROOT USER LOG COMMAND: runs COMMAND in the clone, as USER (root or
# newcomer), on the chosen processors; sets status and seconds.
in_root() {
  local root=$work/$1 user=$2 log=$logs/$3 command=$4
  local pin=()
  [ -n "$cpus" ] && pin=(taskset -c "0-$((cpus - 1))")
  local home=/root
  [ "$user" = root ] || home=/home/$user
  local started=$SECONDS
  status=0
  "${pin[@]}" chroot "$root" su - "$user" -c "cd $home/zoetra && $command" >"$log" 2>&1 || status=$?
  seconds=$((SECONDS - started))
}

clone() {  # clone ROOT USER
  chroot "$work/$1" su - "$2" -c "git clone -q --branch $branch /tmp/zoetra.bundle zoetra"
}

# The line a command printed for root: the `su -c '…'` under "run this as root".
printed_line() { sed -n 's/^  \(su -c .*\)$/\1/p' "$1"; }

make_root as-root
clone as-root root
for step in "demo demo.sh" "test test.sh" "test-again test.sh"; do
  set -- $step
  in_root as-root root "root-$1.log" "bash scripts/$2"
  say "root: $2 ($1): exit $status, $seconds s"
done

# The README's install notes: a system prefix needs ldconfig once.
sample=build/share/zoetra/sample.png
in_root as-root root root-install.log "cmake --install build --prefix /usr/local >/dev/null &&
  cc examples/play.c \$(pkg-config --cflags --libs zoetra) -o /tmp/play && ! /tmp/play $sample &&
  ldconfig && /tmp/play $sample | grep -qx 'pass 2 frame 10 pts 1490000' &&
  make -s -C examples && [ -z \"\$(git status --short)\" ]"
say "root: install to /usr/local, a pkg-config host fails before ldconfig and plays after it, make -C examples leaves the clone clean: exit $status"

make_root as-user
clone as-user newcomer
for command in demo test; do
  in_root as-user newcomer "user-$command-stops.log" "bash scripts/$command.sh"
  line=$(printed_line "$logs/user-$command-stops.log")
  say "user: $command.sh without the packages: exit $status after $seconds s; printed: ${line:-nothing}"
  if [ -n "$line" ]; then
    started=$SECONDS
    status=0
    chroot "$work/as-user" bash -c "$line" >"$logs/user-$command-root-line.log" 2>&1 || status=$?
    say "root: the printed line: exit $status, $((SECONDS - started)) s"
  fi
  in_root as-user newcomer "user-$command.log" "bash scripts/$command.sh"
  say "user: $command.sh: exit $status, $seconds s"
done
in_root as-user newcomer user-install.log "cmake --install build --prefix \$HOME/.local >/dev/null &&
  export PKG_CONFIG_PATH=\$HOME/.local/lib/\$(gcc -print-multiarch)/pkgconfig &&
  cc examples/play.c \$(pkg-config --cflags --libs zoetra) -Wl,-rpath,\$(pkg-config --variable=libdir zoetra) -o /tmp/play &&
  /tmp/play $sample | grep -qx 'pass 2 frame 10 pts 1490000' && ~/.local/bin/zoetra --version"
say "user: install to ~/.local, a pkg-config host linked with an rpath plays: exit $status"
say "logs: $logs"
