#!/bin/sh
# Runs a window test program on the display that is set, or else on a virtual screen of its own.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then exec "$@"; fi
case " $* " in
  *" --gtest_list_tests "*) exec "$@" ;;  # listing the tests needs no display
esac
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
