#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the standalone program into build/ and starts it
# (under xvfb-run when there is no display). It builds only the program's own target and leaves
# the build folder's other settings alone, so tools/run-tests.sh finds its tests there as it left them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup.sh"
BUILD_DIR="$root/build" BUILD_TARGET=CorvantePro_Standalone "$root/tools/build.sh" -DCORVANTE_BUILD_PLUGIN=ON
program="$root/build/CorvantePro_artefacts/Release/Standalone/CORVANTE PRO"
if [ -n "${DISPLAY:-}" ]; then
    exec "$program"
else
    echo "No display: CORVANTE PRO runs under a virtual display (xvfb-run), so no window shows; stop it with Ctrl+C." >&2
    exec xvfb-run -a -s "-screen 0 1920x1200x24" "$program"
fi
