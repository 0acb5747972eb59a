#!/usr/bin/env bash
# Measures the CPU time that the standalone program spends with its editor open and idle, once for
# each state of the GPU switch file: "gpu.txt" missing, holding "0" and holding "1". It runs on a
# virtual display of its own (xvfb-run -a picks a free one), whose OpenGL is Mesa's software
# rasteriser, so it shows what GPU drawing costs where no GPU is behind OpenGL. Every run gets a
# temporary HOME with a Documents folder: the user's data folder and settings are never touched.
#
# usage: tools/measure-idle-cpu.sh [PATH-TO-STANDALONE-PROGRAM [SECONDS]]
#   program  default build/CorvantePro_artefacts/Release/Standalone/CORVANTE PRO
#   SECONDS  the measured span, default 10
#   CORVANTE_IDLE_SETTLE_SECONDS  wait between the window showing and the measurement, default 3
#
# For each state it prints the CPU seconds (user plus system time of all the program's threads,
# from /proc/PID/stat) used over the span, and that figure divided by the span (cores kept busy).
# CPU time, not wall time: other load on the machine barely moves it, unless every core is busy.
set -euo pipefail

if [ "${1:-}" != "--on-own-display" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1200x24" "$0" --on-own-display "$@"
fi
shift

root="$(cd "$(dirname "$0")/.." && pwd)"
program="${1:-$root/build/CorvantePro_artefacts/Release/Standalone/CORVANTE PRO}"
span_seconds="${2:-10}"
settle_seconds="${CORVANTE_IDLE_SETTLE_SECONDS:-3}"
window_wait_seconds=60
[ -x "$program" ] || { echo "not an executable program: $program" >&2; exit 1; }

ticks_per_second="$(getconf CLK_TCK)"
work="$(mktemp -d "${TMPDIR:-/tmp}/corvante-idle-XXXXXX")"
pid=""
cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# User plus system clock ticks of the process so far. The name field may hold spaces: the figures
# are read after its closing parenthesis (utime and stime are fields 14 and 15 of the whole line).
cpu_ticks() {
    local rest
    rest="$(sed 's/^.*) //' "/proc/$1/stat")"
    awk '{ print $12 + $13 }' <<<"$rest"
}

measure() {
    local state="$1" home="$work/home-$1" started ticks_before ticks_after
    mkdir -p "$home/Documents/QUENDAL/CORVANTE PRO"
    case "$state" in
        missing) ;;
        *) printf '%s' "$state" >"$home/Documents/QUENDAL/CORVANTE PRO/gpu.txt" ;;
    esac

    env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_DOCUMENTS_DIR HOME="$home" \
        "$program" >"$work/stdout-$state" 2>"$work/stderr-$state" &
    pid=$!
    started=$SECONDS
    until xdotool search --all --onlyvisible --pid "$pid" --name '^CORVANTE PRO$' >/dev/null 2>&1; do
        kill -0 "$pid" 2>/dev/null || { echo "the program ended before showing its window" >&2; exit 1; }
        [ $((SECONDS - started)) -lt "$window_wait_seconds" ] || { echo "no window within ${window_wait_seconds} s" >&2; exit 1; }
        sleep 0.2
    done
    sleep "$settle_seconds"

    ticks_before="$(cpu_ticks "$pid")"
    sleep "$span_seconds"
    ticks_after="$(cpu_ticks "$pid")"
    kill -TERM "$pid"
    wait "$pid" 2>/dev/null || true
    pid=""

    awk -v state="$state" -v t="$((ticks_after - ticks_before))" -v hz="$ticks_per_second" -v span="$span_seconds" \
        'BEGIN { printf "gpu.txt %-8s %6.2f s CPU in %s s (%.2f cores)\n", state, t / hz, span, t / hz / span }'
}

renderer="$(glxinfo -B 2>/dev/null | sed -n 's/^OpenGL renderer string: //p' || true)"
echo "display ${DISPLAY:-?}, OpenGL renderer: ${renderer:-unknown (glxinfo not installed)}"
for state in missing 0 1; do
    measure "$state"
done
