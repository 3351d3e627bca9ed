#!/usr/bin/env bash
# Runs a command in a private network namespace with only the loopback
# interface; multicast and broadcast are routed to it, so discovery
# broadcasts and SSDP never reach a real network.
set -euo pipefail
if [ "${CORVANE_ISOLATED:-}" = 1 ]; then exec "$@"; fi
if ! unshare --net true 2>/dev/null; then
    echo "error: cannot create a private network namespace (needs root or user namespaces)." >&2
    echo "error: refusing to run tests that would send broadcasts onto a real network." >&2
    exit 3
fi
exec unshare --net -- sh -c '
    ip link set lo up
    ip link set lo multicast on
    ip route add 224.0.0.0/4 dev lo
    ip route add broadcast 255.255.255.255 dev lo table local src 127.0.0.1
    CORVANE_ISOLATED=1 exec "$@"' isolated "$@"
