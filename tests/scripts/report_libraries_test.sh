#!/usr/bin/env bash
# scripts/report-libraries.sh against pretend builds and machines: the
# embedded version it prints and the inflater, and the warning (both
# versions, the newer changelog entries only) when the machine's
# libpng16-16 is newer.
#
# Usage: report_libraries_test.sh REPORT-SCRIPT
set -euo pipefail
report=${1:?usage: report_libraries_test.sh REPORT-SCRIPT}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "report_libraries_test: $case: $*" >&2; failures=$((failures + 1)); }

mkdir -p "$work/build" "$work/deps/libpng"
{
  echo "ZOETRA_DEPS_DIR:PATH=$work/deps"
  echo "ZOETRA_LIBDEFLATE:BOOL=ON"
  echo "ZOETRA_LIBDEFLATE_VERSION:INTERNAL=1.14"
} >"$work/build/CMakeCache.txt"
echo "1.6.39-2+deb12u5" >"$work/deps/libpng/.apng-applied"

gzip -c >"$work/changelog.gz" <<'LOG'
libpng1.6 (1.6.39-2+deb12u7) bookworm-security; urgency=medium

  * Fix CVE-2099-0007: seventh fix.

 -- Someone <someone@example.org>  Mon, 05 Oct 2026 10:56:53 +0530

libpng1.6 (1.6.39-2+deb12u6) bookworm-security; urgency=medium

  [ A Team ]
  * Fix CVE-2099-0006: use-after-free in png_read_end()
    after incomplete zTXt decompression.

 -- Someone <someone@example.org>  Mon, 05 Oct 2026 10:56:53 +0530

libpng1.6 (1.6.39-2+deb12u5) bookworm-security; urgency=high

  * Fix CVE-2099-0005: embedded already.

 -- Someone <someone@example.org>  Fri, 08 May 2026 14:30:14 +0200
LOG

# dpkg-query answers with the lines in $FAKE_PACKAGES ("STATUS VERSION" each).
cat >"$work/dpkg-query" <<'FAKE'
#!/bin/sh
[ -n "$FAKE_PACKAGES" ] || exit 1
printf '%s\n' "$FAKE_PACKAGES"
FAKE
chmod +x "$work/dpkg-query"

# run PACKAGES [CHANGELOG]: sets status, out, err.
run() {
  status=0
  FAKE_PACKAGES=$1 ZOETRA_REPORT_DPKG_QUERY="$work/dpkg-query" \
    ZOETRA_REPORT_CHANGELOG=${2:-$work/changelog.gz} \
    bash "$report" "$work/build" >"$work/out" 2>"$work/err" || status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}
has() { grep -qF -- "$2" <<<"$1"; }

inflater_line="libdeflate: 1.14, inflating whole frames (zlib, through libpng, the rest)"
embedded_line="libpng: embedded from Debian's libpng1.6 source 1.6.39-2+deb12u5, with its APNG patch
$inflater_line"

case="same version installed: the embedded version, no warning"
run "install ok installed 1.6.39-2+deb12u5"
[ "$status" -eq 0 ] || fail "exit $status"
[ "$out" = "$embedded_line" ] || fail "printed [$out]"
[ -z "$err" ] || fail "warned [$err]"

case="the project's own patch on top is named"
touch "$work/deps/libpng/.frame-end-applied"
run "install ok installed 1.6.39-2+deb12u5"
[ "$out" = "${embedded_line%, with its APNG patch*}, with its APNG patch and the project's cmake/libpng-frame-end.patch
$inflater_line" ] || fail "printed [$out]"
rm "$work/deps/libpng/.frame-end-applied"

case="older installed, or none: no warning"
for packages in "install ok installed 1.6.39-2+deb12u4" "deinstall ok config-files 1.6.39-2+deb12u7" ""; do
  run "$packages"
  [ "$status" -eq 0 ] && [ "$out" = "$embedded_line" ] && [ -z "$err" ] || fail "[$packages]: $out / $err"
done

case="one newer: both versions named, only its entry shown"
run "install ok installed 1.6.39-2+deb12u6"
[ "$status" -eq 0 ] || fail "exit $status"
has "$err" "libpng16-16 is 1.6.39-2+deb12u6, newer than the embedded source 1.6.39-2+deb12u5" || fail "$err"
has "$err" "    * Fix CVE-2099-0006: use-after-free in png_read_end()" || fail "$err"
has "$err" "      after incomplete zTXt decompression." || fail "$err"
has "$err" "    [ A Team ]" || fail "$err"
for absent in "CVE-2099-0007" "CVE-2099-0005" " -- Someone" "1.6.39-2+deb12u7"; do
  has "$err" "$absent" && fail "shows $absent: $err"
done
has "$err" "bash scripts/libpng-pin.sh move 1.6.39-2+deb12u6" || fail "no way to embed the newer source: $err"

case="two newer, on a multiarch machine: both entries, newest first"
run "install ok installed 1.6.39-2+deb12u7
install ok installed 1.6.39-2+deb12u7"
has "$err" "libpng16-16 is 1.6.39-2+deb12u7, newer" || fail "$err"
[ "$(grep -E '^  1\.6\.39' <<<"$err" | tr '\n' ' ')" = "  1.6.39-2+deb12u7:   1.6.39-2+deb12u6: " ] || fail "$err"
has "$err" "CVE-2099-0005" && fail "shows the embedded version's entry: $err"

case="newer, changelog not installed"
run "install ok installed 1.6.39-2+deb12u6" "$work/nowhere.gz"
[ "$status" -eq 0 ] || fail "exit $status"
has "$err" "newer than the embedded source 1.6.39-2+deb12u5" || fail "$err"
has "$err" "is not installed" || fail "$err"

case="a build without libdeflate says so"
sed -i 's/^ZOETRA_LIBDEFLATE:BOOL=ON$/ZOETRA_LIBDEFLATE:BOOL=OFF/' "$work/build/CMakeCache.txt"
run "install ok installed 1.6.39-2+deb12u5"
[ "$(tail -n 1 <<<"$out")" = "libdeflate: none (ZOETRA_LIBDEFLATE off); zlib, through libpng, inflates every frame" ] ||
  fail "printed [$out]"
sed -i 's/^ZOETRA_LIBDEFLATE:BOOL=OFF$/ZOETRA_LIBDEFLATE:BOOL=ON/' "$work/build/CMakeCache.txt"

case="a build on the system's libpng embeds nothing"
echo "ZOETRA_SYSTEM_LIBPNG:BOOL=ON" >>"$work/build/CMakeCache.txt"
run "install ok installed 1.6.39-2+deb12u7"
has "$out" "the system's" || fail "$out"
has "$out" "$inflater_line" || fail "$out"
[ -z "$err" ] || fail "warned [$err]"

[ "$failures" -eq 0 ] || exit 1
echo "report_libraries_test: every case passed"
