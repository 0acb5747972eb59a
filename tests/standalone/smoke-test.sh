#!/usr/bin/env bash
# Smoke test of the standalone program on a machine without a sound card. Always runs on a virtual
# display of its own (xvfb-run -a picks a free one), even when a display is set: the close-button
# test clicks at a place on the screen, and on a shared display another test's window (ctest -j)
# or the user's could lie there. The program gets a temporary HOME, so its settings file and data
# folder never touch the real ones.
#
# usage: smoke-test.sh [sigterm|close-button] PATH-TO-STANDALONE-PROGRAM
#   sigterm       it shows its window and ends within a few seconds of SIGTERM (the default)
#   close-button  it shows its window; a click on the window's close button quits it with exit
#                 status 0 and saves the plug-in state into its settings file; started again on
#                 those settings, it shows its window again and ends on SIGTERM
set -euo pipefail

if [ "${1:-}" != "--on-own-display" ]; then
    exec xvfb-run -a -s "-screen 0 1600x1200x24" "$0" --on-own-display "$@"
fi
shift

mode="sigterm"
case "${1:-}" in
    sigterm|close-button) mode="$1"; shift ;;
esac
program="${1:?usage: smoke-test.sh [sigterm|close-button] PATH-TO-STANDALONE-PROGRAM}"
window_wait_seconds="${CORVANTE_SMOKE_WINDOW_WAIT:-60}"   # generous: CI may run it beside other tests on 2 cores
# It ends within a second when the machine is idle; the margins are for a loaded one.
click_wait_seconds=5      # before a click that seems to have come too early is tried again
exit_wait_seconds=20      # for it to end after SIGTERM, or once its window has closed

[ -x "$program" ] || { echo "not an executable program: $program"; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/corvante-standalone-XXXXXX")"
home="$work/home"
settings="$home/.config/CORVANTE PRO.settings"
mkdir -p "$home"
pid=""
run=0
cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

report_output() {
    local r
    for r in $(seq 1 "$run"); do
        echo "--- run $r: what the program printed on stdout ---"
        cat "$work/stdout.$r"
        echo "--- run $r: what the program printed on stderr ---"
        cat "$work/stderr.$r"
    done
    echo "--- end ---"
}

# What the program was doing when the test gave up on it: its threads' states and wait channels.
report_process() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        echo "--- the program (pid $pid) is still running; its threads ---"
        ps -L -o tid,stat,wchan:32,pcpu,etime,comm -p "$pid" || true
    fi
}

fail() {
    echo "FAILED: $*"
    report_process
    report_output
    exit 1
}

start_program() {
    run=$((run + 1))
    env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_DOCUMENTS_DIR HOME="$home" \
        "$program" >"$work/stdout.$run" 2>"$work/stderr.$run" &
    pid=$!
}

# Sets $window to the program's visible top-level window with the product's name, and $width.
wait_for_window() {
    local started=$SECONDS status geometry height
    window=""
    while [ -z "$window" ]; do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid" && status=0 || status=$?
            fail "the program ended before showing its window (exit status $status)"
        fi
        [ $((SECONDS - started)) -lt "$window_wait_seconds" ] || fail "no window named 'CORVANTE PRO' within ${window_wait_seconds} s"
        window="$(xdotool search --all --onlyvisible --pid "$pid" --name '^CORVANTE PRO$' 2>/dev/null | head -n 1 || true)"
        [ -n "$window" ] || sleep 0.2
    done
    geometry="$(xwininfo -id "$window" 2>&1)" || fail "window $window vanished right after it was found: $geometry"
    width="$(awk '/Width:/ { print $2 }' <<<"$geometry")"
    height="$(awk '/Height:/ { print $2 }' <<<"$geometry")"
    echo "run $run: window $window 'CORVANTE PRO' shown after $((SECONDS - started)) s, ${width}x${height}"
    [ "${width:-0}" -ge 100 ] && [ "${height:-0}" -ge 100 ] || fail "the window is implausibly small (${width}x${height})"

    # Still alive a moment later: the audio device set-up after the window must not bring it down.
    sleep 1
    kill -0 "$pid" 2>/dev/null || fail "the program ended by itself after showing its window"
}

# Waits up to $1 seconds for the program to end; sets $status and $exit_seconds (since $asked_at).
wait_for_exit() {
    local deadline=$((SECONDS + $1))
    while kill -0 "$pid" 2>/dev/null; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
    wait "$pid" && status=0 || status=$?
    pid=""
    exit_seconds="$(awk -v now="$EPOCHREALTIME" -v then="$asked_at" 'BEGIN { printf "%.1f", now - then }')"
}

end_with_sigterm() {
    asked_at="$EPOCHREALTIME"
    kill -TERM "$pid"
    wait_for_exit "$exit_wait_seconds" || fail "still running ${exit_wait_seconds} s after SIGTERM"
    # 143 = ended by the SIGTERM itself (its default action); 0 = it quit on its own terms.
    case "$status" in
        0|143) echo "run $run: ended ${exit_seconds} s after SIGTERM with exit status $status" ;;
        *) fail "exit status $status after SIGTERM" ;;
    esac
}

window_exists() { xwininfo -id "$window" >/dev/null 2>&1; }

end_with_close_button() {
    # JUCE draws the standalone window's title bar itself: the close button is its rightmost
    # button, in the top right corner. A click that comes too early is tried again, but only
    # while the window is there: once it has gone the program is quitting, which may take a
    # while on a loaded machine.
    local click
    asked_at="$EPOCHREALTIME"
    for click in 1 2 3; do
        window_exists || break
        xdotool mousemove --window "$window" $((width - 14)) 12 click 1 2>/dev/null || break
        if wait_for_exit "$click_wait_seconds"; then
            break
        fi
    done
    if [ -n "$pid" ]; then
        window_exists && fail "still running after three clicks on the close button"
        wait_for_exit "$exit_wait_seconds" ||
            fail "still running ${exit_wait_seconds} s after its window closed through the close button"
    fi
    [ "$status" -eq 0 ] || fail "exit status $status after the close button"
    echo "run $run: quit through the close button ${exit_seconds} s after the first click, with exit status 0"
}

start_program
wait_for_window
if [ "$mode" = "sigterm" ]; then
    end_with_sigterm
else
    end_with_close_button
    [ -f "$settings" ] || fail "no settings file at $settings after closing"
    grep -q 'name="filterState"' "$settings" || fail "the settings file holds no plug-in state:
$(cat "$settings")"
    echo "the settings file holds the plug-in state"

    # Started again on those settings, which it loads at start, it shows its window again.
    start_program
    wait_for_window
    end_with_sigterm
fi

report_output
echo "standalone smoke test ($mode) passed"
