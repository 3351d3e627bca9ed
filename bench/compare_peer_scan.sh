#!/usr/bin/env bash
# Scans one generated library with our scanner (bench_libraryscan) and with
# Debian's minidlna, one after the other in the same run, and gives both
# speeds and their ratio, with the load average before each scan.
#
# Usage (inside the private network namespace only):
#   scripts/isolated.sh bench/compare_peer_scan.sh <build folder> <minidlnad> [library folder]
# Without a library folder, BENCH_TRACKS tracks (10 000 by default) are
# generated in a temporary folder with bench_libraryscan --generate.
# ROUNDS=<n> repeats the pair of scans (1 by default).
#
# Tools it needs besides the build: sqlite3 (counts the tracks the peer
# stored) and the peer's program, /usr/sbin/minidlnad of the minidlna
# package, which scripts/install-deps.sh installs with its service kept from
# starting (it would announce itself on the real network). It runs in the foreground (-S) with
# a configuration of its own: the library as its only media folder, its
# database and log in a temporary folder, the loopback interface, no inotify.
#
# The peer's scan is timed from its start to its "Scanning ... finished" log
# line; ours is the figure bench_libraryscan prints for the scan into an
# empty database and for the same scan through the scan queue, each in a
# process of its own.
set -euo pipefail

if [ "${CORVANE_ISOLATED:-}" != 1 ] || [ "$(ip -o link show | cut -d: -f2 | tr -d " ")" != lo ]; then
    echo "error: run this only inside scripts/isolated.sh (a namespace with only the loopback" >&2
    echo "error: interface): the peer announces itself on every network it can reach." >&2
    exit 3
fi
if [ $# -lt 2 ]; then
    echo "usage: scripts/isolated.sh $0 <build folder> <minidlnad> [library folder]" >&2
    exit 2
fi
build=$(realpath "$1")
peer=$(realpath "$2")
bench="$build/bench/bench_libraryscan"
for tool in "$bench" "$peer"; do
    [ -x "$tool" ] || { echo "error: no program at $tool" >&2; exit 2; }
done
command -v sqlite3 >/dev/null || { echo "error: sqlite3 is needed to count the peer's tracks" >&2; exit 2; }
if ldd "$peer" | grep -q "not found"; then
    echo "error: the peer lacks shared libraries:" >&2
    ldd "$peer" | grep "not found" >&2
    exit 2
fi

scratch=$(mktemp -d /tmp/compare_peer_scan.XXXXXX)
peer_pid=
cleanup() {
    if [ -n "$peer_pid" ]; then
        kill "$peer_pid" 2>/dev/null || true
        wait "$peer_pid" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

library=${3:-}
if [ -z "$library" ]; then
    library="$scratch/library"
    echo "Generating ${BENCH_TRACKS:-10000} tracks in $library..."
    "$bench" --generate "$library" "${BENCH_TRACKS:-10000}"
fi
library=$(realpath "$library")
audio_files=$(find "$library" -type f \( -iname '*.mp3' -o -iname '*.flac' -o -iname '*.m4a' \) | wc -l)
echo "Library: $library, $audio_files audio files"
# Both scans find the files in the page cache.
find "$library" -type f -exec cat {} + >/dev/null

load() { cut -d' ' -f1-3 /proc/loadavg; }

# Seconds from the peer's start to its scan's end; sets peer_tracks.
run_peer() {
    # A port of its own each round: the last round's may still be held.
    local dir="$scratch/peer" start end
    rm -rf "$dir"
    mkdir -p "$dir/db" "$dir/log"
    cat >"$dir/minidlna.conf" <<EOF
media_dir=A,$library
db_dir=$dir/db
log_dir=$dir/log
network_interface=lo
listening_ip=127.0.0.1
port=$((38200 + ${round:-1}))
inotify=no
friendly_name=compare_peer_scan
enable_tivo=no
notify_interval=900
log_level=general,artwork,database,inotify,scanner,metadata,http,ssdp,tivo=warn
EOF
    start=$(date +%s.%N)
    "$peer" -S -f "$dir/minidlna.conf" -P "$dir/minidlna.pid" >"$dir/stdout.log" 2>&1 &
    peer_pid=$!
    # The log line is the only sign of the scan's end the peer gives.
    until grep -qs "Scanning .* finished" "$dir/log/minidlna.log" "$dir/stdout.log"; do
        if ! kill -0 "$peer_pid" 2>/dev/null; then
            echo "error: the peer stopped before its scan finished:" >&2
            cat "$dir/stdout.log" "$dir/log/minidlna.log" >&2 2>/dev/null || true
            exit 1
        fi
        sleep 0.05
    done
    end=$(date +%s.%N)
    # Counted while the peer still runs, its scan committed: stopping it can
    # leave its database half written.
    peer_tracks=$(sqlite3 "$dir/db/files.db" "SELECT COUNT(*) FROM DETAILS WHERE MIME LIKE 'audio/%';")
    kill "$peer_pid"
    wait "$peer_pid" 2>/dev/null || true
    peer_pid=
    peer_seconds=$(awk "BEGIN { print $end - $start }")
}

for round in $(seq 1 "${ROUNDS:-1}"); do
    echo "== Round $round"
    echo "Load average before our scan: $(load)"
    # The direct scan and the scan through the queue each in a process of
    # its own, both into an empty database, as a freshly started server.
    BENCH_QUEUE=0 "$bench" "$library" >"$scratch/ours.log" 2>&1 || true
    cat "$scratch/ours.log"
    direct=$(sed -n 's/^Scan into an empty database: .* s, \([0-9]*\) tracks\/s.*/\1/p' "$scratch/ours.log")
    echo "Load average before our scan through the queue: $(load)"
    BENCH_QUEUE=only "$bench" "$library" >"$scratch/queue.log" 2>&1 || true
    cat "$scratch/queue.log"
    queued=$(sed -n 's/^Through the scan queue.* s, \([0-9]*\) tracks\/s.*/\1/p' "$scratch/queue.log")
    echo "Load average before the peer's scan: $(load)"
    run_peer
    awk -v tracks="$peer_tracks" -v seconds="$peer_seconds" -v direct="$direct" -v queued="$queued" 'BEGIN {
        rate = tracks / seconds
        printf "Peer: %d tracks in %.2f s, %.0f tracks/s\n", tracks, seconds, rate
        printf "Ratio to the peer: direct scan %.2f x, through the scan queue %.2f x (target 1.5 x)\n",
            direct / rate, queued / rate
    }'
done
