#!/usr/bin/env bash
# Renders an SVG file to a PNG with headless Chromium, to look at generated plots without a desktop.
# Usage: tools/svg_screenshot.sh IN.svg OUT.png [WIDTH,HEIGHT]   (default window 1400,1000)
# Needs the Debian package "chromium" (installed here when missing, as root).
set -euo pipefail

if [[ $# -lt 2 || $# -gt 3 || "$1" == "--help" ]]; then
    echo "Usage: $0 IN.svg OUT.png [WIDTH,HEIGHT]" >&2
    exit 2
fi
svg=$(realpath "$1")
png=$(realpath -m "$2")
size=${3:-1400,1000}
[[ -f "$svg" ]] || { echo "$0: no such file: $1" >&2; exit 1; }

if ! command -v chromium >/dev/null 2>&1; then
    echo "$0: chromium not found; installing it" >&2
    apt-get install -y chromium >/dev/null
fi

profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
# Chromium reports harmless D-Bus and GPU complaints on stderr; keep them out of sight unless it fails.
if ! chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
        --disable-background-networking --disable-component-update --disable-sync \
        --user-data-dir="$profile" --screenshot="$png" --window-size="$size" \
        "file://$svg" >"$profile/chromium.log" 2>&1 || [[ ! -s "$png" ]]; then
    cat "$profile/chromium.log" >&2
    echo "$0: no screenshot written" >&2
    exit 1
fi
echo "$png"
