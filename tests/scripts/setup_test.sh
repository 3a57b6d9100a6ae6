#!/usr/bin/env bash
# scripts/setup.sh against a pretend machine: dpkg-query, dpkg, apt-get, id
# and sudo are replaced by small scripts that read what is installed from a
# file and log what they are asked to do, so the machine is never touched.
#
# Usage: setup_test.sh SETUP-SCRIPT
set -euo pipefail
setup=${1:?usage: setup_test.sh SETUP-SCRIPT}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "setup_test: $case: $*" >&2; failures=$((failures + 1)); }

cat >"$work/dpkg-query" <<'FAKE'
#!/bin/sh
# dpkg-query -W -f=FORMAT PACKAGE; the Provides field from provides-PACKAGE.
for last; do :; done
grep -qx "$last" "$FAKE_DIR/installed" || exit 1
case $2 in
  *Provides*) cat "$FAKE_DIR/provides-$last" 2>/dev/null; echo ;;
  *) echo "install ok installed" ;;
esac
FAKE
cat >"$work/dpkg" <<'FAKE'
#!/bin/sh
case $1 in
  --print-architecture) echo amd64 ;;
  --print-foreign-architectures) cat "$FAKE_DIR/foreign" ;;
  *) echo "dpkg $*" >>"$FAKE_DIR/log" ;;
