#!/usr/bin/env bash
# ./run as a user runs it: a wrong argument is refused before anything is
# installed or built; on a built tree the program is reached at once, with
# the program's own switches given straight after ./run.
#   tst_run.sh SOURCE_DIR BUILD_DIR
set -u
src=$1
build=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Whether the process runs: an ended one not reaped yet (a zombie) does not.
running() {
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
    case $state in Z*) return 1 ;; esac
}
pass() { echo "PASS: $*"; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Wrong arguments: the usage line at once, exit code 2, no build folder made.
for args in "--bogus" "server --bogus" "server -kill" "frontend -silent --x" "-killer" "-silent extra"; do
    nobuild="$scratch/nobuild"
    # shellcheck disable=SC2086
    CORVANE_BUILD_DIR=$nobuild "$src/run" $args >"$scratch/out" 2>"$scratch/err"
    rc=$?
    if [ $rc -ne 2 ]; then fail "./run $args: exit code $rc, expected 2"
    elif ! grep -q '^usage: ./run' "$scratch/err"; then fail "./run $args: no usage line on stderr"
    elif ! grep -q './run server' "$scratch/err" || ! grep -q -- '-kill' "$scratch/err"; then
        fail "./run $args: the usage line does not list every form"
    elif [ -e "$nobuild" ] || grep -q 'Building\|Installing' "$scratch/out"; then
        fail "./run $args: built or installed before refusing"
    else pass "./run $args refused"; fi
done

# A built tree with nothing to rebuild: the program starts at once, without
# configuring or building, and "-kill" starts the local server, asks it to
# stop and ends with exit code 0.
if [ ! -f "$build/CMakeCache.txt" ] || [ ! -x "$build/frontend/window/Corvane" ]; then
    echo "SKIP: the programs in $build are not built"
    [ $failures -eq 0 ] && exit 77
    exit 1
fi
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
cache_before=$(stat -c %Y "$build/CMakeCache.txt")
start=$(date +%s%N)
CORVANE_BUILD_DIR=$build "$src/run" -kill >"$scratch/out" 2>"$scratch/err" &
runner=$!
reached=""
while kill -0 $runner 2>/dev/null; do
    if [ -z "$reached" ] && grep -q '^Starting Corvane' "$scratch/out"; then
        reached=$(( ($(date +%s%N) - start) / 1000000 ))
    fi
    sleep 0.05
done
wait $runner
rc=$?
[ -z "$reached" ] && grep -q '^Starting Corvane' "$scratch/out" && reached=$(( ($(date +%s%N) - start) / 1000000 ))
echo "./run -kill reached the program after ${reached:-?} ms and ended with exit code $rc"
if [ $rc -ne 0 ]; then fail "./run -kill: exit code $rc"; sed -n 1,40p "$scratch/err"
else pass "./run -kill ended with exit code 0"; fi
if grep -q 'Configuring\|Installing' "$scratch/out" || ! grep -q 'no work to do' "$scratch/out"; then
    fail "./run installed, configured or built on an up-to-date tree"; cat "$scratch/out"
elif [ "$(stat -c %Y "$build/CMakeCache.txt")" != "$cache_before" ]; then fail "./run configured an up-to-date tree"
else pass "nothing configured or built"; fi
# About half a second on an idle machine (dpkg's list, the build's check),
# but over 6 s was seen with the machine loaded about 26: what would make it
# slow, installing, configuring or building, is checked above, so the bound
# here only catches a start that hangs.
if [ -z "$reached" ] || [ "$reached" -gt 60000 ]; then fail "the program was not reached within 60 s"
else pass "the program was reached within 60 s"; fi
if ! grep -q 'Kill the server on start' "$HOME/Corvane/frontend.log" 2>/dev/null; then
    fail "the frontend did not take -kill"
elif ! grep -q 'Running media server' "$HOME/Corvane/frontend.log"; then
    fail "the frontend did not start its local server"
else pass "the frontend started its server and asked it to stop"; fi
if pgrep -x CorvaneServer >/dev/null; then fail "a CorvaneServer is left running"; fi
# Started from a terminal, -kill says how it ended.
if ! grep -q '^The media server has shut down\.$' "$scratch/out"; then
    fail "./run -kill did not say that the server has shut down"; cat "$scratch/out"
else pass "./run -kill said that the server has shut down"; fi

# -kill with a crash dump waiting to be sent: no window asks about it (a
# dialog offscreen would wait for good), the server is stopped, the dump stays
# for the next start that shows the window, and the terminal says both.
dumps="$HOME/Documents/Corvane crash dumps"
mkdir -p "$dumps"
printf 'MDMP' >"$dumps/waiting.dmp"
start=$(date +%s%N)
timeout 120 "$build/frontend/window/Corvane" -kill >"$scratch/out" 2>"$scratch/err"
rc=$?
took=$(( ($(date +%s%N) - start) / 1000000 ))
for _ in $(seq 1 200); do pgrep -x CorvaneServer >/dev/null || break; sleep 0.05; done
echo "-kill with a crash dump waiting ended after $took ms with exit code $rc"
if [ $rc -eq 124 ]; then fail "-kill with a crash dump waiting did not end (a window waits)"
elif [ $rc -ne 0 ]; then fail "-kill with a crash dump waiting: exit code $rc"; sed -n 1,40p "$scratch/err"
elif [ "$took" -gt 30000 ]; then fail "-kill with a crash dump waiting took $took ms"
elif ! grep -q '^The media server has shut down\.$' "$scratch/out"; then
    fail "-kill with a crash dump waiting did not say that the server has shut down"; cat "$scratch/out"
elif ! grep -q '^1 unsent crash dump(s) kept: the next start with -silent offers them\.$' "$scratch/out"; then
    fail "-kill with a crash dump waiting did not say that the dump is kept"; cat "$scratch/out"
elif pgrep -x CorvaneServer >/dev/null; then fail "-kill with a crash dump waiting left its CorvaneServer running"
elif [ ! -f "$dumps/waiting.dmp" ]; then fail "-kill with a crash dump waiting lost the dump"
else pass "-kill with a crash dump waiting stopped the server, kept the dump and said so"; fi
rm -rf "$HOME/Documents"

# -kill that cannot reach the server ends with a non-zero exit code and says
# why: here the configured server is another address, where nothing listens.
settings=$HOME/.config/DrovanAudio/Corvane.conf
cp "$settings" "$scratch/settings" 2>/dev/null || : >"$scratch/settings"
printf '[Server]\nMediaServerAddress=127.0.0.2\nMediaServerHostLocal=false\n' >"$settings"
timeout 120 "$build/frontend/window/Corvane" -kill >"$scratch/out" 2>"$scratch/err"
rc=$?
cp "$scratch/settings" "$settings"
if [ $rc -eq 0 ] || [ $rc -eq 124 ]; then fail "-kill with the server out of reach: exit code $rc"
elif ! grep -q '^Unable to connect to media server: ' "$scratch/out"; then
    fail "-kill with the server out of reach did not say why"; cat "$scratch/out"
elif [ "$(tail -n 1 "$scratch/out")" != "The media server was not shut down." ]; then
    fail "-kill with the server out of reach did not end saying how it ended"; cat "$scratch/out"
else pass "-kill with the server out of reach said why and ended with exit code $rc"; fi

# -kill with a server program that ends at once (it crashes at start): its
# end is seen from its process, not after the start attempts' waits (5, 10,
# 15, 20 and 25 s), and the terminal says the server could not be started,
# that it wrote no log (the log of the runs above is older than its start)
# and what it printed. The program runs from a folder of its own, where the
# server program beside it is a script that ends at once.
# The frontend program in a folder of its own, beside a stand-in server
# program read from stdin (make_alone runs at the end of a pipe: the folder's
# name is set outside it).
alone="$scratch/alone"
make_alone() {
    mkdir -p "$alone"
    cp "$build/frontend/window/Corvane" "$alone/Corvane"
    cat >"$alone/CorvaneServer"
    chmod +x "$alone/CorvaneServer"
}
# -kill from that folder: rc and took (ms) are set, its terminal is in
# $scratch/out.
kill_alone() {
    start=$(date +%s%N)
    timeout 120 "$alone/Corvane" -kill >"$scratch/out" 2>"$scratch/err"
    rc=$?
    took=$(( ($(date +%s%N) - start) / 1000000 ))
}
# Checks what kill_alone did: exit code 1 within limit ms, the line matching
# said and the quoted line printed on the terminal, and the last line saying
# how it ended (the whole line given, or that the server was not shut down).
#   check_kill_alone WHAT LIMIT_MS SAID PRINTED [LAST]
check_kill_alone() {
    last=${5:-The media server was not shut down.}
    echo "$1 ended after $took ms with exit code $rc"
    if [ $rc -eq 124 ]; then fail "$1 did not end"
    elif [ $rc -ne 1 ]; then fail "$1: exit code $rc, expected 1"; cat "$scratch/out"
    elif [ "$took" -gt "$2" ]; then fail "$1 took $took ms"
    elif ! grep -q "$3" "$scratch/out" || ! grep -qxF "$4" "$scratch/out"; then
        fail "$1 did not say why"; cat "$scratch/out"
    elif [ "$(tail -n 1 "$scratch/out")" != "$last" ]; then
        fail "$1 did not end saying how it ended"; cat "$scratch/out"
    else pass "$1 said why and how it ended, with exit code 1 in $took ms"; return 0; fi
    return 1
}
printf '#!/bin/sh\necho "crashed at start" >&2\nexit 3\n' | make_alone
kill_alone
check_kill_alone "-kill with a server program that ends at once" 15000 \
    '^The media server could not be started: its program ended before it accepted connections\. The program wrote no log; the last lines it printed:$' \
    "crashed at start"
rm -rf "$alone"

# -kill with a program on the link port that takes the connection and never
# answers (as a server that hangs): the shut-down request goes unanswered,
# and once the answer limit has passed (shortened here through the test
# seam CORVANE_TEST_LINK_ANSWER_LIMIT_MS) the program says why, waits 10 s
# more, says that the server did not stop and was not shut down, and ends
# with exit code 1. The listener, which -kill did not start, runs on.
# A server only slow to stop (the listener closes the connection 5 s after
# taking it) is said to have shut down after all, and -kill ends with 0.
for closes_after in never 5; do
    /usr/bin/python3 -c '
import socket, sys, threading
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 1205))
listener.listen(8)
print("listening", flush=True)
held = []
while True:
    connection = listener.accept()[0]
    held.append(connection)
    if sys.argv[1] != "never":
        threading.Timer(float(sys.argv[1]), connection.close).start()
