#!/usr/bin/env bash
# The window layer's X11 backend and its tests: the 32-bit Xlib headers, a virtual display
# (Xvfb), a tool that presses buttons (xdotool), screen dumps (xwd) and an independent
# picture decoder (ImageMagick), and the desktop's mail launcher (xdg-email). The runtime
# builds and works without any of them (headless windows only; the display tests skip), so
# a failure here only reports and lets the set-up go on.
set -u
export DEBIAN_FRONTEND=noninteractive
pkgs="libx11-dev:i386 xvfb xdotool x11-apps imagemagick xdg-utils"
installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}
missing=""
for p in $pkgs; do installed "$p" || missing="$missing $p"; done
[ -z "$missing" ] && exit 0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386 || { echo "windows.sh: cannot add the i386 architecture" >&2; exit 0; }
fi
if ! apt-get update -qq >/dev/null 2>&1; then
  echo "windows.sh: apt-get update failed; windows stay headless" >&2
  exit 0
fi
if ! apt-get install -y -qq --no-install-recommends $missing >/dev/null 2>&1; then
  echo "windows.sh: could not install:$missing; windows stay headless, display tests skip" >&2
fi
exit 0
