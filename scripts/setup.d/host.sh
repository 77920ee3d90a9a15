#!/usr/bin/env bash
# Line editing and history for the interactive zuleno session: the 32-bit libedit. The host
# builds and works without it (plain line input), so any failure here only reports and
# leaves the set-up going on.
set -u
export DEBIAN_FRONTEND=noninteractive
installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}
installed libedit-dev:i386 && exit 0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386 || { echo "host.sh: cannot add the i386 architecture" >&2; exit 0; }
fi
if ! apt-get update -qq >/dev/null 2>&1; then
  echo "host.sh: apt-get update failed; the host goes without line editing" >&2
  exit 0
fi
if ! apt-get install -y -qq libedit-dev:i386 >/dev/null 2>&1; then
  echo "host.sh: libedit-dev:i386 could not be installed; the host goes without line editing" >&2
fi
exit 0
