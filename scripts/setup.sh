#!/usr/bin/env bash
# Makes sure the Debian packages the build needs are present. As root it installs what is
# missing; otherwise it prints the one apt-get line to run and fails. Then, as root, every
# scripts/setup.d/*.sh runs (optional extras such as generated locales or 32-bit
# libraries); each must succeed quietly when there is nothing to do and must not fail the
# set-up when its extra cannot be had.
set -eu
pkgs="g++-multilib cmake ninja-build libgtest-dev make python3 tmux locales"
# The benchmarks also need their peers.
[ "${1:-}" = bench ] && pkgs="$pkgs lua5.4"
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" = 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq $missing
  else
    echo "missing packages; run as root:" >&2
    echo "  apt-get install -y$missing" >&2
    exit 1
  fi
fi
if [ "$(id -u)" = 0 ]; then
  for extra in "$(dirname "$0")"/setup.d/*.sh; do
    [ -e "$extra" ] || continue
    bash "$extra" || echo "setup: $(basename "$extra") could not complete; going on without it" >&2
  done
fi
exit 0
