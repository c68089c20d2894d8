#!/bin/sh
# Runs a window test program on the display that is set, or else on a virtual screen of its own, so
# that window tests can run side by side. The server picks a free display number itself
# (-displayfd): two tests starting at once cannot pick the same one, as xvfb-run -a can.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then exec "$@"; fi
case " $* " in
  *" --gtest_list_tests "*) exec "$@" ;;  # listing the tests needs no display
esac
work=$(mktemp -d) || exit 1
server=
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
# Starts the server; the number is written once it accepts connections. A server that dies first
# (seen now and then on a loaded machine: "XKB: Failed to compile keymap") is started again.
start_server() {
  : >"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  server=$!
  tries=0
  until grep -q '^[0-9]' "$work/display" 2>/dev/null; do
    if ! kill -0 "$server" 2>/dev/null || [ "$tries" -ge 600 ]; then return 1; fi
    tries=$((tries + 1))
    sleep 0.1
  done
}
attempt=1
until start_server; do
  kill "$server" 2>/dev/null; wait "$server" 2>/dev/null
  if [ "$attempt" -ge 3 ]; then
    echo "with-display.sh: the virtual screen did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  attempt=$((attempt + 1))
done
DISPLAY=":$(head -n 1 "$work/display")" "$@"
