#!/usr/bin/env bash
# kova-preview refuses pictures it cannot hold, from their header alone and before allocating
# anything for their pixels: a tiny PNG and a tiny JPEG that say 26000 x 26000 pixels (about 2 GB
# once decoded), and a FIFO in place of a picture. Each is refused with a message and status 1.
#   tests/e2e/preview_picture_limits.sh KOVA_PREVIEW
set -euo pipefail
preview=$(realpath "$1")
with_display=$(realpath "$(dirname "$0")/../gui/with-display.sh")
source "$(dirname "$0")/../shell/kova_test_lib.sh"
cd "$work"

python3 - <<'PY'
import struct, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
side = 26000
# 1-bit grey: the whole picture compresses to a few kilobytes; a first slice of rows is enough.
rows = zlib.compress((b"\0" * (1 + side // 8)) * 64, 9)
with open("huge.png", "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 1, 0, 0, 0, 0))
            + chunk(b"IDAT", rows) + chunk(b"IEND", b""))
def segment(marker, data):
    return b"\xff" + bytes([marker]) + struct.pack(">H", len(data) + 2) + data
with open("huge.jpg", "wb") as f:
    f.write(b"\xff\xd8" + segment(0xDB, b"\0" + bytes([1] * 64))
            + segment(0xC0, struct.pack(">BHHB", 8, side, side, 1) + b"\x01\x11\x00")
            + segment(0xDA, b"\x01\x01\x00\x00\x3f\x00") + b"\0" * 64 + b"\xff\xd9")
PY
mkfifo pipe.png

status=0
check() {  # picture, expected words in the message
  local out=0
  # A bound on the address space keeps a preview that did decode the picture from taking the machine.
  (ulimit -v 3000000; exec timeout 60 "$with_display" "$preview" "$1") \
    >"$work/out" 2>"$work/err" || out=$?
  if [ "$out" -ne 1 ] || ! grep -q "$2" "$work/err"; then
    echo "FAIL $1: status $out, said: $(cat "$work/err")"
    status=1
  else
    echo "ok   $1: $(grep "$2" "$work/err")"
  fi
}
check huge.png "26000 x 26000 pixels, more than the 64 megapixels"
check huge.jpg "26000 x 26000 pixels, more than the 64 megapixels"
check pipe.png "not a regular file"
exit "$status"
