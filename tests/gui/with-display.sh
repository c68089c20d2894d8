#!/usr/bin/env bash
# Runs a window test program on the display that is set, or else on a virtual screen of its own
# (start_display of the shared test library), so that window tests can run side by side.
#   tests/gui/with-display.sh PROGRAM [ARGS...]
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then exec "$@"; fi
case " $* " in
  *" --gtest_list_tests "*) exec "$@" ;;  # listing the tests needs no display
esac
e2e_name=with-display
source "$(dirname "${BASH_SOURCE[0]}")/../shell/kova_test_lib.sh"
start_display
"$@"
