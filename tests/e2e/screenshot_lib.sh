# The start of a test that measures screenshots of its private screen: the shared test library (the
# screen itself comes from start_display), the watchdog, and ImageMagick's import, without which
# the test skips. Sourced with e2e_name and shot_watchdog (seconds) set.
# shellcheck shell=bash
source "$(dirname "${BASH_SOURCE[0]}")/../shell/kova_test_lib.sh"
watchdog "${shot_watchdog:?}"
command -v import >/dev/null || skip "needs ImageMagick (import)"
