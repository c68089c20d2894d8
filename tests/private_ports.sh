#!/bin/sh
# Runs a test in a network namespace of its own that holds nothing but its own loopback: the
# program's fixed ports (the remote-control server's and the player's) are then this test's alone,
# so tests that use them can run side by side. Making the namespace needs root (as in CI) and `ip`.
#   private_ports.sh COMMAND [ARGS...]
exec unshare --net sh -c 'ip link set lo up && exec "$@"' private_ports.sh "$@"
