# Sourced by the plugins' screen tests. start_xvfb DIR SCREEN starts an Xvfb
# server with one screen of SCREEN (WxHxDEPTH), sets $xvfb to its pid (the
# caller's cleanup kills it) and exports DISPLAY once the server takes
# connections; DIR receives its display number and its messages.
start_xvfb() {
  local dir=$1 screen=$2
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.err" &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
  [ -s "$dir/display" ] || { echo "Xvfb did not start" >&2; cat "$dir/xvfb.err" >&2; return 1; }
  export DISPLAY=":$(cat "$dir/display")"
  # Under load the server can name its display a moment before it takes
  # connections.
  for _ in $(seq 100); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
}