' $closes_after >"$scratch/listener.out" 2>&1 &
    listener=$!
    for _ in $(seq 1 200); do grep -q listening "$scratch/listener.out" && break; sleep 0.05; done
    if [ $closes_after = never ]; then
        what="-kill with a silent listener on the link port"; expected=1
    else
        what="-kill with a listener that closes $closes_after s after it took the connection"; expected=0
    fi
    if ! grep -q listening "$scratch/listener.out"; then
        fail "the silent listener did not start"; cat "$scratch/listener.out"
    else
        start=$(date +%s%N)
        CORVANE_TEST_LINK_ANSWER_LIMIT_MS=3000 timeout 120 "$build/frontend/window/Corvane" -kill \
            >"$scratch/out" 2>"$scratch/err"
        rc=$?
        took=$(( ($(date +%s%N) - start) / 1000000 ))
        echo "$what ended after $took ms with exit code $rc"
        said='^The media server did not answer the request to shut down within 3 s (.*); it did not answer in time and may still stop\.$'
        if [ $rc -eq 124 ]; then fail "$what did not end"
        elif [ $rc -ne $expected ]; then fail "$what: exit code $rc, expected $expected"; cat "$scratch/out"
        elif [ "$took" -gt 90000 ]; then fail "$what took $took ms"
        elif ! grep -q "$said" "$scratch/out"; then fail "$what did not say why"; cat "$scratch/out"
        elif [ $expected = 0 ] && ! grep -q '^The media server has shut down\.$' "$scratch/out"; then
            fail "$what did not say that it stopped after all"; cat "$scratch/out"
        elif [ $expected = 1 ] && grep -q '^The media server has shut down\.$' "$scratch/out"; then
            fail "$what said that the server has shut down"; cat "$scratch/out"
        elif [ $expected = 1 ] && [ "$(tail -n 2 "$scratch/out")" != "$(printf '%s\n%s' \
            'The media server did not stop within 10 s more.' 'The media server was not shut down.')" ]; then
            fail "$what did not end saying how it ended"; cat "$scratch/out"
        elif [ $expected = 0 ] && [ "$(tail -n 1 "$scratch/out")" != "The media server has shut down." ]; then
            fail "$what did not end saying that the server has shut down"; cat "$scratch/out"
        elif ! kill -0 $listener 2>/dev/null; then fail "$what ended the listener, which it did not start"
        else pass "$what said so and ended with exit code $rc"; fi
    fi
    kill $listener 2>/dev/null
    wait $listener 2>/dev/null
