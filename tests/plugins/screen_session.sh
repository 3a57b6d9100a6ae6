# Sourced by the plugins' screen tests: a work directory ($out), an Xvfb
# screen ($xvfb) and the program under test ($app, set by the test), all
# gone when the test ends, whatever its status.
out=$(mktemp -d)
xvfb=""
app=""
end_screen_session() {
  local status=$?
  for pid in $app $xvfb; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$out"
  exit "$status"
}
trap end_screen_session EXIT

# start_xvfb SCREEN starts the server with one screen of SCREEN
# (WxHxDEPTH) and exports DISPLAY once it takes connections; its display
# number and messages go to $out.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$out/display" 2>"$out/xvfb.err" &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$out/display" ] && break; sleep 0.1; done
  [ -s "$out/display" ] || { echo "Xvfb did not start" >&2; cat "$out/xvfb.err" >&2; return 1; }
  export DISPLAY=":$(cat "$out/display")"
  # Under load the server can name its display a moment before it takes
  # connections.
  for _ in $(seq 100); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
}
