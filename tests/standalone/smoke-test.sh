#!/usr/bin/env bash
# Smoke test of the standalone program: it starts (on a machine without a sound card), shows its
# window, and ends within a few seconds of SIGTERM. Runs on the current X display, or under its
# own Xvfb (xvfb-run -a) when there is none. The program gets a temporary HOME, so its settings
# file and data folder never touch the real ones.
#
# usage: smoke-test.sh PATH-TO-STANDALONE-PROGRAM
set -euo pipefail

program="${1:?usage: smoke-test.sh PATH-TO-STANDALONE-PROGRAM}"
window_wait_seconds="${CORVANTE_SMOKE_WINDOW_WAIT:-60}"   # generous: CI may run it beside other tests on 2 cores
exit_wait_seconds=5

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1600x1200x24" "$0" "$@"
fi

[ -x "$program" ] || { echo "not an executable program: $program"; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/corvante-standalone-XXXXXX")"
pid=""
cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

report_output() {
    echo "--- what the program printed on stdout ---"
    cat "$work/stdout"
    echo "--- what the program printed on stderr ---"
    cat "$work/stderr"
    echo "--- end ---"
}

fail() {
    echo "FAILED: $*"
    report_output
    exit 1
}

mkdir -p "$work/home"
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_DOCUMENTS_DIR HOME="$work/home" \
    "$program" >"$work/stdout" 2>"$work/stderr" &
pid=$!
started=$SECONDS

# The window: a visible top-level window of this process with the product's name.
window=""
while [ -z "$window" ]; do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" && status=0 || status=$?; fail "the program ended before showing its window (exit status $status)"; }
    [ $((SECONDS - started)) -lt "$window_wait_seconds" ] || fail "no window named 'CORVANTE PRO' within ${window_wait_seconds} s"
    window="$(xdotool search --all --onlyvisible --pid "$pid" --name '^CORVANTE PRO$' 2>/dev/null | head -n 1 || true)"
    [ -n "$window" ] || sleep 0.2
done
geometry="$(xwininfo -id "$window")"
width="$(awk '/Width:/ { print $2 }' <<<"$geometry")"
height="$(awk '/Height:/ { print $2 }' <<<"$geometry")"
echo "window $window 'CORVANTE PRO' shown after $((SECONDS - started)) s, ${width}x${height}"
[ "${width:-0}" -ge 100 ] && [ "${height:-0}" -ge 100 ] || fail "the window is implausibly small (${width}x${height})"

# Still alive a moment later: the audio device set-up after the window must not bring it down.
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the program ended by itself after showing its window"

kill -TERM "$pid"
deadline=$((SECONDS + exit_wait_seconds))
while kill -0 "$pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "still running ${exit_wait_seconds} s after SIGTERM"
    sleep 0.1
done
wait "$pid" && status=0 || status=$?
pid=""
# 143 = ended by the SIGTERM itself (the default action); 0 = it quit on its own terms.
case "$status" in
    0|143) echo "ended after SIGTERM with exit status $status" ;;
    *) fail "exit status $status after SIGTERM" ;;
esac

report_output
echo "standalone smoke test passed"