done

# A second start while the program runs: it says so on the terminal, ends
# with exit code 0 and leaves the running program and its server as they
# are; with -kill it says to quit the running program first, and ends with a
# non-zero exit code: it stopped nothing.
prog_log=$HOME/Corvane/frontend.log
CORVANE_BUILD_DIR=$build "$src/run" >"$scratch/first.out" 2>"$scratch/first.err" &
first=$!
up=""
for _ in $(seq 1 1200); do
    if grep -q 'Main window created' "$prog_log" 2>/dev/null && pgrep -x CorvaneServer >/dev/null; then
        up=1; break
    fi
    kill -0 $first 2>/dev/null || break
    sleep 0.05
done
if [ -z "$up" ]; then
    fail "the first ./run did not come up"; sed -n 1,40p "$scratch/first.err"
else
    for args in "" "-kill"; do
        # shellcheck disable=SC2086
        CORVANE_BUILD_DIR=$build "$src/run" $args >"$scratch/second.out" 2>"$scratch/second.err"
        rc=$?
        if [ -n "$args" ]; then
            said='^Not started: Corvane is already running, so -kill did nothing\. Quit the running Corvane first, then run -kill again'
        else
            said='^Not started: Corvane is already running\.$'
        fi
        if [ -z "$args" ] && [ $rc -ne 0 ]; then fail "a second ./run: exit code $rc"
        elif [ -n "$args" ] && [ $rc -eq 0 ]; then fail "a second ./run $args: exit code 0, though it did nothing"
        elif ! grep -q "$said" "$scratch/second.out"; then
            fail "a second ./run $args did not say so"; cat "$scratch/second.out" "$scratch/second.err"
        elif ! kill -0 $first 2>/dev/null || ! pgrep -x CorvaneServer >/dev/null; then
            fail "a second ./run $args ended the running program or its server"
        else pass "a second ./run $args said that Corvane already runs and left it running"; fi
    done
