#!/usr/bin/env bash
# Runs one test executable with a fresh HOME and settings folder, the offscreen
# platform, and (when the caller may make one) a loopback-only network
# namespace of its own, so that tests with fixed ports can run in parallel.
set -u
scratch=$(mktemp -d "${TMPDIR:-/tmp}/corvane-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" TMPDIR="$scratch"
mkdir -p "$XDG_CONFIG_HOME"
export QT_QPA_PLATFORM=offscreen
# A test that starts programs which look for others of their name on the
# machine runs as the first process of a process namespace of its own; the
# kernel ends whatever it started when it ends.
own=()
if [ "${CORVANE_OWN_PROCESSES:-}" = 1 ] && unshare --pid --fork --mount-proc true 2>/dev/null; then
    own=(unshare --pid --fork --mount-proc --kill-child --)
fi
if [ "${CORVANE_ISOLATED:-}" = 1 ] && unshare --net true 2>/dev/null; then
    unshare --net -- sh -c '
        ip link set lo up
        ip link set lo multicast on
        ip route add 224.0.0.0/4 dev lo
        ip route add broadcast 255.255.255.255 dev lo table local src 127.0.0.1
        # Ports the kernel picks (the local end of a connection, a listener on port 0) stay
        # above the fixed ports tests and servers listen on, so a connection
        # made earlier in the test never holds one of them.
        echo "57000 65535" > /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true
        exec "$@"' runtest ${own[@]+"${own[@]}"} "$@"
    exit $?
fi
${own[@]+"${own[@]}"} "$@"
