# Shared by the INDI driver tests: one indiserver with the driver on a free port of 127.0.0.1,
# spoken to with INDI's own command-line clients. Source it, then call start_session.
# Needs DRIVER (the driver program), FITS_FACTS (the FITS checker) and KELVARIN_BIN (the folder of
# libkelvarin.so and the simulated maker libraries) in the environment.
set -euo pipefail

DEVICE="Kelvarin CCD"
SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/kelvarin-indi.XXXXXX")
SERVER_PID=""
BACKGROUND_PIDS=()

# parent_of PID: the parent's process id, nothing if PID has ended. (The name in /proc/PID/stat may
# hold spaces and parentheses: the fields that follow it are read from the last ") " on.)
parent_of() {
    local stat
    { read -r stat < "/proc/$1/stat"; } 2>/dev/null || return 0
    stat=${stat##*) }
    set -- $stat
    echo "$2"
}
# children_of PID: the processes PID started that are still running.
children_of() {
    local parent=$1 entry stat
    for entry in /proc/[0-9]*; do
        { read -r stat < "$entry/stat"; } 2>/dev/null || continue
        stat=${stat##*) }
        set -- $stat
        [ "$2" = "$parent" ] && echo "${entry#/proc/}"
    done
    return 0
}

stop_session() {
    set +e  # clean up all of it, whatever fails
    # Only those still running as this shell's children: the shell reaps a background process that
    # ends, and its number may by now belong to another test's program.
    for pid in "${BACKGROUND_PIDS[@]}"; do [ "$(parent_of "$pid")" = "$$" ] && kill "$pid" 2>/dev/null; done
    stop_server
    if [ -n "${KELVARIN_INDI_KEEP:-}" ]; then echo "session kept in $SESSION_DIR" >&2; else rm -rf "$SESSION_DIR"; fi
}
trap stop_session EXIT
trap "exit 1" TERM INT

fail() {
    echo "FAIL: $*" >&2
    if [ -f "$SESSION_DIR/server.log" ]; then
        echo "---- indiserver log (tail) ----" >&2
        tail -n 40 "$SESSION_DIR/server.log" >&2
    fi
    exit 1
}

# start_session CAMERAS [INDISERVER ARGUMENT...]: the simulated cameras connected, 100 times faster
# than real time, and indiserver started with the arguments given (the driver by default).
start_session() {
    export KELVARIN_SIM_CAMERAS="$1"
    export KELVARIN_SIM_TIME_SCALE="${KELVARIN_SIM_TIME_SCALE:-0.01}"
    export KELVARIN_SIM_JOURNAL="$SESSION_DIR/journal.txt"
    export LD_LIBRARY_PATH="$KELVARIN_BIN${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
    export HOME="$SESSION_DIR"  # the driver's configuration files stay in the session
    cd "$SESSION_DIR"
    shift
    SERVER_ARGUMENTS=("$@")
    [ ${#SERVER_ARGUMENTS[@]} -gt 0 ] || SERVER_ARGUMENTS=("$DRIVER")
    start_server
}

start_server() {
    for attempt in 1 2 3 4 5 6 7 8; do
        PORT=$((20000 + (RANDOM * 32768 + RANDOM + $$) % 40000))
        indiserver -p "$PORT" -u "$SESSION_DIR/socket.$PORT" "${SERVER_ARGUMENTS[@]}" > "$SESSION_DIR/server.log" 2>&1 &
        SERVER_PID=$!
        # Drivers started through the server's FIFO (SERVER_FIFO, FIFO_COMMANDS), as a user does.
        if [ -n "${SERVER_FIFO:-}" ]; then
            printf '%s\n' "${FIFO_COMMANDS[@]}" > "$SERVER_FIFO" &
            BACKGROUND_PIDS+=($!)
        fi
        for _ in $(seq 50); do
            if ! kill -0 "$SERVER_PID" 2>/dev/null; then break; fi
            if indi_getprop -h 127.0.0.1 -p "$PORT" -t 1 "${SERVER_READY:-$DEVICE.CONNECTION.CONNECT}" > /dev/null 2>&1; then return 0; fi
            sleep 0.1
        done
        kill "$SERVER_PID" 2>/dev/null || true
        wait "$SERVER_PID" 2>/dev/null || true
        SERVER_PID=""
    done
    fail "indiserver with ${SERVER_ARGUMENTS[*]} did not start"
}

# switch_cameras CAMERAS: the server ended and started again with other simulated cameras connected.
switch_cameras() {
    stop_server
    export KELVARIN_SIM_CAMERAS="$1"
    start_server
}

# restart_server: the server and its drivers ended and started again, on another port.
restart_server() {
    stop_server
    start_server
}

stop_server() {
    [ -n "$SERVER_PID" ] || return 0
    local drivers
    drivers=$(children_of "$SERVER_PID")
    # The server and its drivers in one call, while the drivers are still the server's children.
    kill "$SERVER_PID" $drivers 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
    for pid in $drivers; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    done
    SERVER_PID=""
}

# getp PROPERTY.ELEMENT: one value.
getp() { indi_getprop -h 127.0.0.1 -p "$PORT" -t 3 -1 "$DEVICE.$1"; }
# setp SETTING...: e.g. setp "CCD_EXPOSURE.CCD_EXPOSURE_VALUE=1".
setp() {
    local settings=()
    for s in "$@"; do settings+=("$DEVICE.$s"); done
    indi_setprop -h 127.0.0.1 -p "$PORT" -t 3 "${settings[@]}"
}
# wait_until EXPRESSION [SECONDS]: operands written as "PROPERTY.ELEMENT", the device added.
wait_until() {
    local expression
    expression=$(printf '%s' "$1" | sed -E "s/\"([A-Za-z0-9_]+\.[A-Za-z0-9_]+)\"/\"$DEVICE.\\1\"/g")
    indi_eval -h 127.0.0.1 -p "$PORT" -t "${2:-10}" -w "$expression" > /dev/null 2>&1 ||
        fail "not reached within ${2:-10} s: $1"
}
# state PROPERTY: Idle, Ok, Busy or Alert.
state() { getp "$1._STATE"; }
expect_eq() { [ "$1" = "$2" ] || fail "$3: expected '$2', got '$1'"; }
# expect_near VALUE EXPECTED TOLERANCE WHAT
expect_near() {
    awk -v v="$1" -v e="$2" -v t="$3" 'BEGIN { d = v - e; if (d < 0) d = -d; exit !(d <= t) }' ||
        fail "$4: expected $2 +- $3, got $1"
}
expect_ge() { awk -v v="$1" -v m="$2" 'BEGIN { exit !(v >= m) }' || fail "$3: expected at least $2, got $1"; }

connect_camera() {
    if [ -n "${1:-}" ]; then setp "CAMERA_MODEL.TYPE_$1=On"; fi
    setp "CONNECTION.CONNECT=On"
    wait_until '"CONNECTION.CONNECT"==1 && "CONNECTION._STATE"==1' 10
}
disconnect_camera() {
    setp "CONNECTION.DISCONNECT=On"
    wait_until '"CONNECTION.DISCONNECT"==1' 10
}

# watch_messages: from now on the device's messages are appended to messages.txt.
watch_messages() {
    indi_getprop -h 127.0.0.1 -p "$PORT" -t 0 -m -vv "$DEVICE.CONNECTION.CONNECT" > /dev/null 2> "$SESSION_DIR/messages.txt" &
    BACKGROUND_PIDS+=($!)
    # Watching once the server has answered the client's request for the properties.
    for _ in $(seq 100); do grep -q "<def" "$SESSION_DIR/messages.txt" 2>/dev/null && return 0; sleep 0.05; done
    fail "no message watcher"
}
expect_message() {
    for _ in $(seq 50); do
        grep -q -- "$1" "$SESSION_DIR/messages.txt" 2>/dev/null && return 0
        sleep 0.1
    done
    fail "no message matching '$1'"
}

# watch_image [DEVICE]: from now on the device's images are saved in images/DEVICE/.
watch_image() {
    local device="${1:-$DEVICE}" folder="$SESSION_DIR/images/${1:-$DEVICE}"
    mkdir -p "$folder"
    rm -f "$folder"/*
    (cd "$folder" && exec indi_getprop -h 127.0.0.1 -p "$PORT" -t 0 -m -v "$device.CCD1.CCD1" 2> "$folder/blob.log") &
    WATCHER=$!
    BACKGROUND_PIDS+=($WATCHER)
    for _ in $(seq 50); do grep -q "enableBLOB" "$folder/blob.log" 2>/dev/null && return 0; sleep 0.1; done
    fail "no image watcher for $device"
}
# receive_image FILE [DEVICE] [SECONDS]: waits for the image the watcher receives and saves it as
# FILE. The client reports the size it receives and writes the file after that: wait for all of it.
receive_image() {
    local device="${2:-$DEVICE}" folder="$SESSION_DIR/images/${2:-$DEVICE}"
    local blob="$folder/$device.CCD1.CCD1.fits" size=""
    for _ in $(seq $((${3:-30} * 10))); do
        size=$(sed -n 's/.*reports uncompressed size as \([0-9]*\).*/\1/p' "$folder/blob.log" 2>/dev/null | tail -1)
        [ -n "$size" ] && [ -f "$blob" ] && [ "$(stat -c %s "$blob")" = "$size" ] && break
        sleep 0.1
    done
    [ -f "$blob" ] || fail "no image received from $device"
    mv "$blob" "$1"
}

# expose SECONDS FILE: one exposure, the FITS image the driver sends saved as FILE.
expose() {
    watch_image
    setp "CCD_EXPOSURE.CCD_EXPOSURE_VALUE=$1"
    receive_image "$2"
    kill "$WATCHER" 2>/dev/null || true
    wait "$WATCHER" 2>/dev/null || true
    wait_until '"CCD_EXPOSURE._STATE"==1' 10
}

# fact FACTS NAME: one line of the checker's output, e.g. fact "$facts" NAXIS1.
facts() { "$FITS_FACTS" "$@" || fail "cannot read $1"; }
fact() { printf '%s\n' "$1" | sed -n "s/^$2=//p"; }