fi
# The first program ends with its stop file; the server is left to -kill.
rm -f "$HOME/Corvane/doNotStopClientFile"
for _ in $(seq 1 600); do kill -0 $first 2>/dev/null || break; sleep 0.05; done
if kill -0 $first 2>/dev/null; then fail "the first program did not end with its stop file"; kill $first; fi
wait $first 2>/dev/null
CORVANE_BUILD_DIR=$build "$src/run" -kill >"$scratch/out" 2>"$scratch/err"
rc=$?
# The link closes as the server's process ends: a moment for its last steps.
for _ in $(seq 1 200); do pgrep -x CorvaneServer >/dev/null || break; sleep 0.05; done
if [ $rc -ne 0 ]; then fail "./run -kill after the program ended: exit code $rc"
elif ! grep -q '^The media server has shut down\.$' "$scratch/out"; then
    fail "./run -kill after the program ended did not say that the server has shut down"; cat "$scratch/out"
elif pgrep -x CorvaneServer >/dev/null; then fail "./run -kill left its CorvaneServer running"
else pass "./run -kill stopped the server the program had started and said so"; fi

# -kill with a local server program that runs and never takes a connection
# (stuck at its start): the wait for it ends 60 s after its start, the
# terminal says so, -kill ends the program it started and says that last,
# and ends with exit code 1. The program is a script that prints a line and
# sleeps: it wrote no log, and the message quotes it.
printf '#!/bin/sh\necho $$ >"%s/stuck.pid"\necho "opening the store..."\nexec sleep 600\n' "$scratch" | make_alone
kill_alone
stuck=$(cat "$scratch/stuck.pid" 2>/dev/null)
if check_kill_alone "-kill with a server program that never listens" 90000 \
    '^The media server was started but took no connection within 60 s\. The program wrote no log; the last lines it printed:$' \
    "opening the store..." \
    "The media server was not shut down; -kill ended the server program it had started (process $stuck)."; then
    if ! grep -q '^Waiting for the media server to take connections' "$scratch/out"; then
        fail "-kill with a server program that never listens did not name its wait"; cat "$scratch/out"
    elif [ -z "$stuck" ] || running "$stuck"; then
        fail "-kill with a server program that never listens left the program it started running"
    else pass "-kill with a server program that never listens ended the program it started"; fi
