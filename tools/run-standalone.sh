#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds, and starts the standalone program
# (under xvfb-run when there is no display).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup.sh"
"$root/tools/build.sh" -DCORVANTE_BUILD_TESTS=OFF -DCORVANTE_BUILD_TOOLS=OFF
program="$root/build/CorvantePro_artefacts/Release/Standalone/CORVANTE PRO"
if [ -n "${DISPLAY:-}" ]; then
    exec "$program"
else
    exec xvfb-run -a "$program"
fi
