# Sourced by the tests that run programs on an X screen.
#
# x_screen GEOMETRY COMMAND...: runs COMMAND with DISPLAY on an X server of
# its own, ended after it. Xvfb chooses a free display number itself and
# tells it (-displayfd), so tests side by side never share a server, as two
# "xvfb-run -a" may when both take the same free number: a program on the
# neighbour's server then loses its connection, and aborts, when that
# server ends. Returns COMMAND's status; 125 when no server started.
x_screen() {
    local geometry=$1 told server display="" status=0
    shift
    told=$(mktemp)
    Xvfb -displayfd 9 -screen 0 "$geometry" -nolisten tcp -noreset 9>"$told" >"$told.log" 2>&1 &
    server=$!
    # The number is written once the server takes connections.
    for _ in $(seq 600); do
        display=$(head -1 "$told")
        [ -n "$display" ] && break
        kill -0 "$server" 2>/dev/null || break
        sleep 0.05
    done
    if [ -z "$display" ]; then
        echo "Xvfb did not start: $(cat "$told.log")" >&2
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
        rm -f "$told" "$told.log"
        return 125
    fi
    DISPLAY=":$display" "$@" || status=$?
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    rm -f "$told" "$told.log"
    return "$status"
}

# x_window_shown PID: returns once the program's window ("Folioscale...")
# is on the screen, or fails once PID has ended or 30 s have gone by.
x_window_shown() {
    local pid=$1
    for _ in $(seq 300); do
        xwininfo -root -tree 2>/dev/null | grep -q '"Folioscale' && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