fi
[ -n "$stuck" ] && kill "$stuck" 2>/dev/null
rm -rf "$alone"

# The window with a server program that takes the connection and crashes,
# at once or after its first answer: it is started at most three times, then
# the window says that it keeps stopping right after it starts, and goes on
# running. Each start of the stand-in adds a line to a file.
standin() {
    cat <<EOF
#!/usr/bin/python3
import os, socket, struct
with open("$scratch/starts", "a") as starts:
    starts.write("start\\n")
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 1205))
listener.listen(8)
connection = listener.accept()[0]
if "$1" == "answer":
    head = b""
    while len(head) < 32:
        piece = connection.recv(32 - len(head))
        if not piece:
            os._exit(3)
        head += piece
    task_type, seq = struct.unpack_from("<HI", head, 10)
    connection.sendall(struct.pack("<IIBBHIII8s", 0x20110120, 0, 1, 3, task_type, seq, 0, 0, bytes(8)))
os._exit(3)
EOF
}
prog_log=$HOME/Corvane/frontend.log
for kind in crash answer; do
    case $kind in
        crash) what="a server program that crashes on its first connection" ;;
        answer) what="a server program that crashes after its first answer" ;;
    esac
    standin $kind | make_alone
    rm -f "$scratch/starts"
    lines_before=$(wc -l <"$prog_log" 2>/dev/null || echo 0)
    QT_QPA_PLATFORM=offscreen "$alone/Corvane" >"$scratch/window.out" 2>"$scratch/window.err" &
    window=$!
    told=""
    for _ in $(seq 1 1800); do
        if tail -n +"$((lines_before + 1))" "$prog_log" 2>/dev/null \
            | grep -q 'The media server keeps stopping right after it starts'; then told=1; break; fi
        kill -0 $window 2>/dev/null || break
        sleep 0.05
    done
    new_log=$(tail -n +"$((lines_before + 1))" "$prog_log" 2>/dev/null)
    starts=$(wc -l <"$scratch/starts" 2>/dev/null || echo 0)
    echo "$what: started $starts time(s)"
    if [ -z "$told" ]; then
        fail "$what: the window did not say that the server keeps stopping"
        echo "$new_log" | grep -i 'error\|server' | tail -20
    elif ! echo "$new_log" | grep -q 'keeps stopping right after it starts.*wrote no log'; then
        fail "$what: the message does not say what became of its log"
    elif echo "$new_log" | grep -q 'ended before it accepted connections'; then
        fail "$what: the program was said to have ended before it accepted connections"
    elif [ "$starts" -gt 3 ]; then fail "$what: started $starts times"
    elif ! kill -0 $window 2>/dev/null; then fail "$what: the window did not go on running"
    else pass "$what: started $starts times, then named, and the window runs"; fi
    # The window ends with its stop file; the starts are counted again then.
    rm -f "$HOME/Corvane/doNotStopClientFile"
    for _ in $(seq 1 600); do kill -0 $window 2>/dev/null || break; sleep 0.05; done
    if kill -0 $window 2>/dev/null; then fail "$what: the window did not end with its stop file"; kill $window; fi
    wait $window 2>/dev/null
    starts=$(wc -l <"$scratch/starts" 2>/dev/null || echo 0)
    [ "$starts" -gt 3 ] && fail "$what: started $starts times before the window ended"
    rm -rf "$alone"
done

echo "$failures failure(s)"
[ $failures -eq 0 ]