esac
FAKE
cat >"$work/apt-get" <<'FAKE'
#!/bin/sh
echo "apt-get $*" >>"$FAKE_DIR/log"
FAKE
cat >"$work/id" <<'FAKE'
#!/bin/sh
echo "$FAKE_UID"
FAKE
cat >"$work/sudo" <<'FAKE'
#!/bin/sh
exit 0
FAKE
chmod +x "$work"/*

# The build set as the script lists it, so that cases can install it whole.
build_set=$(sed -n '/^build_packages=(/,/)/p' "$setup" | tr -d '()\n' | sed 's/build_packages=//')

# run UID INSTALLED FOREIGN SUDO STAGE...: sets status, err, log.
run() {
  local uid=$1 installed=$2 foreign=$3 with_sudo=$4
  shift 4
  tr ' ' '\n' <<<"$installed" >"$work/installed"
  printf '%s' "$foreign" >"$work/foreign"
  : >"$work/log"
  status=0
  FAKE_DIR=$work FAKE_UID=$uid \
    ZOETRA_SETUP_DPKG_QUERY="$work/dpkg-query" ZOETRA_SETUP_DPKG="$work/dpkg" \
    ZOETRA_SETUP_APT_GET="$work/apt-get" ZOETRA_SETUP_ID="$work/id" \
    ZOETRA_SETUP_SUDO="$([ "$with_sudo" = yes ] && echo "$work/sudo" || echo "$work/no-sudo")" \
    bash "$setup" "$@" 2>"$work/err" || status=$?
  err=$(cat "$work/err")
  log=$(cat "$work/log")
}

expect() {  # expect WHAT ACTUAL EXPECTED
  [ "$2" = "$3" ] || fail "$1: got [$2], expected [$3]"
}

case="everything present, not root"
run 1000 "$build_set" "" no build
expect status "$status" 0
expect stderr "$err" ""
expect commands "$log" ""

case="everything present, root"
run 0 "$build_set" "" no build
expect status "$status" 0
expect commands "$log" ""

case="two missing, root: installed at once without recommends"
run 0 "$(sed 's/\bcmake\b//; s/\bgawk\b//' <<<"$build_set")" "" no build
expect status "$status" 0
expect commands "$log" "apt-get -qq update
apt-get -qq install -y --no-install-recommends cmake gawk"

case="missing, plain user, no sudo: one su line, nothing run"
run 1000 "$(sed 's/\bcmake\b//' <<<"$build_set")" "" no build
expect status "$status" 1
expect commands "$log" ""
expect "printed line" "$(sed -n 2p <<<"$err")" \
  "  su -c 'apt-get update && apt-get install -y --no-install-recommends cmake'"
expect "lines printed" "$(wc -l <<<"$err")" 2

case="missing, plain user, sudo present"
run 1000 "$(sed 's/\bcmake\b//' <<<"$build_set")" "" yes build
expect status "$status" 1
expect "printed line" "$(sed -n 2p <<<"$err")" \
  "  sudo sh -c 'apt-get update && apt-get install -y --no-install-recommends cmake'"

case="every stage of a run in one line, the i386 architecture step inside it"
run 1000 "$build_set" "" no build windows fuzz
expect status "$status" 1
expect commands "$log" ""
expect "printed line" "$(sed -n 2p <<<"$err")" \
  "  su -c 'dpkg --add-architecture i386 && apt-get update && apt-get install -y --no-install-recommends g++-mingw-w64-x86-64 g++-mingw-w64-i686 libz-mingw-w64-dev wine wine64 wine32:i386 googletest clang libclang-rt-14-dev'"

case="every stage, root: the architecture added before the update"
run 0 "" "" no build windows
expect status "$status" 0
expect "first commands" "$(head -2 <<<"$log")" "dpkg --add-architecture i386
apt-get -qq update"
grep -q -- " wine32:i386 " <<<"$(tail -1 <<<"$log") " || fail "wine32:i386 is not installed: $log"
grep -q -- " cmake " <<<"$(tail -1 <<<"$log")" || fail "the build set is not installed with it: $log"
expect "commands" "$(wc -l <<<"$log")" 3

case="i386 known already, or only the native packages missing: no architecture step"
run 1000 "$build_set" "i386" no windows
expect "printed line" "$(sed -n 2p <<<"$err" | grep -c add-architecture)" 0
run 1000 "$build_set wine32:i386" "" no build windows fuzz
expect "printed line" "$(sed -n 2p <<<"$err" | grep -c add-architecture)" 0
expect status "$status" 1

case="a package named by two stages is asked for once"
run 1000 "" "" no build build
expect "cmake in the line" "$(sed -n 2p <<<"$err" | grep -o '\bcmake\b' | wc -l)" 1

case="--check: the exit code alone, nothing installed or printed, root or not"
run 0 "$build_set" "" no --check build
expect status "$status" 0
run 0 "$(sed 's/\bcmake\b//' <<<"$build_set")" "" no --check build
expect status "$status" 1
expect stderr "$err" ""
expect commands "$log" ""
run 1000 "$build_set" "" no --check build packages
expect status "$status" 1
expect stderr "$err" ""

case="a stage whose name has a hyphen: its own packages, root"
run 0 "$build_set" "" no build gdk-pixbuf
expect status "$status" 0
gdk_pixbuf_set=$(sed -n '/^gdk_pixbuf_packages=(/,/)/p' "$setup" | tr -d '()\n' |
                 sed 's/gdk_pixbuf_packages=//')
expect install "$(sed -n 2p <<<"$log")" \
  "apt-get -qq install -y --no-install-recommends $(echo $gdk_pixbuf_set)"

case="node stage, NodeSource's nodejs: it carries npm, nothing to install"
echo "nodejs-dev, nodejs-doc, nodejs-legacy, npm" >"$work/provides-nodejs"
run 0 "$build_set nodejs" "" no build node
expect status "$status" 0
expect commands "$log" ""

case="node stage, Debian's nodejs: npm beside it"
echo "node-types-node (= 18.18.14~18.20.4+dfsg-1~deb12u3)" >"$work/provides-nodejs"
run 0 "$build_set nodejs" "" no build node
expect install "$(sed -n 2p <<<"$log")" "apt-get -qq install -y --no-install-recommends npm"

case="node stage, no nodejs: Debian's, with npm"
rm -f "$work/provides-nodejs"
run 1000 "$build_set" "" no build node
expect "printed line" "$(sed -n 2p <<<"$err")" \
  "  su -c 'apt-get update && apt-get install -y --no-install-recommends nodejs npm'"

case="unknown stage or none"
run 0 "" "" no build gpu
expect status "$status" 2
expect commands "$log" ""
run 0 "" "" no
expect status "$status" 2
run 0 "" "" no --check
expect status "$status" 2

[ "$failures" -eq 0 ] || exit 1
echo "setup_test: every case passed"
