#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian 12 machine (apt-get; sudo when not root).
set -euo pipefail

packages=(
    build-essential cmake pkg-config ccache git
    juce-modules-source juce-tools
    libflac-dev libpng-dev libjpeg-dev zlib1g-dev
    libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
    libasound2-dev libgl-dev libglu1-mesa-dev mesa-common-dev libgl1-mesa-dri
    libgtest-dev xvfb xauth x11-utils xdotool xdg-utils
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
echo "setup: installing ${#missing[@]} packages and what they depend on with apt-get (on a fresh machine about 365 packages, a few minutes, little output)" >&2
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}"
