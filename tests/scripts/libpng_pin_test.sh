#!/usr/bin/env bash
# scripts/libpng-pin.sh against a pretend machine: apt-cache answers with the
# version table of $FAKE_POLICY, the pin is a copy of its own, and the
# source download is a stand-in that writes a .dsc; nothing is fetched.
# The check fails, naming the command that moves the pin, when a newer
# revision is offered, and passes when none is; the move writes the
# version and the .dsc's SHA-256 into the pin.
#
# Usage: libpng_pin_test.sh PIN-SCRIPT
set -euo pipefail
script=${1:?usage: libpng_pin_test.sh PIN-SCRIPT}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "libpng_pin_test: $case: $*" >&2; failures=$((failures + 1)); }

cat >"$work/apt-cache" <<'FAKE'
#!/bin/sh
[ "$1 $2" = "policy libpng16-16" ] || exit 100
[ -n "$FAKE_POLICY" ] || exit 0
printf 'libpng16-16:\n  Installed: %s\n  Candidate: %s\n  Version table:\n' "$FAKE_INSTALLED" "$FAKE_INSTALLED"
printf '%s\n' "$FAKE_POLICY"
FAKE
# --download-only VERSION DEST writes a .dsc of that version; DEST DSC
# (the unpack) succeeds.
cat >"$work/fetch" <<'FAKE'
#!/bin/sh
if [ "$1" = --download-only ]; then
  mkdir -p "$3" && printf 'Format: 3.0 (quilt)\nSource: libpng1.6\nVersion: %s\n' "$2" >"$3/libpng1.6_$2.dsc"
fi
FAKE
chmod +x "$work/apt-cache" "$work/fetch"

cat >"$work/pin.orig" <<'PIN'
# The pin.
LIBPNG_DEBIAN_VERSION=1.6.39-2+deb12u6
LIBPNG_DSC_SHA256=1111
PIN

# run INSTALLED POLICY ARGS...: sets status, out, err.
run() {
  FAKE_INSTALLED=$1 FAKE_POLICY=$2
  shift 2
  status=0
  FAKE_INSTALLED=$FAKE_INSTALLED FAKE_POLICY=$FAKE_POLICY ZOETRA_PIN_APT_CACHE="$work/apt-cache" \
    ZOETRA_PIN_FETCH="$work/fetch" ZOETRA_PIN_FILE="$work/pin" \
    bash "$script" "$@" >"$work/out" 2>"$work/err" || status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}
has() { grep -qF -- "$2" <<<"$1"; }
line() { printf ' %s %s %s\n        %s http://deb.debian.org/debian-security bookworm-security/main amd64 Packages' "$1" "$2" "$3" "$3"; }
installed=$(line '***' 1.6.39-2+deb12u6 500)
u5=$(line '   ' 1.6.39-2+deb12u5 500)
u7=$(line '   ' 1.6.39-2+deb12u7 500)

cp "$work/pin.orig" "$work/pin"
for c in "the pinned revision installed and offered|$installed
$u5" "only older ones offered|$(line '***' 1.6.39-2+deb12u5 500)" \
         "a rebuild of the pinned revision (+b1)|$(line '***' 1.6.39-2+deb12u6+b1 500)"; do
  case=${c%%|*}
  run 1.6.39-2+deb12u6 "${c#*|}" check
  [ "$status" -eq 0 ] || fail "exit $status: $err"
  has "$out" "the pinned libpng1.6 1.6.39-2+deb12u6 is the newest Debian offers here" || fail "printed [$out]"
done

for c in "a newer revision offered|$installed
$u7
$u5|1.6.39-2+deb12u7" "a rebuild of a newer revision, not yet installed|$installed
$(line '   ' 1.6.39-2+deb12u10+b2 500)|1.6.39-2+deb12u10" \
         "a newer upstream version|$(line '   ' 1.6.43-1 500)
$installed|1.6.43-1"; do
  case=${c%%|*}
  rest=${c#*|}
  newer=${rest##*|}
  run 1.6.39-2+deb12u6 "${rest%|*}" check
  [ "$status" -eq 1 ] || fail "exit $status"
  has "$err" "Debian offers libpng1.6 $newer, newer than the pinned 1.6.39-2+deb12u6" || fail "$err"
  has "$err" "Move the pin:  bash scripts/libpng-pin.sh move $newer" || fail "$err"
done

case="nothing known of libpng16-16: no telling, so it fails"
run "(none)" "" check
[ "$status" -eq 1 ] || fail "exit $status"
has "$err" "apt knows no libpng16-16 version here" || fail "$err"

case="unknown arguments: the usage"
for args in "" "checks" "check now"; do
  run 1.6.39-2+deb12u6 "$installed" $args
  [ "$status" -eq 2 ] && has "$err" "usage: libpng-pin.sh check | move [VERSION]" || fail "[$args]: $status $err"
done

case="move: to the newest offered, its version and .dsc SHA-256 written, the rest kept"
run 1.6.39-2+deb12u6 "$installed
$u7" move
[ "$status" -eq 0 ] || fail "exit $status: $err"
sha=$(printf 'Format: 3.0 (quilt)\nSource: libpng1.6\nVersion: %s\n' 1.6.39-2+deb12u7 | sha256sum | cut -d' ' -f1)
[ "$(cat "$work/pin")" = "# The pin.
LIBPNG_DEBIAN_VERSION=1.6.39-2+deb12u7
LIBPNG_DSC_SHA256=$sha" ] || fail "pin [$(cat "$work/pin")]"
has "$out" "pinned libpng1.6 1.6.39-2+deb12u7" || fail "$out"
run 1.6.39-2+deb12u7 "$u7" check
[ "$status" -eq 0 ] || fail "the check after the move: $err"

case="move: to a version named"
run 1.6.39-2+deb12u7 "$u7" move 1.6.39-2+deb12u8
[ "$status" -eq 0 ] && grep -qx 'LIBPNG_DEBIAN_VERSION=1.6.39-2+deb12u8' "$work/pin" || fail "$status $err"

[ "$failures" -eq 0 ] || exit 1
echo "libpng_pin_test: every case passed"
